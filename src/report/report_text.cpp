/*
 * Lays a finished Report out as plain text for people. write_text fixes the order of the blocks
 * and hands one TextBuffer to each helper in turn, so what a helper writes lands right after the
 * block before it. The helpers mostly format numbers worked out earlier. What they settle
 * themselves is which lines to leave out and how large a saving is in percent. The labels of the
 * upper blocks are padded to 17 characters, so that their values line up.
 */
#include "report/report_text.h"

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

#include "output/player_costs.h"
#include "util/decimal_text.h"

namespace xm2t {

namespace {

void write_summary(TextBuffer& out, const Song& song, const SongTally& tally,
                   const LaterHeaderFields& fields, const OneLoop& loop) {
  const TrackerPass& tracker = loop.tracker;
  out << "song length:     " << std::to_string(song.header.song_length) << '\n';
  out << "patterns stored: " << std::to_string(song.header.pattern_count) << '\n';
  out << "patterns used:   " << std::to_string(tally.patterns.size()) << '\n';
  // Left out when every stored pattern is used, so the line never stands there with an empty
  // value.
  const std::vector<std::uint32_t> unused = unused_patterns(song);
  if (!unused.empty()) out << "patterns unused: " << ranges_text(unused) << '\n';
  out << "tempo:           " << std::to_string(song.header.tempo);
  // The field has 16 bits; the tracker starts at all of them, the converter takes the low byte.
  if (fields.tempo && *fields.tempo != song.header.tempo) {
    // A field of 262 (0x0106) gives "6 (the field's low byte; the tracker starts at speed 262)".
    out << " (the field's low byte; the tracker starts at speed " << std::to_string(*fields.tempo)
        << ')';
  }
  out << '\n';
  if (fields.bpm)
    out << "BPM:             " << std::to_string(*fields.bpm) << " (the player has none)\n";
  out << "instruments:     " << std::to_string(fields.instruments)
      << " (the player has one sound)\n";
  out << "one loop:        ";
  // A pass cut off at the limit has no meaningful length, so the limit is printed in place of the
  // tracker's rows and time. The player's rows follow in either case.
  if (tracker.end == TrackerPass::End::kTooLong) {
    out << "the tracker does not come back to a row within " << std::to_string(kMaxTrackerRows)
        << " rows";
  } else {
    out << "the tracker plays " << count_text(tracker.rows, "row", "rows");
    // The time is optional: without it the sentence goes straight on after the row count.
    if (tracker.seconds) out << " in " << time_text(*tracker.seconds);
    if (tracker.end == TrackerPass::End::kStops) out << " and stops";
  }
  out << ", the player " << count_text(loop.player_rows, "row", "rows") << '\n';
}

// "channel order 4, 1, 3, 2 (channel 4 first) would save 102 bytes (25.6% of the pattern bytes)".
std::string saving_text(const ChannelOrder& order, std::uint64_t saved, std::uint64_t total) {
  // One decimal place: 102 bytes saved of 398 are 25.628 percent, printed as 25.6. The total is
  // the divisor, so it has to be above 0.
  const std::string percent =
      fixed_text(100.0 * static_cast<double>(saved) / static_cast<double>(total), 1);
  return "channel order " + std::to_string(order[0]) + ", " + std::to_string(order[1]) + ", " +
         std::to_string(order[2]) + ", " + std::to_string(order[3]) + " (channel " +
         std::to_string(order[0]) + " first) would save " + std::to_string(saved) + " bytes (" +
         percent + "% of the pattern bytes)";
}

// Writes up to three lines: what the changes cost now, the best order that keeps the song as it
// is, and the best order of all if that one saves more at the price of changing duties or speeds.
// With a total of 400, 350 for the first order and 330 for the second, the savings read 50 bytes
// (12.5%) and 70 bytes (17.5%).
void write_channel_costs(TextBuffer& out, const ChannelChoice& choice) {
  if (!choice.any_change()) return;
  const auto& costs = choice.costs;
  out << "changes cost:    channel 1 " << std::to_string(costs[0]) << " bytes, channel 2 "
      << std::to_string(costs[1]) << ", channel 3 " << std::to_string(costs[2]) << ", channel 4 "
      << std::to_string(costs[3]) << ", and row words " << std::to_string(choice.row_words)
      << ", first rows " << std::to_string(choice.first_rows) << ", duty bytes "
      << std::to_string(choice.duty_bytes) << ", end words " << std::to_string(choice.end_words)
      << ": " << std::to_string(choice.total) << " bytes in all\n";
  const std::size_t keeping = choice.best_keeping;
  // Index 0 means that no reordering is worth proposing here. The savings are unsigned
  // differences, so they rely on an order's bytes not exceeding the total.
  if (keeping != 0) {
    out << saving_text(channel_orders()[keeping], choice.total - choice.bytes[keeping],
                       choice.total)
        << '\n';
  }
  // The sizes are compared, not the indexes: two different orders may cost the same, and then the
  // one that changes the song has nothing to offer.
  if (choice.bytes[choice.best] == choice.bytes[keeping]) return;
  std::string changes;
  if (choice.duties_changed > 0) {
    changes = "the duty of " + count_text(choice.duties_changed, "pattern", "patterns");
  }
  if (choice.speeds_changed > 0) {
    // The std::string is needed because the conditional yields a plain character pointer, which
    // cannot be added to a literal. With both counts set, the text becomes "the duty of 2 patterns
    // and the speed of 1 row".
    changes += (changes.empty() ? "" : " and ") + std::string("the speed of ") +
               count_text(choice.speeds_changed, "row", "rows");
  }
  out << saving_text(channel_orders()[choice.best], choice.total - choice.bytes[choice.best],
                     choice.total)
      << ", but it would change " << changes << '\n';
}

void write_table(TextBuffer& out, const std::vector<PatternFacts>& patterns) {
  // The spacing of these headings matches the widths below: 7, 6, 6 and 7 for the numbers, then
  // two spaces, 10 for the speeds and two more spaces. Change them together.
  out << "pattern  rows  duty  bytes  speeds      duty from\n";
  for (const PatternFacts& facts : patterns) {
    std::string speeds;
    // The index is the speed itself, so the list comes out ascending and without duplicates, such
    // as "3,6".
    for (std::size_t speed = 0; speed < facts.speeds.size(); ++speed) {
      if (!facts.speeds[speed]) continue;
      if (!speeds.empty()) speeds += ',';
      speeds += std::to_string(speed);
    }
    // Later assignments override earlier ones: the global duty stands unless the pattern has no
    // duty, and a known source replaces either text.
    std::string source = "global duty";
    if (!facts.duty) source = "no rows, no duty";
    if (facts.duty_source) {
      source = std::string("channel ") + std::to_string(facts.duty_source->channel) + ", " +
               (facts.duty_source->column == EntryFields::kVolume ? "volume column"
                                                                  : "instrument column");
    }
    // Aligns to the right. The comparison keeps the unsigned difference from wrapping; a text
    // wider than its column is written whole and pushes the rest of the line along.
    const auto column = [&out](std::string text, std::size_t width) {
      out << std::string(width > text.size() ? width - text.size() : 0, ' ') << text;
    };
    column(std::to_string(facts.number), 7);
    column(std::to_string(facts.rows), 6);
    column(facts.duty ? hex_number(*facts.duty) : "-", 6);
    column(std::to_string(facts.bytes), 7);
    // Speeds are padded on the right instead, and a list longer than 10 characters moves the last
    // column.
    out << "  " << speeds << std::string(speeds.size() < 10 ? 10 - speeds.size() : 0, ' ') << "  "
        << source << '\n';
  }
}

// The report's first line: whether the player plays the song as the tracker does.
void write_verdict(TextBuffer& out, std::size_t ways) {
  out << "verdict:         ";
  // The count is the length of the list of differences that write_text prints last, so a verdict
  // without differences goes with a last list that says "nothing".
  if (ways == 0) {
    out << "the player plays this song as the tracker does\n";
  } else {
    out << "the player plays this song otherwise than the tracker, in "
        << count_text(ways, "way", "ways") << " (the last list)\n";
  }
}

void write_lines(TextBuffer& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) out << line << '\n';
  // An empty list still gets a line, so that its heading does not look cut off.
  if (lines.empty()) out << "nothing\n";
}

}  // namespace

void write_text(TextBuffer& out, const Report& report) {
  // The same total serves the size line and the percentages of the channel orders, which keeps the
  // two consistent.
  const std::uint64_t patterns = report.channels.total;
  write_verdict(out, report.differences.size());
  write_summary(out, report.song, report.tally, report.fields, report.loop);
  out << "\nmusic.asm assembles to " << std::to_string(report.sequence_bytes + patterns)
      << " bytes (sequence " << std::to_string(report.sequence_bytes) << ", patterns "
      << std::to_string(patterns) << ")\n";
  write_channel_costs(out, report.channels);
  out << '\n';
  write_table(out, report.tally.patterns);
  out << "\nWhat the player will not play:\n";
  write_lines(out, report.not_played);
  out << "\nWhat will play differently from the tracker:\n";
  write_lines(out, report.differences);
}

}  // namespace xm2t
