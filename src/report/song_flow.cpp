#include "report/song_flow.h"

#include <algorithm>
#include <array>
#include <set>
#include <span>

#include "module/xm_layout.h"

namespace xm2t {
namespace {

// Where the tracker goes after a row, and how long the row lasted.
struct RowOutcome {
  std::optional<std::uint32_t> next_order;  // a jump or break leaves the pattern
  std::uint32_t next_row = 0;
  bool broke = false;                    // a break names the row, whatever jump comes with it
  std::optional<std::uint32_t> loop_to;  // a pattern loop goes back within it
  unsigned delay = 0;                    // extra row times of a pattern delay
};

// Per channel: where a pattern loop starts and how many times it has still to go back.
struct LoopState {
  std::array<std::uint32_t, xm::kChannels> start{};
  std::array<unsigned, xm::kChannels> left{};
};

class TrackerPass {
 public:
  explicit TrackerPass(const TrackerSong& song)
      : song_(song), speed_(song.tempo), bpm_(song.bpm.value_or(0)), timed_(song.bpm.has_value()) {}

  TrackerLoop run() {
    const std::vector<std::uint8_t>& orders = *song_.orders;
    TrackerLoop loop;
    if (orders.empty()) {
      loop.repeats = true;
      loop.seconds = 0.0;
      return loop;
    }
    std::uint32_t order = 0;
    std::uint32_t row = 0;
    std::set<std::uint64_t> entered;
    while (entered.insert((std::uint64_t{order} << 32) | row).second) {
      const PatternFlow& pattern = (*song_.patterns)[orders[order]];
      std::uint32_t next_row = 0;
      const std::optional<std::uint32_t> jumped = play_pattern(pattern, order, row, next_row);
      if (rows_ > kMaxTrackerRows) return loop;
      order = jumped.value_or(order + 1);
      row = next_row;
      if (order >= orders.size()) order = song_.restart < orders.size() ? song_.restart : 0;
      if (row >= (*song_.patterns)[orders[order]].rows) row = 0;
    }
    loop.repeats = true;
    loop.rows = rows_;
    if (timed_) loop.seconds = seconds_;
    return loop;
  }

 private:
  // Plays `pattern` from `row`; the order a jump or break leads to, none at its end.
  std::optional<std::uint32_t> play_pattern(const PatternFlow& pattern, std::uint32_t order,
                                            std::uint32_t row, std::uint32_t& next_row) {
    LoopState loops;
    auto next_event = first_event_at(pattern, row);
    while (row < pattern.rows && rows_ <= kMaxTrackerRows) {
      // Rows mostly follow one another: the events are found by walking on, and searched for
      // only where a loop goes back.
      if (next_event != pattern.events.begin() && std::prev(next_event)->row >= row) {
        next_event = first_event_at(pattern, row);
      }
      auto last = next_event;
      while (last != pattern.events.end() && last->row == row) ++last;
      const RowOutcome outcome =
          play_row({pattern.events.data() + (next_event - pattern.events.begin()),
                    static_cast<std::size_t>(last - next_event)},
                   order, row, loops);
      next_event = last;
      if (outcome.next_order) {
        next_row = outcome.next_row;
        return outcome.next_order;
      }
      row = outcome.loop_to.value_or(row + 1);
    }
    return std::nullopt;
  }

  RowOutcome play_row(std::span<const FlowEvent> events, std::uint32_t order, std::uint32_t row,
                      LoopState& loops) {
    RowOutcome outcome;
    for (const FlowEvent& event : events) apply(event, order, row, loops, outcome);
    ++rows_;
    if (bpm_ == 0) timed_ = false;
    if (timed_) seconds_ += speed_ * (1.0 + outcome.delay) * 2.5 / bpm_;
    return outcome;
  }

  void apply(const FlowEvent& event, std::uint32_t order, std::uint32_t row, LoopState& loops,
             RowOutcome& outcome) {
    const unsigned channel = event.channel - 1;
    switch (event.kind) {
      case FlowEvent::kJump:
        outcome.next_order = event.param;
        if (!outcome.broke) outcome.next_row = 0;
        break;
      case FlowEvent::kBreak:
        // The row of a break is written in decimal digits.
        if (!outcome.next_order) outcome.next_order = order + 1;
        outcome.next_row = (event.param >> 4) * 10u + (event.param & 0x0F);
        outcome.broke = true;
        break;
      case FlowEvent::kLoop:
        if ((event.param & 0x0F) == 0) {
          loops.start[channel] = row;
        } else if (loops.left[channel] == 0) {
          loops.left[channel] = event.param & 0x0F;
          outcome.loop_to = loops.start[channel];
        } else if (--loops.left[channel] > 0) {
          outcome.loop_to = loops.start[channel];
        }
        break;
      case FlowEvent::kDelay:
        outcome.delay = event.param & 0x0F;
        break;
      case FlowEvent::kSpeed:
        speed_ = event.param;
        break;
      case FlowEvent::kBpm:
        bpm_ = event.param;
        break;
    }
  }

  // The first event at or after `row`.
  static std::vector<FlowEvent>::const_iterator first_event_at(const PatternFlow& pattern,
                                                               std::uint32_t row) {
    return std::lower_bound(
        pattern.events.begin(), pattern.events.end(), row,
        [](const FlowEvent& event, std::uint32_t wanted) { return event.row < wanted; });
  }

  const TrackerSong& song_;
  unsigned speed_;
  unsigned bpm_;
  bool timed_;
  std::uint64_t rows_ = 0;
  double seconds_ = 0;
};

}  // namespace

TrackerLoop follow_tracker(const TrackerSong& song) {
  return TrackerPass(song).run();
}

}  // namespace xm2t
