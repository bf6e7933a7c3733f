// What the player's song data costs in the target's memory, by the channels that change: the one
// model of it that the report and prepare both ask, for a pattern's bytes and for the cheapest
// order of the channels. The converter writes the same blocks (pattern_writer.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "module/song_walk.h"
#include "module/xm_layout.h"
#include "output/pattern_writer.h"

namespace xm2t {

// An order of the channels: order[k] is the channel put in place k + 1.
using ChannelOrder = std::array<unsigned, xm::kChannels>;

// The 24 orders of the channels, the module's own first, then as std::next_permutation goes.
inline constexpr std::size_t kChannelOrderCount = 24;
const std::array<ChannelOrder, kChannelOrderCount>& channel_orders();

// The channels of `changed` (bit c - 1 for channel c) as they are numbered with the channels in
// `order`.
unsigned reordered_changes(unsigned changed, const ChannelOrder& order);

// Of the channels in `channels` (bits as above), the one that `order` puts last: the one whose
// entry the converter reads last on a row, whose speed or duty then stands.
unsigned last_in_order(unsigned channels, const ChannelOrder& order);

// The bytes of the channel values that follow those rows' words, by the place of the highest
// channel written, with the channels in `order`.
std::array<std::uint64_t, xm::kChannels> value_bytes_by_channel(const ChangeCounts& counts,
                                                                const ChannelOrder& order);

// A pattern block's bytes besides its rows after the first: the duty byte, the first row (its word
// and all four values), the end word.
inline constexpr std::uint64_t kFirstRowBytes = kRowWordBytes + kChannelValueBytes * xm::kChannels;
inline constexpr std::uint64_t kBlockBytesBesidesRows = kDutyBytes + kFirstRowBytes + kEndWordBytes;

// The bytes of `blocks` pattern blocks whose rows after the first change as `counts` says, with
// the channels in `order`.
std::uint64_t pattern_block_bytes(std::uint64_t blocks, const ChangeCounts& counts,
                                  const ChannelOrder& order);

// The cheapest of the channel orders that `allowed` (asked with an index into channel_orders())
// lets through, for `blocks` blocks changing as `counts` says; of those that cost the same, the
// first. The module's own order, index 0, where none is let through.
template <typename Allowed>
std::size_t cheapest_order(std::uint64_t blocks, const ChangeCounts& counts, Allowed allowed) {
  std::size_t best = 0;
  std::uint64_t best_bytes = 0;
  bool found = false;
  for (std::size_t k = 0; k < kChannelOrderCount; ++k) {
    if (!allowed(k)) continue;
    const std::uint64_t bytes = pattern_block_bytes(blocks, counts, channel_orders()[k]);
    if (!found || bytes < best_bytes) {
      best = k;
      best_bytes = bytes;
      found = true;
    }
  }
  return best;
}

}  // namespace xm2t
