// What becomes of music.asm when something goes wrong on the way to the disk: full disks and size
// limits, closed or redirected streams, links to the module, two runs at once, signals, crashes
// and too little memory. Whatever happens, music.asm ends empty or whole and music.xm is never
// touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include "program_runs.h"
#include "stress_modules.h"
#include "util/errors.h"

namespace xm2t::testing {
namespace {

namespace fs = std::filesystem;
using xmfixture::Bytes;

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

INSTANTIATE_TEST_SUITE_P(FileFaults, ProgramRunTest,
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
                                                   three_row_asm(),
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

INSTANTIATE_TEST_SUITE_P(Links, ProgramRunTest, ::testing::ValuesIn(link_cases()),
                         name_of<CliCase>);
INSTANTIATE_TEST_SUITE_P(Links, WindowsProgramRunTest,
                         ::testing::ValuesIn(on_windows(link_cases())), name_of<CliCase>);

// Two runs at once on one music.asm, from one directory or from two whose music.asm is one file:
// the second waits for the first, so the file holds one run's whole text.
TEST(FileFaults, TwoRunsOnOneOutputLeaveOneWholeText) {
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

// The console pointed at music.asm: the run stops before it writes or empties anything, so the
// file holds what the console wrote into it and never music data.
std::vector<CliCase> console_cases() {
  const std::string error_to_output =
      failure_console("music.asm is the same file as standard output");
  return {CliCase{"StandardOutputIsOutput",
                  module_file(three_row_module()),
                  {},
                  "",
                  kShellFailure,
                  error_to_output,
                  {.standard_output_to = "music.asm"}},
          CliCase{"StandardOutputAppendsToOutput",
                  module_over_old_output(three_row_module()),
                  {},
                  "",
                  kShellFailure,
                  "old text\n" + error_to_output,
                  {.standard_output_to = ">music.asm"}},
          CliCase{"StandardErrorIsOutput",
                  module_over_old_output(three_row_module()),
                  {},
                  failure_console("music.asm is the same file as standard error"),
                  kShellFailure,
                  "old text\n",
                  {.standard_error_to = ">music.asm"}}};
}

// The console appended to the module itself: the run stops before it writes anything, the banner
// included, so that no line lands in music.xm; its error goes to the stream that is not the
// module, or nowhere.
std::vector<CliCase> console_into_module_cases() {
  const ProgramSetup output_to_module{.standard_output_to = ">music.xm"};
  const std::string output_is_module = "Error: music.xm is the same file as standard output\n";
  return {CliCase{"StandardOutputAppendsToModule",
                  module_file(three_row_module()),
                  {},
                  "",
                  kShellFailure,
                  std::nullopt,
                  output_to_module,
                  false,
                  output_is_module},
          CliCase{"StandardOutputAppendsToModuleBeforeTheArgumentIsRead",
                  module_file(three_row_module()),
                  {"0"},
                  "",
                  kShellFailure,
                  std::nullopt,
                  output_to_module,
                  false,
                  output_is_module},
          CliCase{"StandardErrorAppendsToModule",
                  module_file(three_row_module()),
                  {},
                  "Error: music.xm is the same file as standard error\n",
                  kShellFailure,
                  std::nullopt,
                  {.standard_error_to = ">music.xm"}},
          CliCase{"BothAppendToModule",
                  module_file(three_row_module()),
                  {},
                  "",
                  kShellFailure,
                  std::nullopt,
                  {.standard_output_to = ">music.xm", .standard_error_to = "&1"}}};
}

// Not for the Windows program through wine: a POSIX shell's redirection reaches it as a handle
// that does not show the file's index, and cmd's holds the file without sharing it for writing,
// so that the program cannot open music.asm at all.
INSTANTIATE_TEST_SUITE_P(Console, ProgramRunTest, ::testing::ValuesIn(console_cases()),
                         name_of<CliCase>);
INSTANTIATE_TEST_SUITE_P(ConsoleIntoModule, ProgramRunTest,
                         ::testing::ValuesIn(console_into_module_cases()), name_of<CliCase>);

// 256 patterns of 65535 rows: 151 MB of text, far from written when the first megabyte is.
const Bytes kTallest = xmfixture::tallest_module(256).build();
constexpr std::uintmax_t kWrittenBeforeSignal = 1 << 20;

struct SignalCase : NamedCase {
  Program program;
  int signal_number;
};

// Whether `status` is that of a run that `c`'s signal ended. wine hands an interrupt to a Windows
// console program as Ctrl-C, which ends it with STATUS_CONTROL_C_EXIT (0xC000013A), of which a
// shell sees the low byte.
bool ended_by(const SignalCase& c, int status) {
  if (c.program.crlf_line_ends) return WIFEXITED(status) && WEXITSTATUS(status) == 0x3A;
  return WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number;
}

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

// The signal comes only once music.asm holds part of the text, so that the test cannot pass by a
// run that finished first: the run ends by that signal, and music.asm is empty.
TEST_P(SignalTest, EmptiesOutputAndEndsBySignal) {
  const SignalCase& c = GetParam();
  Scratch scratch;
  write_module(scratch.work() / "music.xm", kTallest);
  const fs::path asm_path = scratch.work() / "music.asm";
  const pid_t pid = start_program(scratch.work(), scratch.root() / "console", c.program);
  ASSERT_GT(pid, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code error;
  while (fs::file_size(asm_path, error) < kWrittenBeforeSignal || error) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run ended before it wrote 1 MiB";
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "music.asm never grew";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, c.signal_number);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(ended_by(c, status)) << "status " << status;
  EXPECT_EQ(fs::file_size(asm_path), 0u);
}

std::vector<SignalCase> signal_cases() {
  const std::pair<const char*, int> signals[] = {
      {"Hup", SIGHUP},       {"Int", SIGINT},   {"Quit", SIGQUIT}, {"Ill", SIGILL},
      {"Trap", SIGTRAP},     {"Abrt", SIGABRT}, {"Bus", SIGBUS},   {"Fpe", SIGFPE},
      {"Segv", SIGSEGV},     {"Usr1", SIGUSR1}, {"Usr2", SIGUSR2}, {"Pipe", SIGPIPE},
      {"Alrm", SIGALRM},     {"Term", SIGTERM}, {"Xcpu", SIGXCPU}, {"Vtalrm", SIGVTALRM},
      {"Prof", SIGPROF},     {"Io", SIGIO},     {"Sys", SIGSYS},
#ifdef SIGSTKFLT
      {"Stkflt", SIGSTKFLT},
#endif
#ifdef SIGPWR
      {"Pwr", SIGPWR},
#endif
  };
  std::vector<SignalCase> cases;
  for (const auto& [name, number] : signals) cases.push_back({{name}, native_program(), number});
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    const int above = number - SIGRTMIN;
    const std::string name = above == 0 ? "Rtmin" : "RtminPlus" + std::to_string(above);
    cases.push_back({{name}, native_program(), number});
  }
  const std::vector<Program> programs = programs_under_test();
  if (programs.size() > 1) cases.push_back({{"WindowsInterrupt"}, programs.back(), SIGINT});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(signal_cases()),
                         name_of<SignalCase>);

// The sanitizers reserve far more address space and stack than the limits below leave.
bool built_with_sanitizers() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
  return true;
#else
  return false;
#endif
}

// With a stack of 12 KiB a run may overflow it anywhere, the fault's message included: whether it
// ends with the error or by the crash, music.asm is empty.
TEST(FileFaults, CrashOnASmallStackLeavesOutputEmpty) {
  if (built_with_sanitizers()) GTEST_SKIP() << "the sanitizers need a larger stack";
  const Bytes bytes = xmfixture::late_fault_module(64, 256).build();
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Scratch scratch;
    write_module(scratch.work() / "music.xm", bytes);
    const Scratch::Result result = scratch.run({}, {.shell_before = "ulimit -s 12 && "});
    const std::string text = read_file((scratch.work() / "music.asm").string());
    EXPECT_EQ(text.size(), 0u);
    if (result.exit_code == kShellFailure) {
      EXPECT_EQ(result.out, failure_console("Invalid note 98 in pattern 63, row 256, channel 2"));
    }
  }
}

constexpr std::uintmax_t kWrittenBeforeCrash = 64 * 1024;

// A fault of one kind, with its signal as the parent left it when the run started.
struct CrashCase : NamedCase {
  std::string crash_by;  // how crash_after_text.cpp faults
  int signal_number;
  std::string signal_state;  // "default", "ignored" or "blocked"
};

class CrashTest : public ::testing::TestWithParam<CrashCase> {};

// The fault strikes only once music.asm holds text, as its witness file shows, so that the test
// cannot pass by a crash that came first: the run ends by the fault's signal, and music.asm is
// empty. A parent that ignored or blocked the signal changes nothing: a fault comes anyway.
TEST_P(CrashTest, EmptiesOutputThatHeldText) {
  if (built_with_sanitizers()) GTEST_SKIP() << "the sanitizers take the faults for themselves";
  const CrashCase& c = GetParam();
  Scratch scratch;
  write_module(scratch.work() / "music.xm", kLongSong);
  const fs::path witness = scratch.root() / "witness";
  const Program crashing{"env XM2T_CRASH_AFTER=" + std::to_string(kWrittenBeforeCrash) +
                         " XM2T_CRASH_BY=" + c.crash_by + " XM2T_CRASH_SIGNAL=" + c.signal_state +
                         " XM2T_CRASH_WITNESS=" + shell_quote(witness.string()) + " " +
                         shell_quote(XM2T_CRASHING_PROGRAM)};
  const pid_t pid = start_program(scratch.work(), scratch.root() / "console", crashing);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << "status " << status;
  const std::string held = read_file(witness.string());
  ASSERT_FALSE(held.empty()) << "the run never crashed";
  EXPECT_GE(std::stoull(held), kWrittenBeforeCrash);
  EXPECT_EQ(fs::file_size(scratch.work() / "music.asm"), 0u);
}

std::vector<CrashCase> crash_cases() {
  const std::pair<const char*, int> faults[] = {
    {"overflow", SIGSEGV},
    {"abort", SIGABRT},
    {"illegal", SIGILL},
    {"divide", SIGFPE},
    {"bus", SIGBUS},
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    {"breakpoint", SIGTRAP},
#endif
  };
  std::vector<CrashCase> cases;
  for (const auto& [crash_by, number] : faults) {
    for (const char* state : {"default", "ignored", "blocked"}) {
      std::string name = std::string(crash_by) + "_" + state;
      cases.push_back({{name}, crash_by, number, state});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashTest, ::testing::ValuesIn(crash_cases()), name_of<CrashCase>);

// A program under an address space limit, on a module large enough to need its memory.
struct MemoryLimitCase : NamedCase {
  Program program;
  Bytes module;
  std::string whole_out;                 // what a run with enough memory prints
  std::optional<std::string> whole_asm;  // and leaves in music.asm; none: music.asm is not touched
  std::string memory_out;                // what a run that runs out of memory prints
  int memory_exit_code;
};

class MemoryLimitTest : public ::testing::TestWithParam<MemoryLimitCase> {};

// Address space limits from too little to start up to enough: every run succeeds whole, fails
// with the memory line and no text, or cannot start at all, which the C library's loader says on
// standard error; none crashes; at least one meets the memory line.
TEST_P(MemoryLimitTest, TooLittleMemoryIsOneErrorLine) {
  if (built_with_sanitizers()) GTEST_SKIP() << "the sanitizers reserve more address space";
  const MemoryLimitCase& c = GetParam();
  const std::string old_text = "old text\n";
  int memory_errors = 0;
  for (int kib = 1000; kib <= 4000; kib += 50) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    Scratch scratch;
    write_module(scratch.work() / "music.xm", c.module);
    write_file(scratch.work() / "music.asm", old_text);
    const Scratch::Result result =
        scratch.run({}, {.shell_before = "ulimit -v " + std::to_string(kib) + " && "}, c.program);
    const std::string text = read_file((scratch.work() / "music.asm").string());
    if (result.exit_code == 0) {
      EXPECT_EQ(result.out, c.whole_out);
      EXPECT_EQ(text, c.whole_asm.value_or(old_text));
    } else if (result.out == c.memory_out) {
      ++memory_errors;
      EXPECT_EQ(result.exit_code, c.memory_exit_code);
      EXPECT_TRUE(text == old_text || (c.whole_asm && text.empty())) << text.size() << " bytes";
    } else {
      // Too little even to start: nothing printed, nothing touched, and no crash (the shell tells a
      // program a signal ended as 128 and the signal's number).
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(text, old_text);
      EXPECT_FALSE(result.exit_code > 128 && result.exit_code < 128 + 65)
          << "ended by signal " << result.exit_code - 128;
    }
  }
  EXPECT_GT(memory_errors, 0);
}

std::vector<MemoryLimitCase> memory_limit_cases() {
  const Bytes most_patterns = xmfixture::largest_counts_module().build();
  const Bytes largest = xmfixture::busy_module(256, 256).build();
  return {
      {{"Converter"},
       native_program(),
       most_patterns,
       success_console(),
       convert(most_patterns).asm_text,
       std::string(kBanner) + std::string(errors::out_of_memory_line()),
       kShellFailure},
      {{"Report"},
       report_program(),
       largest,
       report_on(largest).text,
       std::nullopt,
       std::string(errors::report_out_of_memory_line()),
       1},
  };
}

INSTANTIATE_TEST_SUITE_P(Programs, MemoryLimitTest, ::testing::ValuesIn(memory_limit_cases()),
                         name_of<MemoryLimitCase>);

// A report that cannot be written is no success.
TEST(FileFaults, ReportThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  Scratch scratch;
  write_module(scratch.work() / "music.xm", three_row_module());
  const Scratch::Result result =
      scratch.run({}, {.standard_output_to = "/dev/full"}, report_program());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "xm2tarvelin-report: could not write the report to standard output\n");
}

}  // namespace
}  // namespace xm2t::testing
