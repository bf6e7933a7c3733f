/*
 * Sorts each row after a pattern's first by the set of channels whose sounding note changes there,
 * held as a bit mask, so that any channel order can be priced afterwards from the counts alone. A
 * pass that begins again clears them first.
 */
#include "prepare/pattern_survey.h"

#include "module/tracker_walk.h"
#include "util/select.h"

namespace xm2t {

void PatternSurvey::pass_begins() {
  patterns_ = 0;
  rows_by_change_.fill(0);
  added_by_change_.fill(0);
}

void PatternSurvey::new_pattern(std::uint32_t, const PreparedPattern& pattern) {
  ++patterns_;
  Sounding notes{};
  for (std::size_t r = 0; r < pattern.rows.size(); ++r) {
    unsigned changed = 0;
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      // Without a branch: which cells have a note is hard to predict.
      const std::uint8_t note = pattern.rows[r][c].note;
      const std::uint8_t after = select_byte(note != 0, sounding_after(note), notes[c]);
      // Bit `c` stands for channel `c`: changes on channels 0 and 2 give 1 + 4 = 5.
      changed |= unsigned{after != notes[c]} << c;
      notes[c] = after;
    }
    // Skipped only after `notes` took the first row, so row 1 is compared with it.
    if (r == 0) continue;
    ++rows_by_change_[changed];
    if (pattern.row_added(r)) ++added_by_change_[changed];
  }
}

std::uint64_t PatternSurvey::pattern_bytes(const ChannelOrder& order) const {
  return pattern_block_bytes(patterns_, rows_by_change_, order);
}

std::uint64_t PatternSurvey::added_row_bytes(const ChannelOrder& order) const {
  return pattern_block_bytes(0, added_by_change_, order);
}

ChannelOrder PatternSurvey::cheapest_order() const {
  return channel_orders()[xm2t::cheapest_order(patterns_, rows_by_change_,
                                               [](std::size_t) { return true; })];
}

}  // namespace xm2t
