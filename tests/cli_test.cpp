// End-to-end runs of the built program in a scratch directory: exact console bytes, exit status,
// nothing on standard error, and what becomes of music.asm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "example_module.h"
#include "program_runs.h"
#include "stress_modules.h"

namespace xm2t::testing {
namespace {

namespace fs = std::filesystem;
using xmfixture::Bytes;

const std::string kThreeRowAsm = three_row_asm();

std::string with_duty(std::string text, std::string_view duty) {
  return text.replace(text.find("db #20"), 6, "db #" + std::string(duty));
}

struct CliCase : NamedCase {
  std::function<void(const fs::path& work)> prepare;
  std::vector<std::string> args;
  std::string out;
  int exit_code;
  std::optional<std::string> asm_text;  // nullopt: music.asm must not exist
  ProgramSetup setup = {};
  bool output_is_module = false;  // music.asm names music.xm, and stays so instead of asm_text
};

// Runs `c` with `program`, in a scratch directory. A program whose line ends are CR LF is held to
// the same console text and music.asm with those line ends.
void expect_run(const CliCase& c, const Program& program) {
  const auto text = [&](std::string_view lines) { return with_line_ends(lines, program); };
  Scratch scratch;
  c.prepare(scratch.work());
  const fs::path module_path = scratch.work() / "music.xm";
  const std::string module_before = read_file(module_path.string());
  const Scratch::Result result = scratch.run(c.args, c.setup, program);
  EXPECT_EQ(read_file(module_path.string()), module_before) << "music.xm was changed";
  EXPECT_EQ(result.out, text(c.out));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, c.exit_code);
  const fs::path asm_path = scratch.work() / "music.asm";
  if (c.output_is_module) {
    EXPECT_EQ(read_file(asm_path.string()), module_before);
  } else if (!c.asm_text) {
    EXPECT_FALSE(fs::exists(asm_path));
  } else {
    ASSERT_TRUE(fs::is_regular_file(asm_path));
    EXPECT_EQ(read_file(asm_path.string()), text(*c.asm_text));
  }
}

class CliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTest, ConsoleExitStatusAndFiles) {
  expect_run(GetParam(), native_program());
}

// The Windows program of a cross build, where the build names one, through wine.
class WindowsCliTest : public ::testing::TestWithParam<CliCase> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsCliTest);

TEST_P(WindowsCliTest, ConsoleExitStatusAndFiles) {
  expect_run(GetParam(), programs_under_test().back());
}

// The cases for the Windows program, or none without one.
std::vector<CliCase> on_windows(std::vector<CliCase> cases) {
  if (programs_under_test().size() < 2) return {};
  return cases;
}

auto module_file(Bytes bytes) {
  return [bytes](const fs::path& work) { write_module(work / "music.xm", bytes); };
}

// A module plus an earlier music.asm that a failed run must empty.
auto module_over_old_output(Bytes bytes) {
  return [bytes](const fs::path& work) {
    write_module(work / "music.xm", bytes);
    write_file(work / "music.asm", "old text\n");
  };
}

Bytes corrupt_pattern_module() {
  xmfixture::Pattern pattern{.rows = 2};
  pattern.row({}).data.push_back(0x81);
  return single_pattern_module(pattern).build();
}

const int kShellFailure = 255;

std::vector<CliCase> run_cases() {
  return {
      CliCase{
          "NoArguments", module_file(three_row_module()), {}, success_console(), 0, kThreeRowAsm},
      CliCase{"Verbose",
              module_file(three_row_module()),
              {"-v"},
              success_console("song length:     1\nunique patterns: 1\nglobal tempo:    6\n"
                              "pattern 0 starts at 336, length 3 rows\n"),
              0,
              kThreeRowAsm},
      CliCase{"DutyBeforeVerbose",
              module_file(three_row_module()),
              {"16", "-v", "extra"},
              success_console("song length:     1\nunique patterns: 1\nglobal tempo:    6\n"
                              "pattern 0 starts at 336, length 3 rows\n"),
              0,
              with_duty(kThreeRowAsm, "10")},
      CliCase{"TwoDutiesLastWins",
              module_file(three_row_module()),
              {"16", "24"},
              success_console(),
              0,
              with_duty(kThreeRowAsm, "18")},
      CliCase{"BlankSecondDutyRepeatsTheFirst",
              module_file(three_row_module()),
              {"12abc", ""},
              success_console(),
              0,
              with_duty(kThreeRowAsm, "c")},
      CliCase{"InvalidDutyOpensNoFile",
              module_file(three_row_module()),
              {"abc"},
              failure_console("Invalid argument for global duty setting."),
              kShellFailure,
              std::nullopt},
      CliCase{"EmptyFirstArgumentIsInvalidDuty",
              module_file(three_row_module()),
              {""},
              failure_console("Invalid argument for global duty setting."),
              kShellFailure,
              std::nullopt},
      CliCase{"SecondArgumentInvalidAfterValidFirst",
              module_file(three_row_module()),
              {"16", "abc"},
              failure_console("Invalid argument for global duty setting."),
              kShellFailure,
              std::nullopt},
      CliCase{"MissingModule",
              [](const fs::path&) {},
              {"16"},
              failure_console("Could not open music.xm"),
              kShellFailure,
              std::nullopt},
      CliCase{"ModuleIsADirectory",
              [](const fs::path& work) { fs::create_directory(work / "music.xm"); },
              {},
              failure_console("Could not open music.xm"),
              kShellFailure,
              std::nullopt},
      CliCase{"HeaderFaultLeavesEmptyOutput",
              module_over_old_output(cut(three_row_module(), 40)),
              {},
              failure_console("Obsolete XM version 1.00, v1.04 required"),
              kShellFailure,
              ""},
      // The cut falls on the packing type, a byte never read; the row count after it is missed.
      CliCase{"TruncatedModuleLeavesEmptyOutput",
              module_over_old_output(cut(three_row_module(), 341)),
              {},
              failure_console("Unexpected end of music.xm at offset 341"),
              kShellFailure,
              ""},
      CliCase{"PatternFaultLeavesEmptyOutput",
              module_over_old_output(corrupt_pattern_module()),
              {},
              failure_console("Pattern 0 data is corrupt"),
              kShellFailure,
              ""}};
}

INSTANTIATE_TEST_SUITE_P(Runs, CliTest, ::testing::ValuesIn(run_cases()), name_of<CliCase>);
INSTANTIATE_TEST_SUITE_P(Runs, WindowsCliTest, ::testing::ValuesIn(on_windows(run_cases())),
                         name_of<CliCase>);

// music.asm as another name of music.xm.
auto output_linked_to_module(Bytes bytes, bool symbolic) {
  return [bytes, symbolic](const fs::path& work) {
    write_module(work / "music.xm", bytes);
    if (symbolic) {
      fs::create_symlink("music.xm", work / "music.asm");
    } else {
      fs::create_hard_link(work / "music.xm", work / "music.asm");
    }
  };
}

// Whatever goes wrong on the way to the disk, music.asm ends empty or whole and music.xm is never
// touched. A file size limit stands for a full disk: dash counts it in blocks of 512 bytes, bash
// in kibibytes, and both texts below are larger than 8 KiB, the second larger than the 64 KiB that
// are written at a time, so that the limit is met in the middle of a run.
const Bytes kShortSong = xmfixture::busy_module(8, 64).build();
const Bytes kLongSong = xmfixture::busy_module(64, 64).build();
const ProgramSetup kSizeLimit{.shell_before = "ulimit -f 16 && "};
const ProgramSetup kClosedStreams{.shell_before = "", .close_standard_streams = true};

INSTANTIATE_TEST_SUITE_P(FileFaults, CliTest,
                         ::testing::Values(CliCase{"SizeLimitAtTheEnd",
                                                   module_over_old_output(kShortSong),
                                                   {},
                                                   failure_console("Could not write music.asm"),
                                                   kShellFailure,
                                                   "",
                                                   kSizeLimit},
                                           CliCase{"SizeLimitInTheMiddle",
                                                   module_over_old_output(kLongSong),
                                                   {},
                                                   failure_console("Could not write music.asm"),
                                                   kShellFailure,
                                                   "",
                                                   kSizeLimit},
                                           CliCase{"ClosedStandardStreams",
                                                   module_file(three_row_module()),
                                                   {"-v"},
                                                   "",
                                                   0,
                                                   kThreeRowAsm,
                                                   kClosedStreams},
                                           CliCase{
                                               "ClosedStandardStreamsAndBadModule",
                                               module_over_old_output(cut(three_row_module(), 40)),
                                               {"-v"},
                                               "",
                                               kShellFailure,
                                               "",
                                               kClosedStreams}),
                         name_of<CliCase>);

// music.asm as another name of music.xm, through a symbolic or a hard link.
std::vector<CliCase> link_cases() {
  const std::string error = failure_console("music.asm is the same file as music.xm");
  return {CliCase{"OutputIsSymbolicLinkToModule",
                  output_linked_to_module(three_row_module(), true),
                  {},
                  error,
                  kShellFailure,
                  std::nullopt,
                  {},
                  true},
          CliCase{"OutputIsHardLinkToModule",
                  output_linked_to_module(kLongSong, false),
                  {},
                  error,
                  kShellFailure,
                  std::nullopt,
                  {},
                  true}};
}

INSTANTIATE_TEST_SUITE_P(Links, CliTest, ::testing::ValuesIn(link_cases()), name_of<CliCase>);
INSTANTIATE_TEST_SUITE_P(Links, WindowsCliTest, ::testing::ValuesIn(on_windows(link_cases())),
                         name_of<CliCase>);

// Two runs at once on one music.asm, from one directory or from two whose music.asm is one file:
// the second waits for the first, so the file holds one run's whole text.
TEST(Cli, TwoRunsOnOneOutputLeaveOneWholeText) {
  const Bytes bytes = xmfixture::busy_module(64, 256).build();
  const std::string duty_one = convert(bytes, {"1"}).asm_text;
  const std::string default_duty = convert(bytes).asm_text;
  ASSERT_NE(duty_one, default_duty);
  for (const Program& program : programs_under_test()) {
    for (const bool two_directories : {false, true}) {
      for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(program.command +
                     (two_directories ? ", two directories, trial " : ", one directory, trial ") +
                     std::to_string(trial));
        Scratch scratch;
        const fs::path first = scratch.work();
        const fs::path second = two_directories ? scratch.work() / "other" : first;
        write_module(first / "music.xm", bytes);
        if (two_directories) {
          fs::create_directory(second);
          write_module(second / "music.xm", bytes);
          fs::create_symlink(first / "music.asm", second / "music.asm");
        }
        const fs::path console = scratch.work().parent_path();
        std::string both = "(";
        both += Scratch::command_in(first, {"1"}, program) + " >'" + (console / "first").string() +
                "' & ";
        both += Scratch::command_in(second, {}, program) + " >'" + (console / "second").string() +
                "' & wait)";
        ASSERT_EQ(std::system(both.c_str()), 0);
        const std::string success = with_line_ends(success_console(), program);
        EXPECT_EQ(read_file((console / "first").string()), success);
        EXPECT_EQ(read_file((console / "second").string()), success);
        const std::string text = read_file((first / "music.asm").string());
        EXPECT_TRUE(text == with_line_ends(duty_one, program) ||
                    text == with_line_ends(default_duty, program))
            << "music.asm holds " << text.size() << " bytes that are neither run's text";
      }
    }
  }
}

// Starts `program` in `dir` with its console going to `console`, as a shell would start it in
// the foreground: every signal at its default action.
pid_t start_program(const fs::path& dir, const fs::path& console,
                    const Program& program = native_program()) {
  const std::string command = "exec " + program.command;
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.c_str()) != 0 || out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

struct InterruptCase : NamedCase {
  Program program;
  int signal_number;
  // Of tallest_module(): enough text that the signal comes in the middle of writing it.
  unsigned patterns = 16;
};

// Whether `status` is that of a run `c` ended. wine hands an interrupt to a Windows console
// program as Ctrl-C, which ends it with STATUS_CONTROL_C_EXIT (0xC000013A), of which a shell sees
// the low byte.
bool ended_by(const InterruptCase& c, int status) {
  if (c.program.crlf_line_ends) return WIFEXITED(status) && WEXITSTATUS(status) == 0x3A;
  return WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number;
}

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

// A signal that ends a run leaves music.asm empty (or whole, when the text was complete by then),
// never part of a text, and the run ends by that signal.
TEST_P(InterruptTest, LeavesOutputEmptyOrWhole) {
  const InterruptCase& c = GetParam();
  const Bytes bytes = xmfixture::tallest_module(c.patterns).build();
  const std::string whole = with_line_ends(convert(bytes).asm_text, c.program);
  const std::string success = with_line_ends(success_console(), c.program);

  Scratch scratch;
  write_module(scratch.work() / "music.xm", bytes);
  const fs::path asm_path = scratch.work() / "music.asm";
  const fs::path console = scratch.work().parent_path() / "console";
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(waitpid(start_program(scratch.work(), console, c.program), &status, 0) > 0 &&
                WIFEXITED(status) && WEXITSTATUS(status) == 0,
            true);
  const auto run_time = std::chrono::steady_clock::now() - started;

  for (const double moment : {0.05, 0.2, 0.4, 0.6, 0.8, 0.95}) {
    SCOPED_TRACE("signal at " + std::to_string(moment) + " of a run");
    fs::remove(asm_path);
    const pid_t pid = start_program(scratch.work(), console, c.program);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(run_time * moment));
    kill(pid, c.signal_number);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string text = read_file(asm_path.string());
    EXPECT_TRUE(text.empty() || text == whole)
        << "music.asm holds " << text.size() << " of the text's " << whole.size() << " bytes";
    if (ended_by(c, status)) continue;
    // Done before the signal came, or, through wine, stopped before the program itself started.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    if (c.program.crlf_line_ends && read_file(console.string()).empty()) {
      EXPECT_FALSE(fs::exists(asm_path));
    } else {
      EXPECT_EQ(read_file(console.string()), success);
      EXPECT_EQ(text.size(), whole.size());
    }
  }
}

std::vector<InterruptCase> interrupt_cases() {
  std::vector<InterruptCase> cases = {{{"Interrupt"}, native_program(), SIGINT},
                                      {{"Terminate"}, native_program(), SIGTERM},
                                      {{"HangUp"}, native_program(), SIGHUP}};
  const std::vector<Program> programs = programs_under_test();
  // Through wine the run is mostly wine starting, and Ctrl-C arrives late: a longer text.
  if (programs.size() > 1) cases.push_back({{"WindowsInterrupt"}, programs.back(), SIGINT, 256});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::ValuesIn(interrupt_cases()),
                         name_of<InterruptCase>);

// Console text goes out as it is produced: a run that waits for its module (a FIFO that nobody
// writes yet) has shown its banner, and ends by the signal that stops it.
TEST(Cli, BannerShowsWhileTheModuleIsAwaited) {
  Scratch scratch;
  ASSERT_EQ(mkfifo((scratch.work() / "music.xm").c_str(), 0644), 0);
  const fs::path console = scratch.work().parent_path() / "console";
  const pid_t pid = start_program(scratch.work(), console);
  ASSERT_GT(pid, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (read_file(console.string()) != kBanner && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(read_file(console.string()), kBanner);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_FALSE(fs::exists(scratch.work() / "music.asm"));
}

// The tests below run every program under test: the native one, and the Windows one through
// wine where the build names one.

TEST(Cli, OutputThatCannotBeCreated) {
  for (const Program& program : programs_under_test()) {
    SCOPED_TRACE(program.command);
    Scratch scratch;
    write_module(scratch.work() / "music.xm", three_row_module());
    fs::create_directory(scratch.work() / "music.asm");
    const Scratch::Result result = scratch.run({}, {}, program);
    EXPECT_EQ(result.out,
              with_line_ends(
                  failure_console("Could not create music.asm - need to set write permission?"),
                  program));
    EXPECT_EQ(result.exit_code, kShellFailure);
    EXPECT_TRUE(fs::is_directory(scratch.work() / "music.asm"));
  }
}

TEST(Cli, OutputThatCannotBeWrittenIsNoSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  for (const Program& program : programs_under_test()) {
    SCOPED_TRACE(program.command);
    Scratch scratch;
    write_module(scratch.work() / "music.xm", three_row_module());
    fs::create_symlink("/dev/full", scratch.work() / "music.asm");
    const Scratch::Result result = scratch.run({}, {}, program);
    EXPECT_EQ(result.out, with_line_ends(failure_console("Could not write music.asm"), program));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, kShellFailure);
  }
}

// The file path reads the module through a window that it refills; the result must not differ
// from the in-memory conversion, also for a module larger than one window.
TEST(Cli, FileConversionMatchesInMemoryConversion) {
  xmfixture::Module module = xmfixture::busy_module(60, 256);
  module.instruments.assign(300000, 0x55);
  const Bytes bytes = module.build();
  ASSERT_GT(xmfixture::pattern_header_offset(module, 59), 3u * 64 * 1024);
  const MemoryRun expected = convert(bytes, {"-v"});
  for (const Program& program : programs_under_test()) {
    SCOPED_TRACE(program.command);
    Scratch scratch;
    write_module(scratch.work() / "music.xm", bytes);
    const Scratch::Result result = scratch.run({"-v"}, {}, program);
    EXPECT_EQ(result.out, with_line_ends(expected.console, program));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_file((scratch.work() / "music.asm").string()),
              with_line_ends(expected.asm_text, program));
  }
}

}  // namespace
}  // namespace xm2t::testing
