// libFuzzer target: any command line and any module bytes must give a run that keeps the
// program's contract, the same way twice.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "memory_run.h"
#include "module/xm_layout.h"
#include "prepare/prepared_module.h"
#include "report/song_report.h"
#include "report_agreement.h"
#include "song_check.h"
#include "song_timeline.h"
#include "tracker_trace.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "contract broken: %s\n", what);
  std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A complete text starts with the sequence block, gives every label the sequence names exactly
// one block, and ends every block with the end word.
void check_complete_asm(const std::string& text) {
  constexpr std::string_view kHead = "\n;sequence\nloop\n";
  require(starts_with(text, kHead), "asm starts with the sequence block");
  std::istringstream lines(text.substr(kHead.size()));
  std::multiset<std::string> named;
  std::string line;
  while (std::getline(lines, line) && line != "\tdw 0") {
    require(starts_with(line, "\tdw ptn"), "sequence line names a pattern");
    named.insert(line.substr(4));
  }
  require(line == "\tdw 0", "sequence ends with a zero word");
  require(std::getline(lines, line) && line.empty(), "empty line after the sequence");
  require(std::getline(lines, line) && line == ";pattern data", "pattern data comment");

  std::set<std::string> blocks;
  bool in_block = false;
  while (std::getline(lines, line)) {
    if (!in_block) {
      require(starts_with(line, "ptn"), "block starts with its label");
      require(named.count(line) > 0, "block belongs to a named pattern");
      require(blocks.insert(line).second, "one block per pattern");
      in_block = true;
    } else if (line == "\tdw #0000") {
      require(std::getline(lines, line) && line.empty(), "empty line after the end word");
      in_block = false;
    } else {
      require(starts_with(line, "\tdw #") || starts_with(line, "\tdb #"), "data line");
    }
  }
  require(!in_block, "last block ends with the end word");
  for (const std::string& label : named) require(blocks.count(label) == 1, "named label defined");
}

// The bytes an assembler stores for `text`: two for each item of a "dw" line, one for each item
// of a "db" line.
std::uint64_t assembled_bytes(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::uint64_t bytes = 0;
  while (std::getline(lines, line)) {
    const bool words = starts_with(line, "\tdw ");
    if (!words && !starts_with(line, "\tdb ")) continue;
    std::uint64_t items = 1;
    for (const char c : line) items += c == ',';
    bytes += items * (words ? 2 : 1);
  }
  return bytes;
}

void check_failure_console(const std::string& console) {
  require(!console.empty() && console.back() == '\n', "console ends with a line end");
  const std::size_t last = console.rfind('\n', console.size() - 2);
  const std::string_view last_line = std::string_view(console).substr(last + 1);
  require(starts_with(last_line, "Error: "), "last line is the error");
  require(console.find("Error: ") == last + 1, "exactly one error line");
}

// The report on `module` in `form`, which must be made.
std::string report_in(std::span<const std::uint8_t> module, xm2t::ReportForm form) {
  xm2t::MemorySource source(module);
  xm2t::StringSink sink;
  xm2t::TextBuffer out(sink);
  require(xm2t::write_song_report(source, 0x20, form, out).ok(), "a module that converts reports");
  out.flush();
  return sink.take();
}

// What preparing did counts rows of the pass: none more than the pass plays (a count that wraps
// below 0 is some 1.8e19), and the stored rows it left out no more than its visits' patterns hold.
void check_summary_counts(const xm2t::PrepareSummary& summary) {
  const std::uint64_t rows = summary.tracker_rows;
  require(summary.loop_rows <= rows, "loops unrolled within the pass");
  require(summary.delayed_rows <= rows, "delayed rows within the pass");
  require(summary.rows_split <= rows, "rows split within the pass");
  // A row of a tempo above 255 may make several patterns; each begins an order entry.
  require(summary.patterns_split < summary.orders_after, "patterns split within the song");
  // A visit plays a row at least, but the last one a speed 0 may stop at once; its pattern stores
  // at most 65535 rows, whatever a tracker loads.
  constexpr std::uint64_t kMostStoredRows = 65535;
  require(summary.rows_cut + summary.rows_stopped <= (rows + 1) * kMostStoredRows,
          "rows left out within the entries played");
  require(summary.orders_unreached <= summary.orders_before, "entries unreached within the list");
  // Patterns entered in several states are patterns of the order list (a song length of 0 plays
  // its first entry), each now at least two; but the states of several may make the same patterns
  // (unstored ones, say, all empty rows).
  require(summary.patterns_by_state <= std::max<std::uint32_t>(summary.orders_before, 1) &&
              (summary.patterns_by_state == 0 || summary.patterns_after >= 2),
          "patterns by state within the song");
}

// A module that prepares converts, and the player looping the prepared one plays as the tracker
// plays the original on, tick by tick: over two loops of each where prepare does not warn that the
// tracker stops or comes back otherwise than the player, else over the pass.
void check_prepared(std::span<const std::uint8_t> module, const std::string& original_asm) {
  xm2t::MemorySource source(module);
  xm2t::ModulePreparer preparer(source, {});
  xm2t::VectorScratch scratch;
  xm2t::VectorSink whole;
  if (!preparer.prepare(&scratch).ok()) {
    require(!preparer.write(whole) && whole.bytes().empty(), "nothing written after a fault");
    return;
  }
  require(preparer.write(whole), "the prepared module is written");
  xm2t::ModulePreparer again(source, {});
  xm2t::VectorSink followed_again;
  require(again.prepare().ok() && again.write(followed_again) &&
              followed_again.bytes() == whole.bytes(),
          "the patterns kept and the song followed again write the same module");
  const xm2t::PrepareSummary& summary = preparer.summary();
  check_summary_counts(summary);
  require(summary.bytes_before == assembled_bytes(original_asm),
          "prepare's bytes before are what the original's music.asm assembles to");
  constexpr std::uint8_t kGlobalDuty = 17;
  const xm2t::MemoryRun run = xm2t::run_in_memory({std::to_string(kGlobalDuty)}, whole.bytes());
  require(run.exit_status == xm2t::kExitSuccess, "the prepared module converts");
  require(summary.bytes_after == assembled_bytes(run.asm_text),
          "prepare's bytes after are what the prepared module's music.asm assembles to");
  // The tracker model reads only what it plays; a pattern the converter never read may be
  // damaged, which the pass takes as empty and the model does not take at all.
  if (!xmfixture::tracker_timeline(module, kGlobalDuty)) return;
  const std::string difference =
      xmfixture::prepared_heard_apart(module, kGlobalDuty, run.asm_text, summary.channel_order,
                                      xmfixture::loops_as_the_player(summary.warnings));
  if (!difference.empty()) std::fprintf(stderr, "%s\n", difference.c_str());
  require(difference.empty(), "the player plays the prepared module as the tracker the original");
}

// A module the converter refuses, prepare refuses too, though its pass reads the patterns before
// the converter's walk does: with the converter's own line, where the file is an XM module that
// reaches its version (prepare names a file that is none as such).
void check_prepare_refuses(std::span<const std::uint8_t> module) {
  const xm2t::MemoryRun run = xm2t::run_in_memory({"17"}, module);
  if (run.exit_status == xm2t::kExitSuccess) return;
  xm2t::MemorySource source(module);
  xm2t::ModulePreparer preparer(source, {});
  xm2t::VectorScratch scratch;
  const xm2t::Status status = preparer.prepare(&scratch);
  require(!status.ok(), "prepare refuses what the converter refuses");
  const std::string_view text(reinterpret_cast<const char*>(module.data()), module.size());
  if (starts_with(text, xm2t::xm::kSignature) && module.size() > xm2t::xm::kVersionOffset) {
    require(run.console.find(status.line()) != std::string::npos,
            "prepare's fault is the converter's");
  }
}

// A verdict that the player plays the song as the tracker does holds: the player looping the
// module converted as it is plays what the tracker plays on, tick by tick over two loops.
void check_verdict(std::span<const std::uint8_t> module, const std::string& json) {
  if (json.find("\"as_the_tracker\":true") == std::string::npos) return;
  if (!xmfixture::tracker_timeline(module, 0x20)) return;
  const std::string difference = xmfixture::heard_apart_as_it_is(module);
  if (!difference.empty()) std::fprintf(stderr, "%s\n", difference.c_str());
  require(difference.empty(), "a song told to play as the tracker plays as the tracker");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const xm2t::fuzz::FuzzInput input = xm2t::fuzz::split_input({data, size});
  const xm2t::MemoryRun run = xm2t::run_in_memory(input.args, input.module);
  if (run.exit_status == xm2t::kExitSuccess) {
    require(run.console.ends_with("Success!\n"), "success ends with Success!");
    check_complete_asm(run.asm_text);
    // The report reads whatever the converter accepts, in both its forms alike.
    const std::string report = report_in(input.module, xm2t::ReportForm::kText);
    const std::string size_line =
        "music.asm assembles to " + std::to_string(assembled_bytes(run.asm_text)) + " bytes";
    require(report.find(size_line) != std::string::npos,
            "the report's size is what the converter's text assembles to");
    const std::string json = report_in(input.module, xm2t::ReportForm::kJson);
    const std::string disagreement = xmfixture::report_forms_disagree(report, json);
    if (!disagreement.empty()) std::fprintf(stderr, "%s\n", disagreement.c_str());
    require(disagreement.empty(), "the report's text and JSON tell the same figures");
    check_verdict(input.module, json);
    require(xmfixture::tracker_trace(input.module, true) ==
                xmfixture::tracker_trace(input.module, false),
            "the tracker's walk is the same with straight plays as row by row");
    check_prepared(input.module, run.asm_text);
  } else {
    check_prepare_refuses(input.module);
    require(run.exit_status == xm2t::kExitFailure, "exit status is 0 or -1");
    check_failure_console(run.console);
    require(run.asm_text.empty(), "no asm text after a failure");
  }
  const xm2t::MemoryRun again = xm2t::run_in_memory(input.args, input.module);
  require(again.exit_status == run.exit_status && again.console == run.console &&
              again.asm_text == run.asm_text,
          "the same input gives the same result");
  return 0;
}
