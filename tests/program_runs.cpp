/*
 * Runs the converter programs through the shell in throwaway directories and checks console text,
 * exit status and the files left behind. A test case flows through expect_run, which prepares a
 * Scratch directory, has Scratch::run build and execute one shell line, then compares the results.
 * A Program carries ready-made shell text plus a flag for CRLF output, so native and wine runs
 * share the same path. Programs that must keep running while a test goes on are started by
 * start_program instead.
 */
#include "program_runs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace xm2t::testing {

TEST_P(ProgramRunTest, ConsoleExitStatusAndFiles) {
  expect_run(GetParam(), native_program());
}

// on_windows may leave this suite without cases, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsProgramRunTest);

TEST_P(WindowsProgramRunTest, ConsoleExitStatusAndFiles) {
  // The last entry is the Windows program only when the build names one; cases passed through
  // on_windows exist only then.
  expect_run(GetParam(), programs_under_test().back());
}

bool require_tool(const std::string& tool) {
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0) return true;
  if (std::getenv("CI")) {
    ADD_FAILURE() << tool << " must be installed under CI";
  } else {
    // GTEST_SKIP returns from the enclosing function without a value, which a bool function cannot
    // do, hence the lambda. It leaves only the lambda, so the caller must still return when it
    // gets false.
    [&] { GTEST_SKIP() << tool << " is not installed; this test is skipped"; }();
  }
  return false;
}

// Single quotes stop all shell expansion, but cannot contain a single quote. Each one therefore
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty text
// gives '', still one argument.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Program native_program() {
  return Program{shell_quote(XM2T_PROGRAM)};
}

Program report_program() {
  return Program{shell_quote(XM2T_REPORT_PROGRAM)};
}

Program prepare_program() {
  return Program{shell_quote(XM2T_PREPARE_PROGRAM)};
}

namespace {

// `native`, and the Windows program `windows_name` beside the Windows converter, run through wine,
// where the build names one.
std::vector<Program> with_windows_program([[maybe_unused]] Program native,
                                          [[maybe_unused]] const char* windows_name) {
  std::vector<Program> programs{std::move(native)};
#ifdef XM2T_WINDOWS_PROGRAM
  const std::filesystem::path converter = XM2T_WINDOWS_PROGRAM;
  const std::filesystem::path program = converter.parent_path() / windows_name;
  // wine's own notes would land on standard error, which every run expects empty.
  programs.push_back(Program{"env WINEDEBUG=-all wine " + shell_quote(program.string()), true});
#endif
  return programs;
}

}  // namespace

std::vector<Program> programs_under_test() {
  return with_windows_program(native_program(), "xm2tarvelin.exe");
}

std::vector<Program> report_programs_under_test() {
  return with_windows_program(report_program(), "xm2tarvelin-report.exe");
}

std::vector<Program> prepare_programs_under_test() {
  return with_windows_program(prepare_program(), "xm2tarvelin-prepare.exe");
}

// For a CRLF program "a\nb\n" becomes "a\r\nb\r\n". The text must not contain CRLF already, or its
// carriage returns would double.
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
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ignored);
}

std::string Scratch::command_in(const std::filesystem::path& dir,
                                const std::vector<std::string>& args, const Program& program) {
  // The program's command goes in unquoted because it can be several words, such as env, a
  // variable setting and wine. With &&, a failed cd keeps the program from running in the wrong
  // directory.
  std::string command = "cd " + shell_quote(dir.string()) + " && " + program.command;
  for (const std::string& arg : args) command += ' ' + shell_quote(arg);
  return command;
}

Scratch::Result Scratch::run(const std::vector<std::string>& args, const ProgramSetup& setup,
                             const Program& program) const {
  const std::string out = (root_ / "out").string();
  const std::string err = (root_ / "err").string();
  // shell_before comes ahead of the cd, so it must bring its own separator. The redirections added
  // below bind only to the program, the last command on the line.
  std::string command = setup.shell_before + command_in(work(), args, program);
  if (setup.close_standard_streams) {
    command += " <&- >&- 2>&-";
  } else {
    // Appended piece by piece: GCC 12 warns, wrongly, about a string added to a literal here.
    command += " >";
    // A redirection target from the setup is used as raw shell text, so it must already be quoted
    // where needed.
    command += setup.standard_output_to.empty() ? shell_quote(out) : setup.standard_output_to;
    command += " 2>";
    command += setup.standard_error_to.empty() ? shell_quote(err) : setup.standard_error_to;
  }
  const int status = std::system(command.c_str());
  // A status that is not a normal exit, including system() failing with -1, becomes -1, which no
  // real exit code can equal.
  return Result{read_file(out), read_file(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void expect_run(const CliCase& c, const Program& program) {
  namespace fs = std::filesystem;
  const auto text = [&](std::string_view lines) { return with_line_ends(lines, program); };
  Scratch scratch;
  c.prepare(scratch.work());
  const fs::path module_path = scratch.work() / "music.xm";
  // Read after prepare and before the run, so any change the program makes to its input shows up.
  const std::string module_before = read_file(module_path.string());
  const Scratch::Result result = scratch.run(c.args, c.setup, program);
  EXPECT_EQ(read_file(module_path.string()), module_before) << "music.xm was changed";
  EXPECT_EQ(result.out, text(c.out));
  EXPECT_EQ(result.err, text(c.err));
  EXPECT_EQ(result.exit_code, c.exit_code);
  const fs::path asm_path = scratch.work() / "music.asm";
  // A module as output is compared byte for byte, without line-end conversion. Otherwise, an
  // absent asm_text means that no output file may exist.
  if (c.output_is_module) {
    EXPECT_EQ(read_file(asm_path.string()), module_before);
  } else if (!c.asm_text) {
    EXPECT_FALSE(fs::exists(asm_path));
  } else {
    // ASSERT leaves the function here, so a missing file is not read as well.
    ASSERT_TRUE(fs::is_regular_file(asm_path));
    EXPECT_EQ(read_file(asm_path.string()), text(*c.asm_text));
  }
}

std::vector<CliCase> on_windows(std::vector<CliCase> cases) {
  if (programs_under_test().size() < 2) return {};
  return cases;
}

std::function<void(const std::filesystem::path&)> module_file(xmfixture::Bytes bytes) {
  // The bytes are captured by value because the returned function outlives this call's parameter.
  return [bytes](const std::filesystem::path& work) { write_module(work / "music.xm", bytes); };
}

std::function<void(const std::filesystem::path&)> module_over_old_output(xmfixture::Bytes bytes) {
  return [bytes](const std::filesystem::path& work) {
    write_module(work / "music.xm", bytes);
    write_file(work / "music.asm", "old text\n");
  };
}

pid_t start_program(const std::filesystem::path& dir, const std::filesystem::path& console,
                    const Program& program) {
  // exec makes the shell replace itself, so the returned pid belongs to the started command and
  // signals sent to it do not stop at a shell.
  const std::string command = "exec " + program.command;
  // The caller gets -1 if fork fails, and otherwise has to wait for the child.
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened before chdir, so a relative console path is resolved against the parent's directory.
    // Only standard output goes there; standard error stays inherited.
    const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    if (chdir(dir.c_str()) != 0 || out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace xm2t::testing
