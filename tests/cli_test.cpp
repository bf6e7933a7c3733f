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

// Swaps the first "db #20", the default duty line of the expected text, for another value. `duty`
// is the hexadecimal text the program writes, not the argument given to it: argument 16 is
// expected as "10", 24 as "18" and 12 as the single digit "c". A text without "db #20" makes
// replace() throw std::out_of_range, since find() then returns npos.
std::string with_duty(std::string text, std::string_view duty) {
  return text.replace(text.find("db #20"), 6, "db #" + std::string(duty));
}

// Two rows are declared but only one is stored, followed by a lone 0x81. In the XM format its high
// bit marks a packed cell and its low bit promises a note byte, so the data ends in the middle of
// the second row's first cell.
Bytes corrupt_pattern_module() {
  xmfixture::Pattern pattern{.rows = 2};
  pattern.row({}).data.push_back(0x81);
  return single_pattern_module(pattern).build();
}

// Each case gives its name, what is put in the scratch directory, the arguments, the exact console
// text, the exit status and the expected music.asm. An empty string and std::nullopt differ there:
// the cases with "" start from an old music.asm and expect it emptied, while std::nullopt stands
// where the run ends before it gets to the output file.
std::vector<CliCase> run_cases() {
  // The offsets in these cases follow from the XM layout: a 60-byte start and a 276-byte header
  // put pattern 0 at 336. Its 4-byte header length and 1-byte packing type come next, so the row
  // count is due at 341, the offset named by the truncation error.
  return {CliCase{"NoArguments",
                  module_file(three_row_module()),
                  {},
                  success_console(),
                  0,
                  three_row_asm()},
          CliCase{"Verbose",
                  module_file(three_row_module()),
                  {"-v"},
                  success_console("song length:     1\nunique patterns: 1\nglobal tempo:    6\n"
                                  "pattern 0 starts at 336, length 3 rows\n"),
                  0,
                  three_row_asm()},
          CliCase{"DutyBeforeVerbose",
                  module_file(three_row_module()),
                  {"16", "-v", "extra"},
                  success_console("song length:     1\nunique patterns: 1\nglobal tempo:    6\n"
                                  "pattern 0 starts at 336, length 3 rows\n"),
                  0,
                  with_duty(three_row_asm(), "10")},
          CliCase{"TwoDutiesLastWins",
                  module_file(three_row_module()),
                  {"16", "24"},
                  success_console(),
                  0,
                  with_duty(three_row_asm(), "18")},
          CliCase{"BlankSecondDutyRepeatsTheFirst",
                  module_file(three_row_module()),
                  {"12abc", ""},
                  success_console(),
                  0,
                  with_duty(three_row_asm(), "c")},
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

// The case name becomes the test name, so googletest needs it unique within the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Runs, ProgramRunTest, ::testing::ValuesIn(run_cases()), name_of<CliCase>);
INSTANTIATE_TEST_SUITE_P(Runs, WindowsProgramRunTest, ::testing::ValuesIn(on_windows(run_cases())),
                         name_of<CliCase>);

// A FIFO named as the module would have every program wait for a writer, for good: each refuses
// it at once, as a file it cannot read (timeout's 124 would tell a wait).
TEST(Cli, FifoAsTheModuleIsRefusedAtOnce) {
  struct FifoRun {
    Program program;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exit_code;
  };
  // The converter and the report print their error on standard output, the prepare program on
  // standard error, so both streams are compared in full for each program.
  const std::vector<FifoRun> runs = {
      {native_program(), {}, failure_console("Could not open music.xm"), "", kShellFailure},
      {report_program(), {}, "Error: Could not open music.xm (it is no regular file)\n", "", 1},
      {prepare_program(),
       {"music.xm", "out.xm"},
       "",
       "xm2tarvelin-prepare: cannot open music.xm (it is no regular file)\n",
       1},
  };
  for (const FifoRun& run : runs) {
    SCOPED_TRACE(run.program.command);
    Scratch scratch;
    // Nobody opens the writing end, so a plain blocking open for reading would never return. The
    // assertion matters because without the FIFO the converter would give the same message for a
    // missing module, and the test would prove nothing.
    ASSERT_EQ(mkfifo((scratch.work() / "music.xm").c_str(), 0644), 0);
    // The time limit turns a hang into a failed comparison: after 20 seconds timeout ends the
    // program and returns 124, which is none of the expected exit codes.
    const Scratch::Result result =
        scratch.run(run.args, {}, Program{"timeout 20 " + run.program.command});
    EXPECT_EQ(result.out, run.out);
    EXPECT_EQ(result.err, run.err);
    EXPECT_EQ(result.exit_code, run.exit_code);
    // The refusal must come before an output file is created, whichever of the two names the
    // program writes to.
    EXPECT_FALSE(fs::exists(scratch.work() / "music.asm"));
    EXPECT_FALSE(fs::exists(scratch.work() / "out.xm"));
  }
}

// The tests below run every program under test: the native one, and the Windows one through
// wine where the build names one.

TEST(Cli, OutputThatCannotBeCreated) {
  for (const Program& program : programs_under_test()) {
    SCOPED_TRACE(program.command);
    Scratch scratch;
    write_module(scratch.work() / "music.xm", three_row_module());
    // A directory in the place of music.asm makes the open fail even for root, whom a missing
    // write permission would not stop.
    fs::create_directory(scratch.work() / "music.asm");
    const Scratch::Result result = scratch.run({}, {}, program);
    EXPECT_EQ(result.out,
              with_line_ends(
                  failure_console("Could not create music.asm - need to set write permission?"),
                  program));
    EXPECT_EQ(result.exit_code, kShellFailure);
    // The failed run must not clear away what stands in the output's place.
    EXPECT_TRUE(fs::is_directory(scratch.work() / "music.asm"));
  }
}

TEST(Cli, OutputThatCannotBeWrittenIsNoSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  for (const Program& program : programs_under_test()) {
    SCOPED_TRACE(program.command);
    Scratch scratch;
    write_module(scratch.work() / "music.xm", three_row_module());
    // Opening /dev/full succeeds and writing to it fails for lack of space, so the run gets past
    // the creation of the file and must notice the error when the text is handed over.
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
  // 300000 bytes are more than four windows of 64 KiB (262144 bytes), so the module is far larger
  // than one window whatever the patterns take.
  module.instruments.assign(300000, 0x55);
  const Bytes bytes = module.build();
  // Pattern 59 is the last of the 60. With its header past byte 196608, reading it takes the
  // program beyond the first three windows of 64 KiB; should the fixture ever shrink, this stops
  // the test from passing without a refill.
  ASSERT_GT(xmfixture::pattern_header_offset(module, 59), 3u * 64 * 1024);
  // With -v the console also names where patterns start in the file, so an offset miscounted
  // across a refill shows there even if the music data comes out right.
  const MemoryRun expected = convert(bytes, {"-v"});
  for (const Program& program : programs_under_test()) {
    SCOPED_TRACE(program.command);
    Scratch scratch;
    write_module(scratch.work() / "music.xm", bytes);
    const Scratch::Result result = scratch.run({"-v"}, {}, program);
    EXPECT_EQ(result.out, with_line_ends(expected.console, program));
    EXPECT_EQ(result.exit_code, 0);
    // The in-memory text has plain line feeds, so it is brought to the line ends of the program
    // under test before the bytes are compared.
    EXPECT_EQ(read_file((scratch.work() / "music.asm").string()),
              with_line_ends(expected.asm_text, program));
  }
}

}  // namespace
}  // namespace xm2t::testing
