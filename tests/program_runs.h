// Runs of the built program in scratch directories, for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace xm2t::testing {

// True when the command `tool` is installed. Otherwise the test is skipped, except under CI (CI
// set), where every tool the tests use is installed and a missing one fails the test. The caller
// returns when it is false.
bool require_tool(const std::string& tool);

// A built program and how to start it.
struct Program {
  std::string command;          // shell words that start it
  bool crlf_line_ends = false;  // it writes each line end as CR LF
};
// The program of this build.
Program native_program();
// `text` as one shell word.
std::string shell_quote(const std::string& text);
// The report program of this build.
Program report_program();
// The prepare program of this build.
Program prepare_program();
// It, and the Windows program of a cross build run through wine where the build names one.
std::vector<Program> programs_under_test();
// The report and prepare programs, and their Windows programs beside the Windows converter where
// the build names one.
std::vector<Program> report_programs_under_test();
std::vector<Program> prepare_programs_under_test();
// `text` with the line ends `program` writes: each "\n" as "\r\n" where they are CR LF.
std::string with_line_ends(std::string_view text, const Program& program);

// How the built program is started in a scratch directory.
struct ProgramSetup {
  std::string shell_before = "";  // shell text run first in the same shell, such as a ulimit
  bool close_standard_streams = false;
  // Where standard output or error go instead of being captured, as the shell words after ">" or
  // "2>" in the directory the program runs in: "music.asm" replaces it, ">music.asm" appends.
  std::string standard_output_to = "";
  std::string standard_error_to = "";
};

// A scratch directory holding `work/`, where the program runs, and its captured streams; removed
// with all it holds.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::filesystem::path root() const { return root_; }
  // Where the program runs, inside root().
  std::filesystem::path work() const { return root_ / "work"; }

  struct Result {
    std::string out;
    std::string err;
    int exit_code = -1;  // as the shell sees it; -1 when the program did not exit
  };
  Result run(const std::vector<std::string>& args, const ProgramSetup& setup = {},
             const Program& program = native_program()) const;
  // The shell command that runs `program` in `dir` with `args`, its streams left as they are.
  static std::string command_in(const std::filesystem::path& dir,
                                const std::vector<std::string>& args,
                                const Program& program = native_program());

 private:
  std::filesystem::path root_;
};

// The exit status a shell sees for the program's -1.
inline constexpr int kShellFailure = 255;

// A run of a program in a scratch directory and everything it must leave behind.
struct CliCase : NamedCase {
  std::function<void(const std::filesystem::path& work)> prepare;
  std::vector<std::string> args;
  std::string out;
  int exit_code;
  std::optional<std::string> asm_text;  // nullopt: music.asm must not exist
  ProgramSetup setup = {};
  bool output_is_module = false;  // music.asm names music.xm, and stays so instead of asm_text
  std::string err = "";           // what the run writes on standard error
};

// Runs `c` with `program`, in a scratch directory. A program whose line ends are CR LF is held to
// the same console text and music.asm with those line ends.
void expect_run(const CliCase& c, const Program& program);
// The cases for the Windows program, or none without one.
std::vector<CliCase> on_windows(std::vector<CliCase> cases);

// A table of runs of this build's program; a test file instantiates it with its own cases.
class ProgramRunTest : public ::testing::TestWithParam<CliCase> {};
// The same runs of the Windows program of a cross build, through wine, where the build names one:
// instantiated with on_windows() of the cases.
class WindowsProgramRunTest : public ::testing::TestWithParam<CliCase> {};

// Preparations: a module as music.xm; the same with an earlier music.asm that a run must empty or
// leave alone.
std::function<void(const std::filesystem::path&)> module_file(xmfixture::Bytes bytes);
std::function<void(const std::filesystem::path&)> module_over_old_output(xmfixture::Bytes bytes);

// Starts `program` in `dir` with its console going to `console`, as a shell would start it in
// the foreground: every signal at its default action.
pid_t start_program(const std::filesystem::path& dir, const std::filesystem::path& console,
                    const Program& program = native_program());

}  // namespace xm2t::testing
