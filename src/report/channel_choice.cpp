/*
 * Adds up the patterns' change masks once for the song, then prices each channel order from those
 * counts rather than from the patterns. The bytes that the order can move are separated from the
 * fixed rest, and the search runs twice, with and without the condition that duties and speeds
 * stay as they are.
 */
#include "report/channel_choice.h"

namespace xm2t {
namespace {

std::uint64_t sum(const std::array<std::uint64_t, xm::kChannels>& values) {
  std::uint64_t total = 0;
  for (const std::uint64_t value : values) total += value;
  return total;
}

}  // namespace

ChannelChoice choose_channels(const Findings& findings, const std::vector<PatternFacts>& patterns,
                              std::uint64_t pattern_bytes) {
  ChannelChoice choice;
  choice.total = pattern_bytes;
  ChangeCounts song_masks{};
  std::uint64_t with_rows = 0;
  for (const PatternFacts& facts : patterns) {
    for (std::size_t changed = 0; changed < song_masks.size(); ++changed) {
      song_masks[changed] += facts.change_masks[changed];
    }
    choice.row_words += facts.rows * kRowWordBytes;
    // A pattern with a duty adds 1, one without adds 0; first rows and duty bytes are charged by
    // this count, end words for every pattern.
    with_rows += facts.duty.has_value();
  }
  choice.costs = value_bytes_by_channel(song_masks, channel_orders()[0]);
  choice.first_rows = with_rows * (kFirstRowBytes - kRowWordBytes);
  choice.duty_bytes = with_rows * kDutyBytes;
  choice.end_words = patterns.size() * kEndWordBytes;
  // Every order is tried; what does not depend on it (row words, first rows, duty and end
  // words) stays the same.
  const std::uint64_t fixed = pattern_bytes - sum(choice.costs);
  for (std::size_t k = 0; k < kChannelOrderCount; ++k) {
    // Order 0 comes back to pattern_bytes exactly, since its own value bytes were what `fixed`
    // left out.
    choice.bytes[k] = fixed + sum(value_bytes_by_channel(song_masks, channel_orders()[k]));
  }
  choice.best = cheapest_order(with_rows, song_masks, [](std::size_t) { return true; });
  // The module's own order keeps them all.
  choice.best_keeping = cheapest_order(with_rows, song_masks, [&](std::size_t k) {
    return findings.duties_changed[k] == 0 && findings.speeds_changed[k] == 0;
  });
  choice.duties_changed = findings.duties_changed[choice.best];
  choice.speeds_changed = findings.speeds_changed[choice.best];
  return choice;
}

}  // namespace xm2t
