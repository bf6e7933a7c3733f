/*
 * Writes a finished Report to the caller's buffer as one JSON object followed by a line end.
 * write_json opens the outer object and hands the same JsonWriter to one helper per section, so
 * each helper must close exactly what it opens or the sections after it nest wrongly. Most values
 * are copied from the tally, the findings and the channel choice, while partings, unused patterns
 * and the byte parts of a pattern are worked out during writing. A failed run gets a separate,
 * smaller object with the same version key.
 */
#include "report/report_json.h"

#include <cstdint>
#include <string>
#include <vector>

#include "output/player_costs.h"
#include "report/song_report.h"
#include "util/json_writer.h"

namespace xm2t {

namespace {

void write_json_song(JsonWriter& json, const Report& report) {
  const Song& song = report.song;
  json.key("song").open('{');
  json.key("length").number(song.header.song_length);
  json.key("patterns_stored").number(song.header.pattern_count);
  json.key("patterns_used").number(report.tally.patterns.size());
  json.key("patterns_unused").numbers(unused_patterns(song));
  json.key("tempo").number(song.header.tempo);
  json.key("bpm");
  // The key is already written, so a value has to follow on both branches; null stands for a
  // module without this field.
  report.fields.bpm ? json.number(*report.fields.bpm) : json.null();
  json.key("instruments").number(report.fields.instruments);
  json.key("restart").number(report.fields.restart);
  json.key("orders").numbers(song.orders.entries());
  json.close('}');
}

// Where each kind of the pass's differences comes first, for a picture to mark.
void write_json_marks(JsonWriter& json, const TrackerFindings& findings) {
  const std::pair<const char*, const PassFinding*> kinds[] = {
      {"note held in", &findings.cut_notes},
      {"speed reset", &findings.reset_speeds},
      {"volume silences", &findings.silenced_notes},
      {"volume brings back", &findings.revived_notes},
      {"note 0", &findings.zero_notes}};
  json.key("marks").open('[');
  for (const auto& [kind, finding] : kinds) {
    // A kind that did not occur has no first place to give, so it is left out and the array may be
    // empty.
    if (finding->count == 0) continue;
    json.open('{').key("kind").string(kind).key("count").number(finding->count);
    json.key("order").number(finding->first.order).key("row").number(finding->first.row);
    json.key("channel").number(finding->first.channel).close('}');
  }
  json.close(']');
}

void write_json_loop(JsonWriter& json, const Report& report) {
  const TrackerPass& tracker = report.loop.tracker;
  json.key("one_loop").open('{');
  json.key("tracker_end")
      .string(tracker.end == TrackerPass::End::kLoops   ? "loops"
              : tracker.end == TrackerPass::End::kStops ? "stops"
                                                        : "too long");
  json.key("tracker_rows").number(tracker.rows);
  json.key("tracker_seconds");
  tracker.seconds ? json.real(*tracker.seconds) : json.null();
  json.key("tracker_visits").number(tracker.visits);
  json.key("loops_to");
  if (tracker.end == TrackerPass::End::kLoops) {
    json.open('{').key("order").number(tracker.loop_order).key("row").number(tracker.loop_row);
    json.close('}');
  } else {
    json.null();
  }
  json.key("stops_at");
  if (tracker.end == TrackerPass::End::kStops) {
    json.open('{').key("order").number(tracker.stop_order);
    json.key("pattern").number(tracker.stop_pattern).key("row").number(tracker.stop_row);
    json.close('}');
  } else {
    json.null();
  }
  json.key("player_rows").number(report.loop.player_rows);
  json.close('}');
  const std::vector<PathStep>& path = report.loop.findings.path;
  json.key("tracker_path").open('{').key("steps").open('[');
  for (const PathStep& step : path) {
    json.open('{').key("order").number(step.order).key("from_row").number(step.first_row);
    json.key("to_row").number(step.last_row).close('}');
  }
  // The kept path can be shorter than the tracker's visits: 500 steps of 800 visits give false,
  // and the last step is then not where the tracker ended.
  json.close(']').key("complete").boolean(path.size() == tracker.visits);
  json.key("partings").open('[');
  // A null tracker here means that it stops. With four orders of 64 rows, a last step ending at
  // order 3, row 63 sends the player to order 0, row 0; a tracker looping to order 2, row 0 makes
  // that a parting.
  for_each_parting(report.song, report.loop, [&](const Parting& parting) {
    json.open('{').key("order").number(parting.order).key("after_row").number(parting.after_row);
    json.key("tracker");
    if (parting.tracker) {
      json.open('{').key("order").number(parting.tracker->order);
      json.key("row").number(parting.tracker->row).close('}');
    } else {
      json.null();
    }
    json.key("player").open('{').key("order").number(parting.player.order);
    json.key("row").number(parting.player.row).close('}').close('}');
  });
  json.close(']');
  write_json_marks(json, report.loop.findings);
  json.close('}');
}

void write_json_order(JsonWriter& json, std::string_view name, const ChannelChoice& choice,
                      std::size_t k, bool with_changes) {
  // k indexes both channel_orders() and choice.bytes, so the two must list the orders in the same
  // sequence.
  json.key(name).open('{').key("order").numbers(channel_orders()[k]);
  json.key("saves").number(choice.total - choice.bytes[k]);
  if (with_changes) {
    json.key("duties_changed").number(choice.duties_changed);
    json.key("speeds_changed").number(choice.speeds_changed);
  }
  json.close('}');
}

void write_json_size(JsonWriter& json, const Report& report) {
  const ChannelChoice& choice = report.channels;
  json.key("size").open('{');
  json.key("bytes").number(report.sequence_bytes + choice.total);
  json.key("sequence").number(report.sequence_bytes);
  json.key("patterns").number(choice.total);
  json.key("parts").open('{').key("channels").numbers(choice.costs);
  json.key("row_words").number(choice.row_words).key("first_rows").number(choice.first_rows);
  json.key("duty_bytes").number(choice.duty_bytes).key("end_words").number(choice.end_words);
  json.close('}');
  // Index 0 is the order the pattern parts below are counted in, so a best_keeping of 0 leaves
  // nothing to suggest and gives null.
  if (choice.any_change() && choice.best_keeping != 0) {
    write_json_order(json, "channel_order", choice, choice.best_keeping, false);
  } else {
    json.key("channel_order").null();
  }
  // Compares sizes, not indexes: two different orders of 900 bytes each give null, while 880
  // against 900 is written, with the counts of duties and speeds it changes.
  if (choice.any_change() && choice.bytes[choice.best] != choice.bytes[choice.best_keeping]) {
    write_json_order(json, "cheaper_channel_order", choice, choice.best, true);
  } else {
    json.key("cheaper_channel_order").null();
  }
  json.close('}');
}

void write_json_patterns(JsonWriter& json, const std::vector<PatternFacts>& patterns) {
  json.key("patterns").open('[');
  for (const PatternFacts& facts : patterns) {
    json.open('{').key("number").number(facts.number).key("rows").number(facts.rows);
    // A pattern with zero rows keeps 0 under "rows", but the tracker's count for it is
    // kUnstoredPatternRows.
    json.key("tracker_rows")
        .number(facts.rows == 0 ? xm::kUnstoredPatternRows : std::uint64_t{facts.rows});
    json.key("stored").boolean(facts.stored).key("duty");
    facts.duty ? json.number(*facts.duty) : json.null();
    json.key("duty_from");
    if (facts.duty_source) {
      json.open('{').key("channel").number(facts.duty_source->channel).key("column");
      json.string(facts.duty_source->column == EntryFields::kVolume ? "volume" : "instrument");
      json.close('}');
    } else {
      json.null();
    }
    json.key("bytes").number(facts.bytes).key("speeds").open('[');
    // The index is the speed itself, so flags set at 3 and 6 come out as [3,6], in rising order.
    for (std::size_t speed = 0; speed < facts.speeds.size(); ++speed) {
      if (facts.speeds[speed]) json.number(speed);
    }
    json.close(']');
    // Becomes 1 or 0 as a factor: a pattern without a duty counts nothing for the first row or the
    // duty byte.
    const std::uint64_t with_rows = facts.duty.has_value();
    json.key("parts").open('{').key("channels");
    json.numbers(value_bytes_by_channel(facts.change_masks, channel_orders()[0]));
    json.key("row_words").number(facts.rows * kRowWordBytes);
    // row_words already counts a word for the first row, so only the extra bytes are added here.
    json.key("first_row").number(with_rows * (kFirstRowBytes - kRowWordBytes));
    json.key("duty_byte").number(with_rows * kDutyBytes).key("end_word").number(kEndWordBytes);
    json.close('}').close('}');
  }
  json.close(']');
}

}  // namespace

void write_json(TextBuffer& out, const Report& report) {
  JsonWriter json(out);
  json.open('{').key("version").number(kReportJsonVersion);
  // Only the differences decide the verdict; lines under "not_played" leave it true.
  json.key("verdict").open('{').key("as_the_tracker").boolean(report.differences.empty());
  json.key("ways").number(report.differences.size()).close('}');
  write_json_song(json, report);
  write_json_loop(json, report);
  write_json_size(json, report);
  write_json_patterns(json, report.tally.patterns);
  json.key("not_played").strings(report.not_played);
  json.key("played_differently").strings(report.differences);
  json.close('}');
  out << '\n';
}

// {"version":1,"error":"Error: ...","xm_module":true}, the error line without its line end.
void write_json_error(TextBuffer& out, std::string_view line, std::optional<bool> xm_module) {
  // Takes off a single line end, which would otherwise become part of the JSON string.
  if (line.ends_with('\n')) line.remove_suffix(1);
  JsonWriter json(out);
  json.open('{').key("version").number(kReportJsonVersion).key("error").string(line);
  // Without a value the key is left out, not written as null.
  if (xm_module) json.key("xm_module").boolean(*xm_module);
  json.close('}');
  out << '\n';
}

}  // namespace xm2t
