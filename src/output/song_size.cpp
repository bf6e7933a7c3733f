#include "output/song_size.h"

#include "output/pattern_writer.h"
#include "output/sequence_writer.h"

namespace xm2t {

void SongSizeCounter::begin_pattern(std::uint32_t, const PatternLocation&, bool) {
  pattern_bytes_ += kEndWordBytes;
}

void SongSizeCounter::pattern_duty(std::uint8_t, std::optional<DutySource>) {
  pattern_bytes_ += kDutyBytes;
}

void SongSizeCounter::row(std::uint32_t row, const RowState& before, const RowState& after) {
  pattern_bytes_ += row_bytes(values_written(row, changed_channels(before, after)));
}

// As the walk tells a pattern with rows: it begins, its duty, its first row, then the others.
void SongSizeCounter::add_pattern_read_whole(const RowsByChange& rows) {
  begin_pattern(0, PatternLocation{}, true);
  pattern_duty(0, std::nullopt);
  pattern_bytes_ += row_bytes(values_written(0, 0));
  for (unsigned changed = 0; changed < rows.size(); ++changed) {
    pattern_bytes_ += rows[changed] * row_bytes(values_written(1, changed));
  }
}

std::uint64_t SongSizeCounter::song_bytes(const Song& song) const {
  return sequence_bytes(song.orders.entries().size()) + pattern_bytes_;
}

}  // namespace xm2t
