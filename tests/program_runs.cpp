#include "program_runs.h"

#include <sys/wait.h>

#include <cstdlib>
#include <random>

namespace xm2t::testing {

bool require_tool(const std::string& tool) {
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0) return true;
  if (std::getenv("CI")) {
    ADD_FAILURE() << tool << " must be installed under CI";
  } else {
    [&] { GTEST_SKIP() << tool << " is not installed; this test is skipped"; }();
  }
  return false;
}

namespace {

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

Program native_program() {
  return Program{shell_quote(XM2T_PROGRAM)};
}

Program report_program() {
  return Program{shell_quote(XM2T_REPORT_PROGRAM)};
}

std::vector<Program> programs_under_test() {
  std::vector<Program> programs{native_program()};
#ifdef XM2T_WINDOWS_PROGRAM
  // wine's own notes would land on standard error, which every run expects empty.
  programs.push_back(Program{"env WINEDEBUG=-all wine " + shell_quote(XM2T_WINDOWS_PROGRAM), true});
#endif
  return programs;
}

std::string with_line_ends(std::string_view text, const Program& program) {
  if (!program.crlf_line_ends) return std::string(text);
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

Scratch::Scratch() {
  std::random_device random;
  root_ = std::filesystem::temp_directory_path() / ("xm2t-test-" + std::to_string(random()));
  std::filesystem::create_directories(work());
}

Scratch::~Scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string Scratch::command_in(const std::filesystem::path& dir,
                                const std::vector<std::string>& args, const Program& program) {
  std::string command = "cd " + shell_quote(dir.string()) + " && " + program.command;
  for (const std::string& arg : args) command += ' ' + shell_quote(arg);
  return command;
}

Scratch::Result Scratch::run(const std::vector<std::string>& args, const ProgramSetup& setup,
                             const Program& program) const {
  const std::string out = (root_ / "out").string();
  const std::string err = (root_ / "err").string();
  std::string command = setup.shell_before + command_in(work(), args, program);
  command += setup.close_standard_streams ? " <&- >&- 2>&-"
                                          : " >" + shell_quote(out) + " 2>" + shell_quote(err);
  const int status = std::system(command.c_str());
  return Result{read_file(out), read_file(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace xm2t::testing
