#include "report/tracker_findings.h"

#include <algorithm>

#include "module/row_decoder.h"

namespace xm2t {
namespace {

// A pattern played in more separate stretches than this has its closest two taken as one, so that
// a pass of any length keeps a bounded record; real songs come nowhere near it.
constexpr std::size_t kMaxRanges = 16;

// Whether the player's first row of a pattern sounds or silences channel `c` on purpose: a note or
// a key off. Anything else there, a stored 0 included, leaves the channel silent in the player.
bool first_row_sets_note(const TrackerRow& first_row, unsigned c) {
  return first_row[c].tracker_takes_note();
}

bool first_row_sets_speed(const TrackerRow& first_row) {
  return std::any_of(first_row.begin(), first_row.end(),
                     [](const TrackerEntry& entry) { return entry.sets_speed(); });
}

void add_range(std::vector<RowRange>& ranges, RowRange range) {
  // Merged with every range it overlaps or touches.
  auto at =
      std::lower_bound(ranges.begin(), ranges.end(), range,
                       [](const RowRange& a, const RowRange& b) { return a.first < b.first; });
  if (at != ranges.begin() && std::prev(at)->last + 1 >= range.first) --at;
  auto end = at;
  while (end != ranges.end() && end->first <= range.last + 1) {
    range.first = std::min(range.first, end->first);
    range.last = std::max(range.last, end->last);
    ++end;
  }
  at = ranges.erase(at, end);
  ranges.insert(at, range);
  if (ranges.size() <= kMaxRanges) return;
  std::size_t closest = 0;
  for (std::size_t i = 1; i + 1 < ranges.size(); ++i) {
    if (ranges[i + 1].first - ranges[i].last < ranges[closest + 1].first - ranges[closest].last) {
      closest = i;
    }
  }
  ranges[closest].last = ranges[closest + 1].last;
  ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(closest) + 1);
}

}  // namespace

void TrackerFindings::begin_pass() {
  cut_notes = {};
  reset_speeds = {};
  zero_notes = {};
  silenced_notes = {};
  revived_notes = {};
  entered.assign(order_count_, false);
  path.clear();
  for (std::vector<RowRange>& ranges : played) ranges.clear();
}

void TrackerFindings::enter(const TrackerVisit& visit) {
  carried = visit.voices;
  if (visit.order < entered.size()) entered[visit.order] = true;
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    if (visit.sounding[c] != 0 && !first_row_sets_note(visit.first_row, c)) {
      cut_notes.add(PassPlace{visit.order, visit.pattern, 0, c + 1, visit.sounding[c]});
      break;
    }
  }
  if (visit.speed != tempo_ && !first_row_sets_speed(visit.first_row)) {
    reset_speeds.add(PassPlace{visit.order, visit.pattern, 0, 0, visit.speed});
  }
}

void TrackerFindings::zero_note(const TrackerVisit& visit, std::uint32_t row, unsigned channel,
                                std::uint8_t held, std::uint64_t times) {
  zero_notes.add(PassPlace{visit.order, visit.pattern, row, channel, held}, times);
}

void TrackerFindings::leave(const TrackerVisit& visit, std::uint32_t lowest, std::uint32_t last) {
  add_range(played[visit.pattern], RowRange{lowest, last});
  if (path.size() < kPathSteps) path.push_back(PathStep{visit.order, visit.row, last});
}

void TrackerFindings::row_played(const TrackerVisit& visit, const PlayedRow& row) {
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    if ((row.by_volume >> c & 1u) == 0) continue;
    const bool silenced =
        row.sounding[c] == 0 || (row.changes_from[c] != 0 && row.changed_to[c] == 0);
    (silenced ? silenced_notes : revived_notes)
        .add(PassPlace{visit.order, visit.pattern, row.row, c + 1, 0});
  }
}

}  // namespace xm2t
