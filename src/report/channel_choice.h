// The cheapest orders of the channels for a song the report tallied, and what its pattern bytes are
// made of, from the player's cost model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/xm_layout.h"
#include "output/player_costs.h"
#include "report/song_tally.h"

namespace xm2t {

// What the pattern bytes are made of, and the cheapest channel orders: the one that keeps every
// duty and speed, and the one that need not.
struct ChannelChoice {
  std::array<std::uint64_t, xm::kChannels> costs{};  // of the channels' changes
  std::uint64_t row_words = 0;
  std::uint64_t first_rows = 0;  // the values of every first row
  std::uint64_t duty_bytes = 0;
  std::uint64_t end_words = 0;
  std::uint64_t total = 0;
  std::array<std::uint64_t, kChannelOrderCount> bytes{};  // the pattern bytes in each order
  std::size_t best_keeping = 0;
  std::size_t best = 0;
  std::uint64_t duties_changed = 0;  // by the best
  std::uint64_t speeds_changed = 0;

  bool any_change() const { return costs != std::array<std::uint64_t, xm::kChannels>{}; }
};

// The choice for the tallied patterns, whose blocks take `pattern_bytes` in all.
ChannelChoice choose_channels(const Findings& findings, const std::vector<PatternFacts>& patterns,
                              std::uint64_t pattern_bytes);

}  // namespace xm2t
