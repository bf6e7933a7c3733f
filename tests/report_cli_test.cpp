// The report program run in a scratch directory: its command line, exit status and streams. What
// the report says is the report core's, checked in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "program_runs.h"
#include "version.h"

namespace xm2t::testing {
namespace {

namespace fs = std::filesystem;
using xmfixture::Bytes;

// Runs the report program as a separate process on small modules and compares its standard output,
// standard error and exit status as exact text. A table pairs a preparation of the work directory
// with arguments and the expected streams, and one parameterised test runs each row in its own
// scratch directory. That test reads the directory's regular files before the run and compares
// them after it, so writing to the module fails too. Expected reports come from report_on, which
// builds them in memory. A last test repeats one plain run with each program the build names,
// allowing for its line ends.
const std::string kUsage =
    "usage: xm2tarvelin-report [--json] [-d DUTY] [FILE]\n"
    "Reports what the TARVELIN player will make of an XM module (FILE, music.xm by default):\n"
    "the size of music.asm, what the player will not play, and what it plays differently.\n"
    "  -d DUTY    the global duty, as the converter reads it (default 32, 0x20)\n"
    "  --json     the same report as JSON, for scripts\n"
    "  -h, --help show this text\n"
    "  --version  show the version\n";

// Cases fill these fields by position, with the inner braces giving the name held by the base.
// `out` comes before `err`, and both are strings, so swapping them still compiles. `setup` comes
// last so that a case which captures both streams can leave it out.
struct ReportCliCase : NamedCase {
  std::function<void(const fs::path& work)> prepare;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exit_code;
  ProgramSetup setup = {};
};

class ReportCliTest : public ::testing::TestWithParam<ReportCliCase> {};

TEST_P(ReportCliTest, StreamsAndExitStatus) {
  const ReportCliCase& c = GetParam();
  Scratch scratch;
  c.prepare(scratch.work());
  // Taken after prepare and before the run, with the whole contents of each file, so that a change
  // of the same length is noticed too.
  std::vector<std::pair<fs::path, std::string>> before;
  for (const auto& entry : fs::directory_iterator(scratch.work())) {
    // The Directory case puts a folder named folder.xm here, which has no bytes to compare.
    if (entry.is_regular_file())
      before.emplace_back(entry.path(), read_file(entry.path().string()));
  }
  const Scratch::Result result = scratch.run(c.args, c.setup, report_program());
  // For the two cases that append a stream to music.xm, this shows that not even the refusal
  // message landed in the module. They append because a plain redirection would let the shell
  // empty the file before the program starts.
  for (const auto& [path, bytes] : before) {
    EXPECT_EQ(read_file(path.string()), bytes) << path << " was written";
  }
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_FALSE(fs::exists(scratch.work() / "music.asm")) << "the report writes no file";
}

// The lambda holds copies of the name and bytes, because the table keeps it in a std::function
// that runs long after this call has returned.
auto module_as(std::string name, Bytes bytes) {
  return [name, bytes](const fs::path& work) { write_module(work / name, bytes); };
}

const Bytes kSong = three_row_module();

// A wrong command line gets one line naming the mistake and then the whole usage text, on standard
// error with status 2. A refused duty value is different: its case expects the error line alone.
std::string usage_error(std::string_view message) {
  return "xm2tarvelin-report: " + std::string(message) + "\n" + kUsage;
}

// Status 0 goes with a report, help or version, 1 with a module that cannot be reported on, and 2
// with a wrong command line. A module's error is expected on standard output, like the report,
// except where standard output is the module itself. The duty 24 is decimal and so matches 0x18.
std::vector<ReportCliCase> report_cli_cases() {
  const auto song = module_as("music.xm", kSong);
  const auto nothing = [](const fs::path&) {};
  return {
      {{"ReadsMusicXm"}, song, {}, report_on(kSong).text, "", 0},
      {{"ReadsTheFileNamed"},
       module_as("tune.xm", kSong),
       {"tune.xm"},
       report_on(kSong).text,
       "",
       0},
      {{"DutyAsTheConverterReadsIt"},
       song,
       {"-d", "24", "music.xm"},
       report_on(kSong, 0x18).text,
       "",
       0},
      {{"Help"}, nothing, {"--help"}, kUsage, "", 0},
      {{"ShortHelp"}, nothing, {"-h"}, kUsage, "", 0},
      {{"Version"},
       nothing,
       {"--version"},
       "xm2tarvelin-report " + std::string(kVersion) + "\n",
       "",
       0},
      {{"DutyReadingAsZero"},
       song,
       {"-d", "0x20"},
       "",
       "Error: Invalid argument for global duty setting.\n",
       2},
      {{"DutyWithoutValue"}, song, {"-d"}, "", usage_error("-d needs a duty value"), 2},
      {{"UnknownOption"}, song, {"-v"}, "", usage_error("unknown option -v"), 2},
      {{"TwoModules"}, song, {"music.xm", "other.xm"}, "", usage_error("one module at a time"), 2},
      {{"NoModule"},
       nothing,
       {},
       "Error: Could not open music.xm (No such file or directory)\n",
       "",
       1},
      {{"ModuleTheConverterRejects"},
       module_as("music.xm", cut(kSong, 341)),
       {},
       "Error: Unexpected end of music.xm at offset 341\n",
       "",
       1},
      {{"NamesTheModuleItReads"},
       module_as("tr341.xm", cut(kSong, 341)),
       {"tr341.xm"},
       "Error: Unexpected end of tr341.xm at offset 341\n",
       "",
       1},
      // The converter reads a header cut before the version as an obsolete version.
      {{"ModuleCutBeforeItsVersion"},
       module_as("cut.xm", cut(kSong, 50)),
       {"cut.xm"},
       "Error: Unexpected end of cut.xm at offset 58\n",
       "",
       1},
      {{"EmptyFile"},
       module_as("empty.xm", {}),
       {"empty.xm"},
       "Error: empty.xm is not an XM module: an XM module starts with \"Extended Module: \".\n",
       "",
       1},
      {{"Directory"},
       [](const fs::path& work) { fs::create_directory(work / "folder.xm"); },
       {"folder.xm"},
       "Error: Could not open folder.xm (it is a directory)\n",
       "",
       1},
      {{"StandardOutputAppendsToTheModule"},
       song,
       {},
       "",
       "xm2tarvelin-report: standard output is music.xm, the module to report on: send it "
       "elsewhere; nothing was written\n",
       1,
       {.standard_output_to = ">music.xm"}},
      {{"StandardErrorIsTheModule"},
       song,
       {},
       "xm2tarvelin-report: standard error is music.xm, the module to report on: send it "
       "elsewhere; nothing was written\n",
       "",
       1,
       {.standard_error_to = ">music.xm"}},
      {{"Json"},
       song,
       {"--json", "-d", "24"},
       report_on(kSong, 0x18, ReportForm::kJson).text,
       "",
       0},
      {{"JsonNoModule"},
       nothing,
       {"--json"},
       "{\"version\":1,\"error\":\"Error: Could not open music.xm (No such file or directory)\"}\n",
       "",
       1},
      {{"JsonOfAFileThatIsNoXmModule"},
       module_as("song.mod", xmfixture::protracker_header()),
       {"song.mod", "--json"},
       "{\"version\":1,\"error\":\"Error: song.mod is not an XM module: an XM module starts "
       "with \\\"Extended Module: \\\".\",\"xm_module\":false}\n",
       "",
       1},
      // A ProTracker module, say.
      {{"FileThatIsNoXmModule"},
       module_as("song.mod", xmfixture::protracker_header()),
       {"song.mod"},
       "Error: song.mod is not an XM module: an XM module starts with \"Extended Module: \".\n",
       "",
       1},
  };
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ReportCliTest, ::testing::ValuesIn(report_cli_cases()),
                         name_of<ReportCliCase>);

// Every report program, the Windows one through wine too: the report, and the module never
// written. (A console pointed at the module is a case of the table above: wine gives a redirected
// console no file identity, which Windows does.)
TEST(ReportPrograms, ReportAndNeverWriteTheModule) {
  for (const Program& program : report_programs_under_test()) {
    SCOPED_TRACE(program.command);
    Scratch scratch;
    write_module(scratch.work() / "tune.xm", kSong);
    const Scratch::Result result = scratch.run({"tune.xm"}, {}, program);
    // The expected text is built with "\n" and converted for a program that writes CR LF, so one
    // report serves them all.
    EXPECT_EQ(result.out, with_line_ends(report_on(kSong).text, program));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_file((scratch.work() / "tune.xm").string()),
              std::string(kSong.begin(), kSong.end()));
  }
}

}  // namespace
}  // namespace xm2t::testing
