/*
 * Sums the pattern blocks into one running total, through the walk's calls or whole from change
 * counts.
 */
#include "output/song_size.h"

#include "output/pattern_writer.h"
#include "output/player_costs.h"
#include "output/sequence_writer.h"

namespace xm2t {

void SongSizeCounter::begin_pattern(std::uint32_t, const PatternLocation&, bool) {
  pattern_bytes_ += kEndWordBytes;
}

void SongSizeCounter::pattern_duty(std::uint8_t, std::optional<DutySource>) {
  pattern_bytes_ += kDutyBytes;
}

void SongSizeCounter::row(std::uint32_t row, const RowState& before, const RowState& after) {
  // A later row where only channel 3 changed takes 2 + 2 * 3 = 8 bytes.
  pattern_bytes_ += row_bytes(values_written(row, changed_channels(before, after)));
}

// Counts the duty byte, first row and end word too, so the walk's calls must not also count this
// pattern.
void SongSizeCounter::add_pattern_read_whole(const ChangeCounts& rows) {
  // The converter writes the channels in the module's own order.
  pattern_bytes_ += pattern_block_bytes(1, rows, channel_orders().front());
}

std::uint64_t SongSizeCounter::song_bytes(const Song& song) const {
  return sequence_bytes(song.orders.entries().size()) + pattern_bytes_;
}

}  // namespace xm2t
