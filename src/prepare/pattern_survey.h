// The first pass's patterns counted by what the converter makes of them, for the bytes of the
// prepared song in each order of the channels and the cheapest of those orders.
#pragma once

#include <cstdint>

#include "output/player_costs.h"
#include "prepare/prepared_pattern.h"

namespace xm2t {

// Counts the first pass's patterns by what the converter makes of them: their rows after the
// first by the channels that change, for the bytes of each channel order.
class PatternSurvey final : public PatternOutlet {
 public:
  void pass_begins() override;

  void new_pattern(std::uint32_t, const PreparedPattern& pattern) override;

  // The bytes of the patterns' blocks in music.asm with the channels in `order`.
  std::uint64_t pattern_bytes(const ChannelOrder& order) const;

  // The bytes of the rows after a pattern's first that were added to play out a row's ticks.
  std::uint64_t added_row_bytes(const ChannelOrder& order) const;

  // The cheapest of the channel orders; of those that cost the same, the first.
  ChannelOrder cheapest_order() const;

 private:
  std::uint64_t patterns_ = 0;
  ChangeCounts rows_by_change_{};
  ChangeCounts added_by_change_{};
};

}  // namespace xm2t
