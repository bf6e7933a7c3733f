// The pattern blocks of music.asm: per used pattern a label, a duty byte and one row word per row,
// each followed by the frequency values of the channels that changed.
#pragma once

#include <bit>
#include <cstdint>

#include "module/song_walk.h"
#include "module/xm_layout.h"
#include "util/text_buffer.h"

namespace xm2t {

// How a row is encoded: the two flag digits of its word's low byte, and how many channel values
// follow the word (those of the highest-numbered channel that changed and of every one below it).
struct RowFlags {
  char digits[2];
  unsigned channels_written;
};
// The channels whose notes differ between `before` and `after`: bit c - 1 for channel c.
inline unsigned changed_channels(const RowState& before, const RowState& after) {
  unsigned changed = 0;
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    changed |= unsigned{after.chan_note[c] != before.chan_note[c]} << c;
  }
  return changed;
}
// How many channel values follow the word of row `row` whose channels changed as `changed` says
// (bits as changed_channels() gives them): those of the highest-numbered channel that changed and
// of every one below it. The first row carries all four. (Without a branch on `changed`, which
// is hard to predict.)
constexpr unsigned values_written(std::uint32_t row, unsigned changed) {
  return row == 0 ? xm::kChannels : static_cast<unsigned>(std::bit_width(changed));
}
// The encoding of a row after the first whose channels changed as `changed` says.
const RowFlags& flags_for_changes(unsigned changed);
// The encoding of row `row` whose channels changed as `changed` says.
const RowFlags& row_flags(std::uint32_t row, unsigned changed);

// The bytes a pattern block's parts take once assembled: the duty byte, a row (its word and
// `values` channel values), the end word.
inline constexpr std::uint64_t kDutyBytes = 1;
inline constexpr std::uint64_t kRowWordBytes = 2;
inline constexpr std::uint64_t kChannelValueBytes = 2;
constexpr std::uint64_t row_bytes(unsigned values) {
  return kRowWordBytes + kChannelValueBytes * values;
}
constexpr std::uint64_t row_bytes(const RowFlags& flags) {
  return row_bytes(flags.channels_written);
}
inline constexpr std::uint64_t kEndWordBytes = 2;

// Writes a block for every pattern the walk visits: a number the module does not store is
// written as a stored empty pattern of as many rows would be. Once `out` can no longer hand its
// text on, the walk ends with "Could not write music.asm" at the end of the pattern, so that a full
// disk is found within a pattern of where it filled.
class PatternWriter final : public SongWatcher {
 public:
  explicit PatternWriter(TextBuffer& out) : out_(out) {}

  void begin_pattern(std::uint32_t number, const PatternLocation& location, bool stored) override;
  void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) override;
  void row(std::uint32_t row, const RowState& before, const RowState& after) override;
  Status end_pattern() override;

 private:
  TextBuffer& out_;
};

}  // namespace xm2t
