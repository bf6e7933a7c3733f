/*
 * Prices a song's pattern blocks for a given order of the channels. A set of changed channels is
 * renumbered for the order, and the highest place in it decides how many values a row carries. The
 * row counts per set are then turned into bytes.
 */
#include "output/player_costs.h"

#include <algorithm>

namespace xm2t {

const std::array<ChannelOrder, kChannelOrderCount>& channel_orders() {
  static const std::array<ChannelOrder, kChannelOrderCount> orders = [] {
    std::array<ChannelOrder, kChannelOrderCount> all{};
    ChannelOrder order = {1, 2, 3, 4};
    for (ChannelOrder& each : all) {
      each = order;
      std::next_permutation(order.begin(), order.end());
    }
    return all;
  }();
  return orders;
}

// With the order {3, 1, 2, 4}, a change on channel 3 alone, 0b0100, becomes 0b0001: one value is
// written instead of three.
unsigned reordered_changes(unsigned changed, const ChannelOrder& order) {
  unsigned reordered = 0;
  for (unsigned place = 0; place < order.size(); ++place) {
    if (changed & (1u << (order[place] - 1))) reordered |= 1u << place;
  }
  return reordered;
}

unsigned last_in_order(unsigned channels, const ChannelOrder& order) {
  // Stays 0 when `channels` is empty, as channels count from 1.
  unsigned last = 0;
  for (const unsigned channel : order) {
    if (channels & (1u << (channel - 1))) last = channel;
  }
  return last;
}

std::array<std::uint64_t, xm::kChannels> value_bytes_by_channel(const ChangeCounts& counts,
                                                                const ChannelOrder& order) {
  std::array<std::uint64_t, xm::kChannels> bytes{};
  // Set 0 is left out: it writes no values, and channels_written - 1 would wrap around.
  for (unsigned changed = 1; changed < counts.size(); ++changed) {
    const RowFlags& flags = flags_for_changes(reordered_changes(changed, order));
    bytes[flags.channels_written - 1] += counts[changed] * (row_bytes(flags) - kRowWordBytes);
  }
  return bytes;
}

std::uint64_t pattern_block_bytes(std::uint64_t blocks, const ChangeCounts& counts,
                                  const ChannelOrder& order) {
  std::uint64_t bytes = blocks * kBlockBytesBesidesRows;
  for (const std::uint64_t rows : counts) bytes += rows * kRowWordBytes;
  for (const std::uint64_t values : value_bytes_by_channel(counts, order)) bytes += values;
  return bytes;
}

}  // namespace xm2t
