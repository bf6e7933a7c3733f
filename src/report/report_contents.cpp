/*
 * Turns what the tally and the tracker's walk found into the sentences of the report's two lists,
 * and works out the few sums those sentences need. Three functions build whole lists:
 * not_played_lines and played_differently word findings that are already counted, while
 * unreached_lines also decodes patterns again through the module reader to price single rows. Its
 * result has to exist before played_differently runs, which splices it in as a parameter. The
 * write_ helpers append to a vector passed by reference, so the order of the calls is the order of
 * the lines. Nothing is printed here and no state is kept between calls.
 */
#include "report/report_contents.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/pattern_writer.h"
#include "output/sequence_writer.h"
#include "report/tracker_terms.h"
#include "util/words.h"

namespace xm2t {

std::string place_text(const Place& place) {
  return std::string("pattern ") + std::to_string(place.pattern) + std::string(", row ") +
         std::to_string(place.row) + std::string(", channel ") + std::to_string(place.channel);
}

// As music.asm writes numbers: "#" and lowercase hexadecimal.
std::string hex_number(std::uint32_t value) {
  // One '#' and at most eight digits for 32 bits fit in the 12 characters, so the conversion
  // cannot run out of room and its error code needs no check. No terminator is relied on: the
  // length comes from the end pointer. 31 gives "#1f", 0 gives "#0".
  std::array<char, 12> text{'#'};
  char* end = std::to_chars(text.data() + 1, text.data() + text.size(), value, 16).ptr;
  return std::string(text.data(), static_cast<std::size_t>(end - text.data()));
}

// "1 entry" or "2 entries".
// "3, 5-9, 12".
std::string ranges_text(const std::vector<std::uint32_t>& numbers) {
  std::string text;
  // Each turn takes one run, from i to j. Only a number exactly one above its neighbour extends a
  // run, so the input should be ascending: 3, 5, 6, 7, 8, 9, 12 gives "3, 5-9, 12", while a
  // repeated 5, 5 stays "5, 5". Two neighbours already make a range, "5-6". An empty list gives an
  // empty text.
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (j > i) {
      text += '-';
      text += std::to_string(numbers[j]);
    }
    i = j + 1;
  }
  return text;
}

// "0:07.7".
std::string time_text(double seconds) {
  // Rounding to whole tenths comes before the split into minutes and seconds, so a carry reaches
  // the minutes: 59.96 becomes 600 tenths and prints "1:00.0", not "0:60.0". The seconds must not
  // be negative, since the result is unsigned. Minutes have no upper limit; an hour prints as
  // "60:00.0".
  const auto tenths = static_cast<std::uint64_t>(seconds * 10 + 0.5);
  const std::uint64_t in_minute = tenths / 10 % 60;
  return std::to_string(tenths / 600) + (in_minute < 10 ? ":0" : ":") + std::to_string(in_minute) +
         '.' + std::to_string(tenths % 10);
}

// Looks up the played rows of each order entry by pattern number, so a pattern counts as often as
// the order list names it: with 64 rows played and three entries it adds 192. A number that has no
// facts in the tally adds 0.
std::uint64_t player_rows(const Song& song, const SongTally& tally) {
  std::array<std::uint32_t, xm::kOrderablePatterns> rows{};
  for (const PatternFacts& facts : tally.patterns) rows[facts.number] = facts.rows_played();
  std::uint64_t total = 0;
  for (const std::uint8_t pattern : song.orders.entries()) total += rows[pattern];
  return total;
}

std::vector<std::uint32_t> unused_patterns(const Song& song) {
  std::vector<std::uint32_t> unused;
  // Counting upwards leaves the result ascending, the order in which ranges_text can join
  // neighbours.
  for (std::uint32_t number = 0; number < song.header.pattern_count; ++number) {
    if (!song.orders.pattern_in_use(number)) unused.push_back(number);
  }
  return unused;
}

namespace {

// Calls `visit` for each effect found, in the order of their tracker letters, E by its command.
template <typename Visit>
void for_each_effect(const std::array<Tally, 256>& effects, const std::array<Tally, 16>& extended,
                     Visit visit) {
  for (std::size_t type = 0; type < effects.size(); ++type) {
    // The extended effect is split by its command here, from the second table. Its own slot in
    // `effects` is never read, so a count kept only there would not reach `visit`.
    if (type == xm::kExtendedEffect) {
      for (std::size_t sub = 0; sub < extended.size(); ++sub) {
        if (extended[sub].count == 0) continue;
        visit(EffectKey{xm::kExtendedEffect, static_cast<std::uint8_t>(sub)}, extended[sub]);
      }
    } else if (effects[type].count > 0) {
      visit(EffectKey{static_cast<std::uint8_t>(type), 0}, effects[type]);
    }
  }
}

// A finding's line: what, how often and where first, and what follows.
std::string tally_line(const std::string& what, const Tally& tally, std::string_view unit,
                       std::string_view units, std::string_view after = "") {
  // Meant for a tally with a count above 0, because `first` is printed without a test; the callers
  // check the count beforehand. `after` is joined on directly, so it must bring its own leading
  // colon or space.
  return what + ": " + count_text(tally.count, unit, units) + ", first at " +
         place_text(tally.first) + std::string(after);
}

}  // namespace

namespace {

// The duty byte the converter passes over: a note on the player's data, which the tracker never
// reads as a duty.
void write_replaced_duty(std::vector<std::string>& lines,
                         const std::vector<PatternFacts>& patterns) {
  // Points into `patterns` rather than copying the facts, so it is valid only as long as that
  // vector is left alone, which holds for this whole function.
  const PatternFacts* first = nullptr;
  std::uint64_t count = 0;
  for (const PatternFacts& facts : patterns) {
    if (!facts.replaced_duty) continue;
    // The old count is compared before it goes up, so only the first pattern found sets the
    // pointer.
    if (count++ == 0) first = &facts;
  }
  if (count == 0) return;
  // Both dereferences rely on the return above: a count above 0 means that `first` was set, and
  // only to facts whose replaced_duty holds a value.
  const ReplacedDuty& replaced = *first->replaced_duty;
  lines.push_back(
      "first-row duty replaced by a later channel: " + count_text(count, "pattern", "patterns") +
      ", first at pattern " + std::to_string(first->number) + ", row 0: channel " +
      std::to_string(replaced.channel) + std::string(" ") + hex_number(replaced.value) +
      std::string(", then channel ") + std::to_string(replaced.by_channel) + " " +
      hex_number(replaced.by_value));
}

}  // namespace

std::vector<std::string> not_played_lines(const SongTally& song_tally) {
  const Findings& findings = song_tally.findings;
  std::vector<std::string> lines;
  // Drops findings that never occurred, so the calls below can name every kind without testing it,
  // and a song with none of them gives an empty list.
  const auto line = [&](const std::string& what, const Tally& tally) {
    if (tally.count > 0) lines.push_back(tally_line(what, tally, "entry", "entries"));
  };
  line("instrument column (the player has one sound)", findings.instruments);
  // Starts at 1, so the tally at index 0 never gets a line. The index is cast straight to
  // VolumeKind, which ties the order of this array to the values of that enumeration.
  for (std::size_t kind = 1; kind < findings.volume_kinds.size(); ++kind) {
    line(std::string("volume column, ") + volume_kind_name(static_cast<VolumeKind>(kind)),
         findings.volume_kinds[kind]);
  }
  for_each_effect(findings.effects, findings.extended_effects,
                  [&](const EffectKey& key, const Tally& tally) {
                    line(std::string("effect ") + effect_text(key), tally);
                  });
  line("effect F #20 and up (BPM)", findings.bpm_effects);
  // Written out instead of going through `line`, because the unit is patterns, not entries, and
  // the first value is added in two forms: as a volume command and as the hexadecimal byte.
  if (const Tally& duties = findings.volume_as_duty; duties.count > 0) {
    lines.push_back(tally_line("volume column taken as the duty", duties, "pattern", "patterns",
                               std::string(" (") + volume_command(duties.first_value) + ", " +
                                   hex_number(duties.first_value) + ")"));
  }
  write_replaced_duty(lines, song_tally.patterns);
  return lines;
}

namespace {

// Gathers two separate things in one pass over the patterns: those that a speed 0 ends early, and
// the rows where a speed 0 stands beside a change. Each gets a detailed line when it occurs once
// and a summary with totals when it occurs more often.
void write_speed_zero(std::vector<std::string>& lines, const std::vector<PatternFacts>& patterns) {
  const PatternFacts* first_end = nullptr;
  std::uint64_t ended = 0;
  std::uint64_t lost_rows = 0;
  Tally zero;
  std::uint64_t zero_patterns = 0;
  for (const PatternFacts& facts : patterns) {
    if (facts.ending_row) {
      if (ended++ == 0) first_end = &facts;
      // The ending row counts as lost too. A pattern of 64 rows that ends at row 16 loses 64 - 16
      // = 48 rows, 16 to 63, which matches the range worded below. The subtraction is unsigned, so
      // the ending row must lie within the pattern.
      lost_rows += facts.rows - *facts.ending_row;
    }
    if (facts.speed_zero.count > 0) {
      ++zero_patterns;
      // Has to come before the addition: the total is still 0 only until the first pattern with
      // such a row has been added.
      if (zero.count == 0) zero.first = facts.speed_zero.first;
      zero.count += facts.speed_zero.count;
    }
  }
  // With a single ended pattern, `first_end` is that pattern, so its exact rows can be named. If
  // the ending row is also the last one, as row 63 of 64, the wording changes to one row.
  if (ended == 1) {
    const std::uint32_t from = *first_end->ending_row;
    const std::uint32_t last = first_end->rows - 1;
    lines.push_back(std::string("pattern ") + std::to_string(first_end->number) + ", row " +
                    std::to_string(from) +
                    ": speed 0 on a row that changes nothing ends the pattern; " +
                    (from == last ? std::string("row ") + std::to_string(from) + " is never played"
                                  : std::string("rows ") + std::to_string(from) + " to " +
                                        std::to_string(last) + " are never played"));
  } else if (ended > 1) {
    lines.push_back(std::string("speed 0 on a row that changes nothing ends ") +
                    std::to_string(ended) + std::string(" patterns early, first at pattern ") +
                    std::to_string(first_end->number) + std::string(", row ") +
                    std::to_string(*first_end->ending_row) + "; " + std::to_string(lost_rows) +
                    " rows are never played");
  }
  if (zero.count == 1) {
    lines.push_back(std::string("pattern ") + std::to_string(zero.first.pattern) + ", row " +
                    std::to_string(zero.first.row) + ": speed 0 on a row that changes something");
  } else if (zero.count > 1) {
    lines.push_back("speed 0 on a row that changes something: " + std::to_string(zero.count) +
                    " rows in " + count_text(zero_patterns, "pattern", "patterns") +
                    ", first at pattern " + std::to_string(zero.first.pattern) + ", row " +
                    std::to_string(zero.first.row));
  }
}

// "order entry 3 (pattern 5)".
std::string entry_text(const PassPlace& place) {
  return "order entry " + std::to_string(place.order) + " (pattern " +
         std::to_string(place.pattern) + ")";
}

// How the tracker's pass ends and where it loops back to, beside the player's loop.
void write_pass_ends(std::vector<std::string>& lines, const OneLoop& loop) {
  const TrackerPass& tracker = loop.tracker;
  const std::uint64_t player = loop.player_rows;
  // Only a pass that loops goes past the switch. The other two ends have no place to loop back to,
  // so they write their one line and return before loop_order and loop_row are read.
  switch (tracker.end) {
    case TrackerPass::End::kTooLong:
      lines.push_back("the tracker's song does not come back to a row within " +
                      std::to_string(kMaxTrackerRows) + " rows; the player plays " +
                      std::to_string(player) + " rows a loop");
      return;
    case TrackerPass::End::kStops:
      lines.push_back(
          "the tracker stops at order entry " + std::to_string(tracker.stop_order) + ", pattern " +
          std::to_string(tracker.stop_pattern) + ", row " + std::to_string(tracker.stop_row) +
          " (speed 0) after " + count_text(tracker.rows, "row", "rows") +
          "; the player never stops, it loops after " + count_text(player, "row", "rows"));
      return;
    case TrackerPass::End::kLoops:
      break;
  }
  // Equal lengths get no line here, yet the loop may still return to a different place, which the
  // code below tests on its own.
  if (tracker.rows != player) {
    lines.push_back(std::string("the tracker plays ") + std::to_string(tracker.rows) +
                    " rows a loop, the player " + std::to_string(player));
  }
  // Coming back to row 0 of order entry 0 is what the player does as well, so there is nothing to
  // tell.
  if (tracker.loop_order == 0 && tracker.loop_row == 0) return;
  std::string line = "the tracker loops back to order entry " + std::to_string(tracker.loop_order) +
                     ", row " + std::to_string(tracker.loop_row) +
                     "; the player loops to the start and "
                     "replays ";
  // Within this branch loop_row is at least 1, since 0 has just returned, so the subtraction
  // cannot wrap. A loop back to row 4 gives "rows 0 to 3", and one to row 1 gets the singular
  // wording.
  if (tracker.loop_order == 0) {
    line += tracker.loop_row == 1
                ? std::string("row 0 of order entry 0")
                : "rows 0 to " + std::to_string(tracker.loop_row - 1) + " of order entry 0";
  } else if (tracker.loop_order == 1) {
    line += "order entry 0";
  } else {
    line += "order entries 0 to " + std::to_string(tracker.loop_order - 1);
  }
  lines.push_back(line + " every time");
}

// How to make the player's first row of a pattern play the tracker's speed or the tempo: by the
// speed effects that can say them (F01 to F1F; a module's tempo may lie beyond).
std::string speed_advice(std::uint16_t tracker_speed, std::uint8_t tempo) {
  // The range test also guards the cast below: the tracker's speed has 16 bits and is narrowed to
  // a byte only after it has passed. With a tracker speed of 6 and a tempo of 40, only the
  // tracker's speed is offered.
  const auto sayable = [](unsigned speed) { return speed >= 1 && speed < xm::kSpeedParamLimit; };
  std::string effects;
  if (sayable(tracker_speed)) {
    effects.append("F").append(hex_digits(static_cast<std::uint8_t>(tracker_speed)));
    effects.append(" to keep the tracker's");
  }
  if (sayable(tempo)) {
    // The separator depends on whether the first half was written, so the tempo reads correctly
    // alone or after a comma.
    effects.append(effects.empty() ? "F" : ", F").append(hex_digits(tempo));
    effects.append(" for the tempo");
  }
  if (effects.empty()) return "no speed effect (F01 to F1F) sets either";
  return "set the speed on the pattern's first row (" + effects + ")";
}

// The channels whose notes the tracker plays otherwise when it comes back to the start.
void write_carried_back(std::vector<std::string>& lines,
                        const std::array<bool, xm::kChannels>& played_otherwise) {
  // An empty text stands for no channel flagged, and then no line is written. The count below
  // serves only to choose between singular and plural.
  const std::string channels = channels_text(played_otherwise, "channel ", "channels ");
  if (channels.empty()) return;
  const bool one = std::count(played_otherwise.begin(), played_otherwise.end(), true) == 1;
  lines.push_back("notes the tracker plays otherwise when it comes back to the start: " + channels +
                  ", by the note, instrument or volume it carries back; start " +
                  (one ? "that channel" : "those channels") +
                  " afresh on the first row with a note and its instrument, or a key off "
                  "(xm2tarvelin-prepare warns of it)");
}

// What the tracker carries into a pattern that the player's first row of it does not.
void write_carried_in(std::vector<std::string>& lines, std::uint8_t tempo,
                      const TrackerFindings& findings) {
  // The `value` of a PassFinding depends on the finding: here and for note 0 it is a note,
  // narrowed to a byte for its name, while for the reset speeds it is the speed the tracker plays.
  if (const PassFinding& cut = findings.cut_notes; cut.count > 0) {
    lines.push_back("notes the player cuts at a pattern start: " +
                    count_text(cut.count, "order entry", "order entries") + ", first at " +
                    entry_text(cut.first) + ", channel " + std::to_string(cut.first.channel) +
                    ", " + note_name(static_cast<std::uint8_t>(cut.first.value)) +
                    ": the tracker holds it on, the player starts the pattern silent; strike "
                    "the note again on the pattern's first row (or key it off before, if "
                    "silence was meant)");
  }
  // The advice is built from the first place only, so where several order entries reset different
  // speeds, the effect it names fits that first one.
  if (const PassFinding& reset = findings.reset_speeds; reset.count > 0) {
    lines.push_back("speeds the player resets at a pattern start: " +
                    count_text(reset.count, "order entry", "order entries") + ", first at " +
                    entry_text(reset.first) + ": the tracker plays speed " +
                    std::to_string(reset.first.value) + ", the player the tempo " +
                    std::to_string(tempo) + "; " + speed_advice(reset.first.value, tempo));
  }
  // Rows of a channel whose volume makes the tracker play otherwise than the player.
  const auto volume_line = [&](std::string_view head, const PassFinding& found,
                               std::string_view what) {
    // As in not_played_lines, a finding that never occurred adds no line, so both calls below can
    // be made without a test.
    if (found.count == 0) return;
    lines.push_back(std::string(head) + count_text(found.count, "row", "rows") + ", first at " +
                    entry_text(found.first) + ", row " + std::to_string(found.first.row) +
                    ", channel " + std::to_string(found.first.channel) + ": " + std::string(what));
  };
  volume_line("notes the tracker's volume silences: ", findings.silenced_notes,
              "the tracker plays silence (a volume of 0, a note cut, a key off by effect K, a note "
              "without an instrument after one of those, or an instrument's silent sample), the "
              "player the note; xm2tarvelin-prepare writes key offs there");
  volume_line("notes the tracker's volume brings back after a key off: ", findings.revived_notes,
              "the tracker plays the note again, the player silence; xm2tarvelin-prepare writes "
              "the note there");
  if (const PassFinding& zero = findings.zero_notes; zero.count > 0) {
    lines.push_back(
        "note 0 stored on a sounding channel: " + count_text(zero.count, "time", "times") +
        ", first at order entry " + std::to_string(zero.first.order) + ", pattern " +
        std::to_string(zero.first.pattern) + ", row " + std::to_string(zero.first.row) +
        ", channel " + std::to_string(zero.first.channel) +
        ": the player silences the channel, the tracker holds " +
        note_name(static_cast<std::uint8_t>(zero.first.value)) + "; leave the note field empty");
  }
}

}  // namespace

// One line for each kind of way the player plays the song otherwise than the tracker.
std::vector<std::string> played_differently(const Song& song, const SongTally& tally,
                                            const OneLoop& loop,
                                            const std::vector<std::string>& unreached) {
  std::vector<std::string> lines;
  // These three calls draw on the walk through one loop. The lines after them draw mostly on the
  // tally and the header, so reordering the calls would reorder the printed list.
  write_pass_ends(lines, loop);
  write_carried_in(lines, song.header.tempo, loop.findings);
  write_carried_back(lines, loop.played_otherwise);
  if (const Tally& arpeggios = tally.findings.arpeggios; arpeggios.count > 0) {
    lines.push_back(tally_line("effect 0 (arpeggio)", arpeggios, "entry", "entries",
                               ": the tracker plays the note and the notes x and y semitones "
                               "above it by turns within the row, the player the note alone; "
                               "xm2tarvelin-prepare plays them out"));
  }
  if (const Tally& delays = tally.findings.note_delays; delays.count > 0) {
    lines.push_back(tally_line("effect ED (note delay) on a note", delays, "entry", "entries",
                               ": the tracker starts the note (or key off) that many ticks into "
                               "the row, never where the row is no longer, the player at the "
                               "row's start; xm2tarvelin-prepare plays them out"));
  }
  // The flow effects have tables of their own in the findings, apart from those that
  // not_played_lines reads, and their lines state only the count and the first place.
  for_each_effect(tally.findings.flow_effects, tally.findings.extended_flow_effects,
                  [&](const EffectKey& key, const Tally& found) {
                    lines.push_back(std::string("effect ") + effect_text(key) + ": " +
                                    count_text(found.count, "entry", "entries") + ", first at " +
                                    place_text(found.first));
                  });
  // The lines arrive ready made, because finding them takes the module reader, which this function
  // is not given.
  lines.insert(lines.end(), unreached.begin(), unreached.end());
  if (song.header.tempo == 0) {
    lines.push_back("the module's tempo is 0: every pattern starts at speed 0");
  }
  write_speed_zero(lines, tally.patterns);
  std::vector<std::uint32_t> unstored;
  std::vector<std::uint32_t> without_rows;
  // Collects the numbers first so that each kind of pattern gets one line with ranges instead of a
  // line per pattern. One pattern may land in both lists, as the tests are independent.
  for (const PatternFacts& facts : tally.patterns) {
    if (!facts.stored) unstored.push_back(facts.number);
    if (facts.rows == 0) without_rows.push_back(facts.number);
  }
  if (!unstored.empty()) {
    lines.push_back(
        "patterns named by the order list but not stored in the module: " + ranges_text(unstored) +
        " (each plays as " + std::to_string(xm::kUnstoredPatternRows) + " silent rows)");
  }
  if (song.header.song_length == 0) {
    lines.push_back(
        "the song length is 0: the sequence is empty; the tracker plays the order "
        "table's first entry");
  }
  if (!without_rows.empty()) {
    lines.push_back("patterns with no rows (the tracker plays " +
                    std::to_string(xm::kUnstoredPatternRows) +
                    " empty rows, the player none; their blocks have no duty line): " +
                    ranges_text(without_rows));
  }
  if (song.header.song_length > xm::kOrderTableEntries) {
    lines.push_back("song length " + std::to_string(song.header.song_length) +
                    ": FastTracker 2 loads no more than 256 order entries");
  }
  std::vector<std::uint32_t> tall;
  for (const PatternFacts& facts : tally.patterns) {
    // The limit itself is allowed: a pattern of exactly 256 rows is not listed, one of 257 is.
    if (facts.rows > 256) tall.push_back(facts.number);
  }
  if (!tall.empty()) {
    lines.push_back("patterns over 256 rows, which FastTracker 2 does not load as they are: " +
                    ranges_text(tall));
  }
  return lines;
}

namespace {

// The bytes of music.asm that the rows of pattern `number` within `ranges` take: each row's word
// and the values after it.
std::uint64_t bytes_of_rows(ModuleReader& reader, const Song& song, std::uint32_t number,
                            const std::vector<RowRange>& ranges) {
  PatternRows rows(reader, number, song.directory.location(number), song.header.tempo);
  // A pattern that cannot be read adds no bytes, and the report goes on without an error.
  if (!rows.readable()) return 0;
  RowState before = rows.initial_state();
  std::uint64_t bytes = 0;
  // The next row to decode. It is shared by all the ranges and never goes back, so they must be
  // ascending and must not overlap.
  std::uint32_t row = 0;
  for (const RowRange& range : ranges) {
    // Starts at `row`, not at range.first, because a row's size depends on which channels change
    // from the row before. For the range 4 to 7, rows 0 to 3 are decoded too, to reach the right
    // state, but add no bytes.
    for (; row <= range.last; ++row) {
      // Decoding updates the state in place, so it works on a copy; the untouched `before` is what
      // the changes are measured against.
      RowState after = before;
      // A row that fails to decode ends the count, and the sum up to that row is returned.
      if (!rows.decode_row(row, after)) return bytes;
      if (row >= range.first) bytes += row_bytes(row_flags(row, changed_channels(before, after)));
      before = after;
    }
  }
  return bytes;
}

// The rows of [0, `rows`) outside `played`.
std::vector<RowRange> rows_outside(const std::vector<RowRange>& played, std::uint32_t rows) {
  std::vector<RowRange> outside;
  // The first row not yet dealt with. It needs the played ranges in ascending order. With 64 rows
  // and 0 to 15 and 32 to 47 played, the gaps are 16 to 31, found in the loop, and 48 to 63, added
  // after it.
  std::uint32_t next = 0;
  for (const RowRange& range : played) {
    if (range.first >= rows) break;
    // The test also keeps `range.first - 1` from wrapping, since a first row above `next` is at
    // least 1. Ranges that touch leave no gap.
    if (range.first > next) outside.push_back(RowRange{next, range.first - 1});
    next = range.last + 1;
  }
  // With nothing played, `next` is still 0 and the whole pattern is returned; with 0 rows nothing
  // is. A range that runs past the end puts `next` beyond `rows`, so no tail is added.
  if (next < rows) outside.push_back(RowRange{next, rows - 1});
  return outside;
}

}  // namespace

// The order entries and rows that the player plays and the tracker never reaches, with what
// they cost.
std::vector<std::string> unreached_lines(ModuleReader& reader, const Song& song,
                                         const SongTally& tally, const TrackerFindings& findings) {
  std::vector<std::string> lines;
  const std::vector<std::uint8_t>& orders = song.orders.entries();
  std::array<bool, xm::kOrderablePatterns> reached{};
  std::uint64_t entries = 0;
  std::uint32_t first_entry = 0;
  std::uint64_t entry_bytes = 0;
  for (std::uint32_t k = 0; k < orders.size(); ++k) {
    // `entered` is indexed by order entry, `reached` by pattern. One entered entry is enough to
    // mark its pattern, even if other entries that name it are never played.
    if (findings.entered[k]) {
      reached[orders[k]] = true;
    } else if (entries++ == 0) {
      first_entry = k;
    }
  }
  // Taking the difference leaves out whatever a sequence costs with no entries at all, so only the
  // price of an entry is multiplied.
  entry_bytes = entries * (sequence_bytes(1) - sequence_bytes(0));
  for (const PatternFacts& facts : tally.patterns) {
    // A pattern's block counts as a cost only if no entered order entry names it. Otherwise the
    // block is needed anyway, and an unplayed entry costs just its place in the sequence.
    if (!reached[facts.number]) entry_bytes += facts.bytes;
  }
  if (entries > 0) {
    lines.push_back("order entries the tracker never plays: " + std::to_string(entries) +
                    ", first at order entry " + std::to_string(first_entry) + " (pattern " +
                    std::to_string(orders[first_entry]) + "); they cost " +
                    std::to_string(entry_bytes) + " bytes of music.asm");
  }
  std::uint64_t skipped = 0;
  std::uint64_t skipped_bytes = 0;
  std::uint32_t first_pattern = 0;
  std::uint32_t first_row = 0;
  for (const PatternFacts& facts : tally.patterns) {
    // Patterns never reached are already priced whole above; counting their rows again would
    // report the same bytes twice.
    if (!reached[facts.number]) continue;
    // Measured against the rows the player plays, not those stored, so rows that the player does
    // not get to either are not reported as skipped.
    const std::vector<RowRange> outside =
        rows_outside(findings.played[facts.number], facts.rows_played());
    if (outside.empty()) continue;
    // Must run before the sum below grows, as a sum of 0 marks the first pattern with skipped
    // rows.
    if (skipped == 0) {
      first_pattern = facts.number;
      first_row = outside.front().first;
    }
    // Both ends of a range are included, hence the 1: rows 16 to 31 are 16 rows.
    for (const RowRange& range : outside) skipped += range.last - range.first + 1;
    skipped_bytes += bytes_of_rows(reader, song, facts.number, outside);
  }
  if (skipped > 0) {
    lines.push_back(
        "rows the tracker never reaches (after a pattern break, a position jump or "
        "a loop): " +
        count_text(skipped, "row", "rows") + ", first at pattern " + std::to_string(first_pattern) +
        ", row " + std::to_string(first_row) + "; they cost " + std::to_string(skipped_bytes) +
        " bytes of music.asm");
  }
  return lines;
}

}  // namespace xm2t
