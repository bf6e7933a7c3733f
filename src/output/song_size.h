// The bytes a song takes in the target's memory once music.asm is assembled: what the report's
// size line says, for a program that compares two modules.
#pragma once

#include <cstdint>

#include "module/song_walk.h"
#include "util/status.h"

namespace xm2t {

// Counts the pattern blocks' bytes from the walk over a song; a watcher of its own, or the base of
// one that wants more of the walk.
class SongSizeCounter : public SongWatcher {
 public:
  void begin_pattern(std::uint32_t number, const PatternLocation& location, bool stored) override;
  void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) override;
  void row(std::uint32_t row, const RowState& before, const RowState& after) override;
  Status end_pattern() override { return Status(); }

  // The song's bytes: its sequence block and the pattern blocks counted.
  std::uint64_t song_bytes(const Song& song) const;

 private:
  std::uint64_t pattern_bytes_ = 0;
};

}  // namespace xm2t
