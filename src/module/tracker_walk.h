// The song as FastTracker 2 plays it: the order list followed row by row with its position jumps,
// pattern breaks, pattern loops, pattern delays, speeds and restart position, the notes that go
// on sounding from one pattern into the next, and the speed that carries over. The player follows
// none of this: it plays every row of every listed pattern in order, each pattern from the
// module's tempo and from silence. Whatever tells the two apart walks the song through here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "module/header.h"
#include "module/song_walk.h"
#include "module/xm_layout.h"

namespace xm2t {

// A channel's entry as the tracker reads it.
struct TrackerEntry {
  bool has_note = false;  // the entry stores a note field
  std::uint8_t note = 0;  // as stored: 0 (no note to the tracker), 1-96, or key off
  std::uint8_t effect = 0;
  std::uint8_t param = 0;

  // Whether the player, which takes every stored note field, starts this row's note anew: a note,
  // a key off, or a stored 0, which silences it.
  bool player_sets_note() const { return has_note; }
};
using TrackerRow = std::array<TrackerEntry, xm::kChannels>;

// The note each channel is sounding: 0 for none, else 1-96.
using Sounding = std::array<std::uint8_t, xm::kChannels>;

// An order entry as the tracker enters it.
struct TrackerVisit {
  std::uint64_t index = 0;  // the visits before it in the pass
  std::uint32_t order = 0;
  std::uint8_t pattern = 0;
  std::uint32_t row = 0;   // the row the tracker enters at
  std::uint32_t rows = 0;  // the pattern's rows to the tracker
  std::uint8_t speed = 0;  // the speed it enters at
  Sounding sounding{};     // the notes still sounding as it enters
  TrackerRow first_row{};  // the pattern's row 0, where the player always starts it
};

// Told of one pass of the tracker, visit by visit and row by row.
class TrackerListener {
 public:
  virtual ~TrackerListener() = default;
  // The pass starts (again, after a first try that the walk could not finish in bounded memory:
  // whatever was told before is to be forgotten).
  virtual void begin_pass() = 0;
  // A visit begins; the last call of a pass that loops enters the visit it comes back to, with
  // what the tracker carries into it this time, and no rows follow.
  virtual void enter(const TrackerVisit& visit) = 0;
  // Row `row` of the visit is played with `entries`; `sounding` is what sounded before it.
  virtual void row(const TrackerVisit& visit, std::uint32_t row, const TrackerRow& entries,
                   const Sounding& sounding) = 0;
  // The visit played rows `lowest` to `last` (every row between at least once) and leaves the
  // pattern after `last`.
  virtual void leave(const TrackerVisit& visit, std::uint32_t lowest, std::uint32_t last) = 0;
};

// One pass of the tracker through the song: from the first row until it enters an order entry at
// a row, with every channel's pattern loop row and count, as it entered it before, or until a
// speed 0 stops it.
struct TrackerPass {
  enum class End : std::uint8_t { kLoops, kStops, kTooLong };
  End end = End::kLoops;
  std::uint64_t visits = 0;
  std::uint64_t rows = 0;
  // FastTracker 2's time for those rows: a tick lasts 2.5 / BPM seconds, a row `speed` ticks
  // (times one plus a pattern delay). None when the BPM is unknown or 0.
  std::optional<double> seconds;
  // kLoops: the visit it comes back to, counted from 0, and its order entry and row.
  std::uint64_t loop_visit = 0;
  std::uint32_t loop_order = 0;
  std::uint32_t loop_row = 0;
  // kStops: where the speed 0 is.
  std::uint32_t stop_order = 0;
  std::uint32_t stop_pattern = 0;
  std::uint32_t stop_row = 0;
};

// A pass longer than this is not followed to its end (kTooLong): 256 patterns of 65535 rows fit.
inline constexpr std::uint64_t kMaxTrackerRows = std::uint64_t{1} << 24;

// The song as the tracker sees it: the order list (a song length of 0 plays the order table's
// first entry) and the rows of each pattern (64 for a pattern stored without rows or not stored).
struct TrackerSong {
  std::vector<std::uint8_t> orders;
  std::uint32_t restart = 0;  // within the order list
};
TrackerSong tracker_song(ModuleReader& reader, const Song& song, const LaterHeaderFields& fields);
std::uint32_t tracker_rows(const PatternLocation& location);

// Follows one pass, telling `listener`. The song's patterns must have decoded without a fault
// (walk_song); a fault found now ends a pattern's data as if it were empty there.
TrackerPass follow_tracker(ModuleReader& reader, const Song& song, const LaterHeaderFields& fields,
                           TrackerListener& listener);

}  // namespace xm2t
