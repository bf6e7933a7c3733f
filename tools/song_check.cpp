#include "song_check.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <optional>
#include <sstream>
#include <vector>

#include "memory_run.h"
#include "prepare/prepared_module.h"
#include "report/song_report.h"
#include "song_timeline.h"

namespace xmfixture {
namespace {

constexpr std::uint8_t kGlobalDuty = 0x20;
// The rows the model plays at most: enough for a pass of the walk's longest, twice over.
constexpr std::uint64_t kMostModelRows = std::uint64_t{1} << 22;

std::string without_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The text after `"key":` in `json`, from `from` on; empty where it has no such key.
std::string_view json_value(std::string_view json, std::string_view key, std::size_t from = 0) {
  std::string quoted = "\"";
  quoted.append(key).append("\":");
  const std::size_t at = json.find(quoted, from);
  if (at == std::string_view::npos) return {};
  std::string_view value = json.substr(at + quoted.size());
  return value.substr(0, value.find_first_of(",}"));
}

std::optional<double> json_number(std::string_view json, std::string_view key,
                                  std::size_t from = 0) {
  const std::string value(json_value(json, key, from));
  if (value.empty() || value == "null") return std::nullopt;
  return std::stod(value);
}

// The tracker's pass as the report's JSON tells it.
struct ReportedPass {
  bool as_the_tracker = false;  // the verdict
  std::string end;              // "loops", "stops" or "too long"
  std::uint64_t rows = 0;
  std::optional<double> seconds;
  unsigned order = 0;  // where it loops back to or stops
  unsigned row = 0;
};

std::optional<ReportedPass> reported_pass(std::span<const std::uint8_t> module,
                                          std::string& refusal) {
  xm2t::MemorySource source(module);
  xm2t::StringSink sink;
  xm2t::TextBuffer out(sink);
  const xm2t::Status status =
      xm2t::write_song_report(source, kGlobalDuty, xm2t::ReportForm::kJson, out);
  out.flush();
  if (!status.ok()) {
    refusal = status.line();
    return std::nullopt;
  }
  const std::string json = sink.take();
  ReportedPass pass;
  pass.as_the_tracker = json_value(json, "as_the_tracker") == "true";
  const std::string_view end = json_value(json, "tracker_end");  // a quoted string
  if (end.size() >= 2) pass.end = std::string(end.substr(1, end.size() - 2));
  pass.rows = static_cast<std::uint64_t>(json_number(json, "tracker_rows").value_or(0));
  pass.seconds = json_number(json, "tracker_seconds");
  const std::size_t place = json.find(pass.end == "stops" ? "\"stops_at\":" : "\"loops_to\":");
  pass.order = static_cast<unsigned>(json_number(json, "order", place).value_or(0));
  pass.row = static_cast<unsigned>(json_number(json, "row", place).value_or(0));
  return pass;
}

std::string pass_text(const std::string& end, std::uint64_t rows,
                      const std::optional<double>& seconds, unsigned order, unsigned row) {
  std::ostringstream text;
  text << rows << " rows in ";
  if (seconds) {
    text << std::fixed << std::setprecision(3) << *seconds << " s";
  } else {
    text << "no time";
  }
  text << ", " << (end == "stops" ? "stops at" : "loops back to") << " order entry " << order
       << ", row " << row;
  return text.str();
}

bool same_seconds(const std::optional<double>& reported, const std::optional<double>& model) {
  if (!reported || !model) return reported.has_value() == model.has_value();
  // The report gives thousandths.
  return std::abs(*reported - *model) <= 0.0005 + 1e-9 * *model;
}

// Where the player playing `module` prepared and converted parts from the tracker playing it as
// it is; "agrees" and over how long where it does not.
std::string prepared_differs(std::span<const std::uint8_t> module) {
  xm2t::MemorySource source(module);
  xm2t::ModulePreparer preparer(source, {});
  xm2t::VectorScratch scratch;
  const xm2t::Status status = preparer.prepare(&scratch);
  if (!status.ok()) return "prepare refuses it: " + without_line_end(status.line());
  xm2t::VectorSink prepared;
  if (!preparer.write(prepared)) return "prepare could not write it";
  const xm2t::MemoryRun run = xm2t::run_in_memory({std::to_string(kGlobalDuty)}, prepared.bytes());
  if (run.exit_status != xm2t::kExitSuccess) return "the prepared module does not convert";
  const xm2t::PrepareSummary& summary = preparer.summary();
  const bool again_from_start = loops_as_the_player(summary.warnings);
  const std::string difference = prepared_heard_apart(module, kGlobalDuty, run.asm_text,
                                                      summary.channel_order, again_from_start);
  if (!difference.empty()) return "the player parts from the tracker: " + difference;
  return std::string("agrees, tick by tick ") +
         (again_from_start ? "over two loops"
                           : "over one pass (prepare warns that the tracker stops or comes back "
                             "otherwise than the player)");
}

// `pass` told by the row it loops back to or stops at.
std::string model_pass_text(const ModelPass& pass, const std::vector<ModelRow>& rows) {
  const bool stops = pass.end == ModelPass::End::kStops;
  const ModelRow& place = rows.at(stops ? pass.rows - 1 : pass.loop_start);
  return pass_text(stops ? "stops" : "loops", pass.rows, pass.seconds, place.order, place.row);
}

// The rows the model plays of `module`, enough to find in them a pass of the report's `rows`.
std::optional<std::vector<ModelRow>> model_rows(std::span<const std::uint8_t> module,
                                                std::uint64_t rows) {
  return tracker_rows(module, std::min(4 * rows + 4096, kMostModelRows));
}

// The report's pass against the model's: what differs (empty where nothing does), and where the
// rows the tracker plays are timed alike only from later on, since the speed or the BPM it comes
// back with makes them sound otherwise than the first time, which the pass does not count
// (prepare warns of it).
struct PassCheck {
  std::string differs;
  std::string timed_later;
  std::string verdict;  // the verdict, and whether the player plays the module as it says
  bool verdict_holds = false;
};

// Whether the player playing `module` converted as it is plays what the tracker plays, over two
// loops of each, as the report's verdict `as_the_tracker` says.
void check_verdict(std::span<const std::uint8_t> module, bool as_the_tracker, PassCheck& check) {
  const std::string apart = heard_apart_as_it_is(module);
  check.verdict_holds = apart.empty() == as_the_tracker;
  check.verdict = std::string(as_the_tracker ? "\"as the tracker\"" : "\"otherwise\"") +
                  (check.verdict_holds ? " agrees" : " parts") +
                  (apart.empty() ? ": the player plays the module as it is as the tracker does"
                                 : ": the player parts from the tracker: " + apart);
}

PassCheck check_pass(std::span<const std::uint8_t> module) {
  PassCheck check;
  std::string refusal;
  const std::optional<ReportedPass> reported = reported_pass(module, refusal);
  if (!reported) {
    check.differs = "the report refuses it: " + without_line_end(refusal);
    return check;
  }
  check_verdict(module, reported->as_the_tracker, check);
  if (reported->end == "too long") {
    check.differs = "too long to follow";
    return check;
  }
  const std::optional<std::vector<ModelRow>> rows = model_rows(module, reported->rows);
  if (!rows) {
    check.differs = "the tracker model cannot read the module";
    return check;
  }
  const ModelPass model = shortest_pass(*rows, false);
  if (model.end == ModelPass::End::kUnknown) {
    check.differs = "the model finds no loop in " + std::to_string(rows->size()) + " rows";
    return check;
  }
  const std::string told =
      pass_text(reported->end, reported->rows, reported->seconds, reported->order, reported->row);
  const std::string found = model_pass_text(model, *rows);
  if (told != found || !same_seconds(reported->seconds, model.seconds)) {
    check.differs = "the report: " + told + "; the model: " + found;
  }
  const ModelPass timed = shortest_pass(*rows, true);
  if (timed.end != ModelPass::End::kUnknown && timed.rows != model.rows) {
    check.timed_later = model_pass_text(timed, *rows);
  }
  return check;
}

}  // namespace

std::string heard_apart_as_it_is(std::span<const std::uint8_t> module) {
  const xm2t::MemoryRun run = xm2t::run_in_memory({std::to_string(kGlobalDuty)}, module);
  if (run.exit_status != xm2t::kExitSuccess) return "the module does not convert";
  return prepared_heard_apart(module, kGlobalDuty, run.asm_text, {1, 2, 3, 4}, true);
}

std::string report_pass_differs(std::span<const std::uint8_t> module) {
  return check_pass(module).differs;
}

std::string check_song(std::string_view name, std::span<const std::uint8_t> module,
                       SongVerdict& verdict) {
  std::string text;
  const auto line = [&](std::string_view what) {
    text.append(name).append(": ").append(what).append("\n");
  };
  const PassCheck pass = check_pass(module);
  const bool pass_refused = pass.differs.starts_with("the report refuses") ||
                            pass.differs.starts_with("too long to follow");
  // The tracker model reads every pattern the order list names, the walk only those the pass
  // plays (a damaged one it takes as empty), so a module with such a pattern goes unchecked.
  if (!pass_refused && !tracker_timeline(module, kGlobalDuty)) {
    line("not checked: the tracker model cannot read a pattern of it that the pass passes over");
    verdict = SongVerdict::kUnchecked;
    return text;
  }
  const std::string prepared = prepared_differs(module);
  const bool refused = prepared.starts_with("prepare refuses");
  const bool pass_holds = pass.differs.empty() && pass.verdict_holds;
  verdict = !refused && pass_holds && prepared.starts_with("agrees") ? SongVerdict::kAgrees
            : refused && (pass_holds || pass_refused)                ? SongVerdict::kRefused
                                                                     : SongVerdict::kParts;
  std::string found = "the report's pass: ";
  found += pass.differs.empty() ? "agrees" : pass.differs;
  if (!pass.timed_later.empty()) {
    found +=
        " (the same rows timed alike only from the second time round: " + pass.timed_later + ")";
  }
  line(found);
  if (!pass.verdict.empty()) line("the verdict " + pass.verdict);
  line("prepared: " + prepared);
  return text;
}

}  // namespace xmfixture
