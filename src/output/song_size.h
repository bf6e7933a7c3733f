// The bytes a song takes in the target's memory once music.asm is assembled, counted from the walk
// over it as the converter writes it: what prepare tells of the song before it.
#pragma once

#include <cstdint>

#include "module/song_walk.h"
#include "util/status.h"

namespace xm2t {

// Counts the pattern blocks' bytes from the walk over a song.
class SongSizeCounter final : public SongWatcher {
 public:
  void begin_pattern(std::uint32_t number, const PatternLocation& location, bool stored) override;
  void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) override;
  void row(std::uint32_t row, const RowState& before, const RowState& after) override;
  Status end_pattern() override { return Status(); }
  // A pattern with rows read whole elsewhere, told by its rows after the first (`rows`) rather
  // than by the walk.
  void add_pattern_read_whole(const ChangeCounts& rows);

  // The song's bytes: its sequence block and the pattern blocks counted.
  std::uint64_t song_bytes(const Song& song) const;

 private:
  std::uint64_t pattern_bytes_ = 0;
};

}  // namespace xm2t
