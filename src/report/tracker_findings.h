// What the tracker's pass through a song shows that the player does otherwise: notes it holds
// into a pattern that the player starts silent, speeds it carries that the player resets, stored
// notes of 0 that the player takes as silence, notes its volume silences or brings back, and the
// order entries and rows it never reaches,
// which the player plays all the same.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "module/tracker_walk.h"
#include "module/xm_layout.h"
#include "util/first_found.h"

namespace xm2t {

// A finding of the pass: how often, and where first.
using PassFinding = FirstFound<PassPlace>;

// One visit of the tracker's path: the order entry, and the rows it played from and to.
struct PathStep {
  std::uint32_t order = 0;
  std::uint32_t first_row = 0;
  std::uint32_t last_row = 0;
};
// The path is kept up to this many visits, for a picture of the song.
inline constexpr std::size_t kPathSteps = 1024;

// Rows of one pattern, as disjoint ranges in row order.
struct RowRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

class TrackerFindings final : public TrackerListener {
 public:
  TrackerFindings(std::uint8_t tempo, std::size_t order_count)
      : tempo_(tempo), order_count_(order_count) {}

  void begin_pass() override;
  void enter(const TrackerVisit& visit) override;
  void zero_note(const TrackerVisit& visit, std::uint32_t row, unsigned channel, std::uint8_t held,
                 std::uint64_t times) override;
  void leave(const TrackerVisit& visit, std::uint32_t lowest, std::uint32_t last) override;
  void row_played(const TrackerVisit& visit, const PlayedRow& row) override;

  PassFinding cut_notes;     // visits entered with a note the player's first row drops
  PassFinding reset_speeds;  // visits entered at a speed the player's first row does not set
  PassFinding zero_notes;    // rows that store a note 0 on a sounding channel
  // Rows of a channel whose volume silences a note the player plays, or brings back one that a
  // key off ended.
  PassFinding silenced_notes;
  PassFinding revived_notes;
  // The voices the last visit entered carries in: where a pass that loops comes back with.
  Voices carried{};
  std::vector<bool> entered;   // by order entry
  std::vector<PathStep> path;  // the first kPathSteps visits
  // By pattern number: the rows the tracker played, merged.
  std::array<std::vector<RowRange>, xm::kOrderablePatterns> played;

 private:
  std::uint8_t tempo_;
  std::size_t order_count_;
};

}  // namespace xm2t
