// The tracker's way through a song: the order list followed with its position jumps, pattern
// breaks, pattern loops, pattern delays and restart position, which the player ignores, playing
// every row of every listed pattern in order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace xm2t {

// An effect that changes the tracker's way or pace through a pattern.
struct FlowEvent {
  enum Kind : std::uint8_t { kJump, kBreak, kLoop, kDelay, kSpeed, kBpm };
  std::uint32_t row = 0;
  unsigned channel = 0;  // from 1
  Kind kind = kJump;
  std::uint8_t param = 0;
};

// A pattern as the tracker plays it: its rows and, in row and channel order, its flow events.
struct PatternFlow {
  std::uint32_t rows = 0;
  std::vector<FlowEvent> events;
};

// The song the tracker plays.
struct TrackerSong {
  const std::vector<std::uint8_t>* orders = nullptr;
  std::uint16_t restart = 0;
  std::uint8_t tempo = 0;
  std::optional<std::uint16_t> bpm;  // none where the module does not hold it
  // The pattern of each pattern number an order entry can name.
  const std::vector<PatternFlow>* patterns = nullptr;
};

// One pass of the tracker through the song: from the first row until it comes to a pattern at a
// row where it came before, which it then plays again for ever.
struct TrackerLoop {
  bool repeats = false;  // false: no repeat within kMaxTrackerRows rows
  std::uint64_t rows = 0;
  // FastTracker 2's time for those rows: a tick lasts 2.5 / BPM seconds, a row `speed` ticks
  // (times one plus a pattern delay). None when a row plays at BPM 0 or the BPM is unknown.
  std::optional<double> seconds;
};
inline constexpr std::uint64_t kMaxTrackerRows = 1000000;

TrackerLoop follow_tracker(const TrackerSong& song);

}  // namespace xm2t
