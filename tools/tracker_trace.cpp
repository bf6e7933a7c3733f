/*
 * Writes the tracker walk down as text, so that two walks over one module can be compared as
 * strings. The walk calls a listener, which appends a line as a visit is entered, gathers the
 * notes of 0 told during it, and writes those out just before the line for leaving. The closing
 * line comes from the result the walk returns, so it is added after the last callback.
 */
#include "tracker_trace.h"

#include <array>
#include <cstdio>

#include "module/byte_source.h"
#include "module/module_reader.h"
#include "module/tracker_walk.h"

namespace xmfixture {
namespace {

using xm2t::TrackerVisit;

// Puts a space before each value, so 0 and 49 give " 0 49" and an empty span gives nothing.
std::string numbers(std::span<const std::uint8_t> values) {
  std::string text;
  for (const std::uint8_t value : values) text += ' ' + std::to_string(value);
  return text;
}

class Trace final : public xm2t::TrackerListener {
 public:
  // Drops what an earlier pass wrote, so the record covers the pass begun last.
  void begin_pass() override { text.clear(); }
  void enter(const TrackerVisit& visit) override {
    text += "enter " + std::to_string(visit.index) + ' ' + std::to_string(visit.order) + '@' +
            std::to_string(visit.row) + " pattern " + std::to_string(visit.pattern) + " rows " +
            std::to_string(visit.rows) + " speed " + std::to_string(visit.speed) + " sounding" +
            numbers(visit.sounding) + " first row";
    for (const xm2t::TrackerEntry& entry : visit.first_row) {
      text += ' ' + std::to_string(entry.has_note) + '/' + std::to_string(entry.note) + '/' +
              std::to_string(entry.effect) + '/' + std::to_string(entry.param);
    }
    text += '\n';
  }
  // Told one at a time or all at once: written at the visit's end, the first of the visit and
  // then each channel's first and count.
  void zero_note(const TrackerVisit&, std::uint32_t row, unsigned channel, std::uint8_t held,
                 std::uint64_t times) override {
    // The text doubles as the flag for "none yet": once set it is never empty until leave() clears
    // it.
    if (first_zero_.empty()) {
      first_zero_ = " first row " + std::to_string(row) + " channel " + std::to_string(channel);
    }
    // Channels count from 1 here, the array from 0.
    Zeros& zeros = zeros_[channel - 1];
    if (zeros.times == 0) {
      zeros.first_row = row;
      zeros.held = held;
    }
    // Summing makes the grouping of calls invisible: row 4 once and then row 9 once reads the same
    // as row 4 told with 2 times, "from row 4" and "times 2".
    zeros.times += times;
  }
  void leave(const TrackerVisit& visit, std::uint32_t lowest, std::uint32_t last) override {
    if (!first_zero_.empty()) text += "zeros" + first_zero_ + '\n';
    // Goes by channel number, so the order in which different channels were told shows only in the
    // first-zero line.
    for (unsigned c = 0; c < zeros_.size(); ++c) {
      if (zeros_[c].times == 0) continue;
      text += "zeros channel " + std::to_string(c + 1) + " from row " +
              std::to_string(zeros_[c].first_row) + " held " + std::to_string(zeros_[c].held) +
              " times " + std::to_string(zeros_[c].times) + '\n';
    }
    // Both are emptied here so that the next visit starts its own counts.
    first_zero_.clear();
    zeros_ = {};
    text += "leave " + std::to_string(visit.index) + ' ' + std::to_string(lowest) + '-' +
            std::to_string(last) + '\n';
  }

  std::string text;

 private:
  struct Zeros {
    std::uint32_t first_row = 0;
    std::uint8_t held = 0;
    std::uint64_t times = 0;
  };
  std::string first_zero_;
  std::array<Zeros, 4> zeros_{};
};

}  // namespace

// Failures come back as short texts in place of a record; "no walk" is possible only with
// `straight`.
std::string tracker_trace(std::span<const std::uint8_t> module, bool straight) {
  xm2t::MemorySource source(module);
  xm2t::ModuleReader reader(source);
  xm2t::Song song;
  if (!xm2t::read_song(reader, song).ok()) return "no song";
  // Declared out here because follow_tracker() gets its address below.
  xm2t::StraightPlays plays;
  if (straight && !xm2t::walk_song(reader, song, 0x20, plays).ok()) return "no walk";
  Trace trace;
  const xm2t::LaterHeaderFields fields = xm2t::read_later_fields(reader);
  const xm2t::TrackerPass pass =
      xm2t::follow_tracker(reader, song, fields, xm2t::tracker_song(reader, song, fields), trace,
                           straight ? &plays : nullptr);
  // Stays "untimed" when the pass has no length in seconds.
  char seconds[32] = "untimed";
  if (pass.seconds) std::snprintf(seconds, sizeof seconds, "%.9f", *pass.seconds);
  return trace.text + "end " + std::to_string(static_cast<int>(pass.end)) + " visits " +
         std::to_string(pass.visits) + " rows " + std::to_string(pass.rows) + " loop " +
         std::to_string(pass.loop_visit) + ' ' + std::to_string(pass.loop_order) + '@' +
         std::to_string(pass.loop_row) + " stop " + std::to_string(pass.stop_order) + '@' +
         std::to_string(pass.stop_row) + ' ' + seconds + '\n';
}

}  // namespace xmfixture
