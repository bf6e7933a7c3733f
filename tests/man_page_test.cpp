// The manual page renders without warnings and lists every error message as the program prints it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "program_runs.h"
#include "util/errors.h"
#include "version.h"

namespace xm2t::testing {
namespace {

// Holds groff's two output streams apart, so that a test can ask for no warnings without looking
// at the text, or search the text alone.
struct Rendered {
  std::string text;
  std::string warnings;
};

// The manual pages, one for each program.
const std::vector<std::string> kPages = {"xm2tarvelin.1", "xm2tarvelin-report.1",
                                         "xm2tarvelin-prepare.1"};

std::string page_path(const std::string& page) {
  return std::string(XM2T_DOC_DIR) + "/" + page;
}

// Renders `page` as plain text on lines long enough that no message is wrapped.
Rendered render_man_page(const std::string& page) {
  Scratch scratch;
  const std::string out = (scratch.root() / "page.txt").string();
  const std::string err = (scratch.root() / "page.err").string();
  // The register LL sets the line length, and -ww turns on all of groff's warnings, which land in
  // the second file. The paths stand in single quotes for the shell, so they may hold spaces but
  // no single quote.
  const std::string command = "groff -t -man -Tascii -ww -rLL=250n '" + page_path(page) + "' >'" +
                              out + "' 2>'" + err + "'";
  // A failed run is recorded but does not stop here, so the caller still gets whatever groff wrote
  // before it failed.
  EXPECT_EQ(std::system(command.c_str()), 0);
  // Both files are read into strings while `scratch` still exists; the result does not depend on
  // its directory afterwards.
  return Rendered{read_file(out), read_file(err)};
}

// -Tascii overstrikes bold and underlined text; keep the plain characters.
std::string without_overstrike(const std::string& text) {
  // Bold N arrives as N, backspace, N and underlined N as underscore, backspace, N. Dropping the
  // character before each backspace leaves a single N in both cases.
  std::string plain;
  for (char c : text) {
    if (c == '\b') {
      // A backspace with nothing before it is skipped, since pop_back on an empty string is
      // undefined.
      if (!plain.empty()) plain.pop_back();
      continue;
    }
    plain += c;
  }
  return plain;
}

// Ties the manual to the code: `manual` with its samples filled in, plus a newline, must equal the
// line of `status`.
struct DocumentedError {
  Status status;       // what the program prints, for sample values
  std::string manual;  // how the page shows it, with placeholders
  // The first match is replaced, so a placeholder carries enough context to be found in the right
  // place: a bare P would hit the first letter of "Pattern", while " P " does not.
  std::vector<std::pair<std::string, std::string>> samples;  // placeholder, sample value
};

class ManPageTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ManPageTest, RendersWithoutWarnings) {
  if (!require_tool("groff")) return;
  EXPECT_EQ(render_man_page(GetParam()).warnings, "");
}

// mandoc reads a page more strictly than groff: no warning or error, style notes aside.
TEST_P(ManPageTest, PassesMandocLint) {
  if (!require_tool("mandoc")) return;
  Scratch scratch;
  const std::string report = (scratch.root() / "lint.txt").string();
  // The order of redirections matters: 2>&1 comes after the file, so both streams end up in the
  // report.
  const std::string command =
      "mandoc -Tlint -W warning '" + page_path(GetParam()) + "' >'" + report + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << read_file(report);
  EXPECT_EQ(read_file(report), "");
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPageTest, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<std::string>& page) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "xm2tarvelin-report.1" becomes "xm2tarvelin_report_1". Two
                           // pages must not become the same name this way.
                           std::string name;
                           for (char c : page.param) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

// Checks each message twice: its placeholder form must stand in the rendered page, and its
// filled-in form must be what the program prints. A new error is covered only once it has a row in
// the table.
TEST(ManPage, ListsEveryErrorAsTheProgramPrintsIt) {
  if (!require_tool("groff")) return;
  const std::string page = without_overstrike(render_man_page("xm2tarvelin.1").text);

  const DocumentedError documented[] = {
      {errors::invalid_duty_argument(), "Error: Invalid argument for global duty setting.", {}},
      {errors::cannot_open_module(), "Error: Could not open music.xm", {}},
      {errors::cannot_create_output(),
       "Error: Could not create music.asm - need to set write permission?",
       {}},
      {errors::obsolete_version(3),
       "Error: Obsolete XM version 1.0N, v1.04 required",
       {{"1.0N", "1.03"}}},
      {errors::wrong_channel_count(8), "Error: XM has N channels instead of 4", {{"N", "8"}}},
      {errors::song_length_exceeds_header(257, 276),
       "Error: XM song length L does not fit in header size S",
       {{" L ", " 257 "}, {" S", " 276"}}},
      {errors::unexpected_end(341),
       "Error: Unexpected end of music.xm at offset N",
       {{"offset N", "offset 341"}}},
      {errors::cannot_read_module(7),
       "Error: Could not read music.xm at offset N",
       {{"offset N", "offset 7"}}},
      {errors::corrupt_pattern_data(5), "Error: Pattern P data is corrupt", {{" P ", " 5 "}}},
      {errors::invalid_note(98, 1, 2, 3),
       "Error: Invalid note N in pattern P, row R, channel C",
       {{"note N", "note 98"},
        {"pattern P", "pattern 1"},
        {"row R", "row 2"},
        {"channel C", "channel 3"}}},
      {errors::cannot_write_output(), "Error: Could not write music.asm", {}},
      {errors::output_is_module(), "Error: music.asm is the same file as music.xm", {}},
      {errors::output_is_standard_output(),
       "Error: music.asm is the same file as standard output",
       {}},
      {errors::output_is_standard_error(),
       "Error: music.asm is the same file as standard error",
       {}},
      {errors::module_is_standard_output(),
       "Error: music.xm is the same file as standard output",
       {}},
      {errors::module_is_standard_error(),
       "Error: music.xm is the same file as standard error",
       {}},
      {Status::fault(std::string(errors::out_of_memory_line())),
       "Error: Not enough memory to convert music.xm",
       {}},
      {Status::fault(std::string(errors::internal_fault_line())),
       "Error: The conversion of music.xm failed unexpectedly",
       {}},
  };
  for (const DocumentedError& error : documented) {
    EXPECT_NE(page.find(error.manual), std::string::npos) << "not in the page: " << error.manual;
    std::string printed = error.manual;
    for (const auto& [placeholder, value] : error.samples) {
      // A placeholder that is missing from the text makes replace throw std::out_of_range, which
      // fails the test. For the song length, " L " becomes " 257 " and then " S" becomes " 276".
      printed.replace(printed.find(placeholder), placeholder.size(), value);
    }
    EXPECT_EQ(printed + "\n", error.status.line());
  }
}

// The pages carry the version the programs report, which the project sets in one place.
TEST_P(ManPageTest, NamesTheProjectVersion) {
  // Looks at the page source, not the rendering, for the exact end of the title line; the newline
  // in the search text means that nothing may follow "User Commands".
  const std::string source = read_file(page_path(GetParam()));
  const std::string title_end =
      " \"xm2tarvelin " + std::string(kVersion) + "\" \"User Commands\"\n";
  EXPECT_NE(source.find(title_end), std::string::npos) << GetParam();
}

}  // namespace
}  // namespace xm2t::testing
