// Runs of the built program in scratch directories, for the end-to-end tests.
#pragma once

#include <filesystem>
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
// The report program of this build.
Program report_program();
// It, and the Windows program of a cross build run through wine where the build names one.
std::vector<Program> programs_under_test();
// `text` with the line ends `program` writes: each "\n" as "\r\n" where they are CR LF.
std::string with_line_ends(std::string_view text, const Program& program);

// How the built program is started in a scratch directory.
struct ProgramSetup {
  std::string shell_before;  // shell text run first in the same shell, such as a ulimit
  bool close_standard_streams = false;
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

}  // namespace xm2t::testing
