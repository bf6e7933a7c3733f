// End-to-end runs of the built program in a scratch directory: exact console bytes, exit status,
// nothing on standard error, and what becomes of music.asm.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "example_module.h"
#include "test_support.h"

namespace xm2t::testing {
namespace {

namespace fs = std::filesystem;
using xmfixture::Bytes;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void write_module(const fs::path& path, const Bytes& bytes) {
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A scratch directory holding `work/`, where the program runs, and its captured streams.
class Scratch {
 public:
  Scratch() {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("xm2t-cli-" + std::to_string(random()));
    fs::create_directories(work());
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path work() const { return root_ / "work"; }

  struct Result {
    std::string out;
    std::string err;
    int exit_code = -1;
  };
  Result run(const std::vector<std::string>& args) const {
    std::string command = "cd " + shell_quote(work().string()) + " && " + XM2T_PROGRAM;
    for (const std::string& arg : args) {
      command += ' ';
      command += shell_quote(arg);
    }
    command += " >" + shell_quote((root_ / "out").string()) + " 2>" +
               shell_quote((root_ / "err").string());
    const int status = std::system(command.c_str());
    return Result{read_file((root_ / "out").string()), read_file((root_ / "err").string()),
                  WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

 private:
  fs::path root_;
};

// The small pattern whose text is known by heart.
Bytes three_row_module() {
  xmfixture::Pattern pattern{.rows = 3};
  pattern.row({xmfixture::packed({.note = 49})})
      .row({})
      .row({xmfixture::empty_entry(), xmfixture::packed({.note = 61})});
  return single_pattern_module(pattern).build();
}

const std::string kThreeRowAsm = sequence_block({"0"}) +
                                 "ptn0\n\tdb #20\n\tdw #640,#0,#0,#0,#c00\n\tdw #600\n"
                                 "\tdw #604,#1800,#c00\n\tdw #0000\n\n";

std::string with_duty(std::string text, std::string_view duty) {
  return text.replace(text.find("db #20"), 6, "db #" + std::string(duty));
}

struct CliCase {
  std::string name;
  std::function<void(const fs::path& work)> prepare;
  std::vector<std::string> args;
  std::string out;
  int exit_code;
  std::optional<std::string> asm_text;  // nullopt: music.asm must not exist
};

void PrintTo(const CliCase& c, std::ostream* os) {
  *os << c.name;
}

class CliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTest, ConsoleExitStatusAndFiles) {
  const CliCase& c = GetParam();
  Scratch scratch;
  c.prepare(scratch.work());
  const Scratch::Result result = scratch.run(c.args);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, c.exit_code);
  const fs::path asm_path = scratch.work() / "music.asm";
  if (!c.asm_text) {
    EXPECT_FALSE(fs::exists(asm_path));
  } else {
    ASSERT_TRUE(fs::is_regular_file(asm_path));
    EXPECT_EQ(read_file(asm_path.string()), *c.asm_text);
  }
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

Bytes cut(Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

Bytes corrupt_pattern_module() {
  xmfixture::Pattern pattern{.rows = 2};
  pattern.row({}).data.push_back(0x81);
  return single_pattern_module(pattern).build();
}

const int kShellFailure = 255;

INSTANTIATE_TEST_SUITE_P(
    Runs, CliTest,
    ::testing::Values(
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
                ""}),
    name_of<CliCase>);

TEST(Cli, OutputThatCannotBeCreated) {
  Scratch scratch;
  write_module(scratch.work() / "music.xm", three_row_module());
  fs::create_directory(scratch.work() / "music.asm");
  const Scratch::Result result = scratch.run({});
  EXPECT_EQ(result.out,
            failure_console("Could not create music.asm - need to set write permission?"));
  EXPECT_EQ(result.exit_code, kShellFailure);
  EXPECT_TRUE(fs::is_directory(scratch.work() / "music.asm"));
}

TEST(Cli, OutputThatCannotBeWrittenIsNoSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  Scratch scratch;
  write_module(scratch.work() / "music.xm", three_row_module());
  fs::create_symlink("/dev/full", scratch.work() / "music.asm");
  const Scratch::Result result = scratch.run({});
  EXPECT_EQ(result.out, failure_console("Could not write music.asm"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, kShellFailure);
}

// The file path reads the module through a window that it refills; the result must not differ
// from the in-memory conversion, also for a module larger than one window.
TEST(Cli, FileConversionMatchesInMemoryConversion) {
  xmfixture::Module module = xmfixture::busy_module(60, 256);
  module.instruments.assign(300000, 0x55);
  const Bytes bytes = module.build();
  ASSERT_GT(xmfixture::pattern_header_offset(module, 59), 3u * 64 * 1024);

  Scratch scratch;
  write_module(scratch.work() / "music.xm", bytes);
  const Scratch::Result result = scratch.run({"-v"});
  const MemoryRun expected = convert(bytes, {"-v"});
  EXPECT_EQ(result.out, expected.console);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_file((scratch.work() / "music.asm").string()), expected.asm_text);
}

}  // namespace
}  // namespace xm2t::testing
