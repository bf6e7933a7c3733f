/*
 * Turns what preparing found into sentences for the user. add_flow_warnings() sets the tracker's
 * pass against what the player will do and appends its sentences to the summary's warnings,
 * without program name or line end, which whoever prints them adds. write_prepare_summary() prints
 * the finished summary as a list, in which a step that changed nothing has no line, while the
 * channel order and the song's size are told each time.
 */
#include "prepare/prepare_words.h"

#include <array>
#include <string>
#include <string_view>

#include "util/words.h"

namespace xm2t {

namespace {

// What the tracker carries into the start when it comes back (`again`) that the song's first row
// does not set anew, unlike the first time (`first`): "a note sounding on channel 2", "speed 3";
// `otherwise`, the channels whose notes the instrument or the volume carried back changes.
std::string carried_into_loop(const TrackerVisit& first, const TrackerVisit& again,
                              const std::array<bool, xm::kChannels>& otherwise) {
  std::array<bool, xm::kChannels> notes{};
  // One channel that sets the speed is enough, since the speed belongs to the whole song and not
  // to a channel.
  bool sets_speed = false;
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    const TrackerEntry& entry = first.first_row[c];
    sets_speed |= entry.sets_speed();
    // A channel is named only when it sounds otherwise than at the first start and the first row
    // does not take a note there: a note taken on that row replaces whatever was carried in.
    notes[c] = again.sounding[c] != first.sounding[c] && !entry.tracker_takes_note();
  }
  std::string carried =
      channels_text(notes, "a note sounding on channel ", "notes sounding on channels ");
  const std::string quiet = channels_text(
      otherwise, "a note, an instrument or a volume that changes the notes of channel ",
      "notes, instruments or volumes that change the notes of channels ");
  // Each part puts " and " before itself only when something stands there already, so the text
  // stays a phrase whichever parts are missing.
  if (!quiet.empty()) carried += (carried.empty() ? "" : " and ") + quiet;
  // With speed 6 at first, 3 on coming back and no speed set on the first row, this adds "speed
  // 3", or " and speed 3" after a note. An empty result means that nothing audible is carried, and
  // the caller then gives no warning.
  if (again.speed != first.speed && !sets_speed) {
    carried += (carried.empty() ? "speed " : " and speed ") + std::to_string(again.speed);
  }
  return carried;
}

}  // namespace

void add_flow_warnings(const TrackerPass& pass, const UnrolledPass& unrolled,
                       const std::array<bool, xm::kChannels>& played_otherwise,
                       PrepareSummary& summary) {
  // A stop and a loop are different ends of a pass, so this warning never stands beside one of the
  // two about loops below.
  if (pass.end == TrackerPass::End::kStops) {
    summary.warnings.push_back(
        "FastTracker 2 stops at order entry " + std::to_string(pass.stop_order) + " (pattern " +
        std::to_string(pass.stop_pattern) + "), row " + std::to_string(pass.stop_row) +
        ", which sets speed 0: the song is prepared up to the row before it, and the player, "
        "which never stops, plays it again from the start after that row");
  }
  const bool to_the_start = pass.loops_to_the_start();
  // Only a loop to some later place needs this warning: going back to the start is what the player
  // does by itself.
  if (pass.end == TrackerPass::End::kLoops && !to_the_start) {
    summary.warnings.push_back("FastTracker 2 loops back to order entry " +
                               std::to_string(pass.loop_order) + ", row " +
                               std::to_string(pass.loop_row) +
                               ": the player goes back to the start and plays what comes before "
                               "it again");
  }
  // The first and the last visit can be compared only when the pass came back to the start, for
  // only then do both stand before the same first row.
  if (to_the_start) {
    const std::string carried =
        carried_into_loop(unrolled.first_visit(), unrolled.last_visit(), played_otherwise);
    if (!carried.empty()) {
      summary.warnings.push_back("FastTracker 2 comes back to the start with " + carried +
                                 ": the player starts the song again as it first did");
    }
  }
  // The texts stand in the order of the pass's tick events, because the loop below picks them by
  // the event's number. Each must hold a colon, where the count and the place are put in; without
  // one, substr() would throw.
  static constexpr std::array<std::string_view, UnrolledPass::kTickEvents> kLeftOut = {
      "arpeggios left out (--rows-only): the player plays the note alone",
      "note delays left out (--rows-only): the player starts the note (or key off) on the next "
      "row",
      "note cuts left out (--rows-only): the player silences the note on the next row",
      "key offs by effect K left out (--rows-only): the player silences the note on the next "
      "row"};
  for (unsigned kind = 0; kind < UnrolledPass::kTickEvents; ++kind) {
    const FirstFound<PassPlace>& left = unrolled.left_out()[kind];
    if (left.count == 0) continue;
    const std::string_view text = kLeftOut[kind];
    const std::size_t colon = text.find(':');
    // The text is cut at its colon and the finding goes between the halves. Three arpeggios, the
    // first on channel 2, give "arpeggios left out (--rows-only), 3 entries, first at", then the
    // place, then ", channel 2: the player plays the note alone".
    summary.warnings.push_back(
        std::string(text.substr(0, colon)) + ", " + count_text(left.count, "entry", "entries") +
        ", first at " + place_text(left.first) + ", channel " + std::to_string(left.first.channel) +
        std::string(text.substr(colon)));
  }
  const FirstFound<PassPlace>& bpm = unrolled.bpm_changes();
  if (bpm.count > 0) {
    // The count includes the first change, which is named by its place: 3 changes read as that
    // place "and 2 more rows", a single one as the place alone. The test above keeps the
    // subtraction from wrapping at 0.
    const std::uint64_t more = bpm.count - 1;
    summary.warnings.push_back(
        "the BPM changes at " + place_text(bpm.first) +
        (more > 0 ? " and " + count_text(more, "more row", "more rows") : std::string()) +
        ": the player has no BPM, and plays the whole song at one tempo, as if the BPM stayed " +
        std::to_string(unrolled.start_bpm()));
  }
}

void write_prepare_summary(const PrepareSummary& summary, std::string_view from,
                           std::string_view to, TextBuffer& out) {
  out << "Prepared " << from << " into " << to << ":\n";
  out << "- the tracker's pass: " << count_text(summary.tracker_rows, "row", "rows") << " from "
      << count_text(summary.orders_before, "order entry", "order entries");
  if (summary.orders_unreached > 0) {
    out << " (" << std::to_string(summary.orders_unreached) << " never played, left out)";
  }
  out << '\n';
  // The count alone decides whether a line is printed. Its text is built by the caller in either
  // case and dropped when the count is 0.
  auto line = [&](std::uint64_t count, const std::string& text) {
    if (count > 0) out << "- " << text << '\n';
  };
  line(summary.loop_rows, "loops unrolled: " + count_text(summary.loop_rows, "row", "rows") +
                              " played again, now written out");
  line(summary.rows_cut,
       "rows cut: " + std::to_string(summary.rows_cut) + " that a break or a jump leaves out");
  line(summary.rows_stopped, "rows cut: " + std::to_string(summary.rows_stopped) +
                                 " from the speed 0 on, where FastTracker 2 stops");
  line(summary.delayed_rows, "pattern delays folded: " +
                                 count_text(summary.delayed_rows, "row", "rows") + " made longer");
  line(summary.rows_split, "rows longer than 31 ticks: " + std::to_string(summary.rows_split) +
                               ", each now several rows of the same notes");
  // Shown by the number of rows played out; the rows added for them and their bytes go along even
  // when they are 0.
  line(summary.played_out_rows,
       "notes that change within a row (arpeggios, note delays, note cuts, key offs) played "
       "out: " +
           count_text(summary.played_out_rows, "row", "rows") + ", and " +
           count_text(summary.played_out_rows_added, "row", "rows") + " added for them (" +
           count_text(summary.played_out_bytes, "byte", "bytes") + ")");
  line(summary.patterns_by_state,
       "patterns entered in several states: " + std::to_string(summary.patterns_by_state) +
           ", now one pattern per state");
  line(summary.patterns_split,
       "patterns split at 256 rows: " + std::to_string(summary.patterns_split));
  line(summary.notes_restated,
       "notes restated: " + std::to_string(summary.notes_restated) +
           " (notes still sounding where a pattern starts, or started on a row at speed 0, "
           "which is not heard)");
  line(summary.notes_by_volume,
       "notes silenced or heard again by their volume: " + std::to_string(summary.notes_by_volume) +
           " (a volume of 0, a note cut, a key off, or an instrument's silent sample), now key "
           "offs and notes");
  line(summary.speeds_restated, "speeds restated: " + std::to_string(summary.speeds_restated) +
                                    " (where a pattern starts, or a row's length changes)");
  // Holds the original channel numbers, counted from 1, in their new order: {3, 1, 2, 4} prints
  // "3, 1, 2, 4 (channel 3 first)".
  const auto& order = summary.channel_order;
  if (order == std::array<unsigned, xm::kChannels>{1, 2, 3, 4}) {
    out << "- channel order: as it was\n";
  } else {
    out << "- channel order: " << std::to_string(order[0]) << ", " << std::to_string(order[1])
        << ", " << std::to_string(order[2]) << ", " << std::to_string(order[3]) << " (channel "
        << std::to_string(order[0]) << " first)\n";
  }
  out << "- the song: " << count_text(summary.orders_after, "order entry", "order entries") << ", "
      << count_text(summary.patterns_after, "pattern", "patterns") << ", "
      << std::to_string(summary.bytes_after)
      << " bytes in the target's memory (before: " << std::to_string(summary.bytes_before) << ")\n";
}

}  // namespace xm2t
