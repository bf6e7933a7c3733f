// The tracker's pass unrolled for the player: row by row into patterns that the player plays from
// their first row to their last, each starting from silence at the module's tempo.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "module/tracker_walk.h"
#include "prepare/prepared_module.h"
#include "prepare/prepared_pattern.h"
#include "util/first_found.h"
#include "util/status.h"

namespace xm2t {

// "order entry 3 (pattern 5), row 12".
std::string place_text(const PassPlace& place);

// Lays the tracker's pass out row by row into patterns that the player plays from their first
// row to their last, each starting from silence at the module's tempo.
class UnrolledPass final : public TrackerListener {
 public:
  UnrolledPass(std::uint8_t tempo, std::uint16_t bpm, std::size_t order_entries,
               const PatternKey& key_seeds, PatternOutlet& outlet, bool rows_only = false)
      : rows_only_(rows_only),
        tempo_(tempo),
        start_bpm_(bpm),
        bpm_(bpm),
        order_entries_(order_entries),
        key_seeds_(key_seeds),
        outlet_(&outlet) {}

  // The outlet is told the patterns of the pass that starts again as they come once more.
  void begin_pass() override;

  void enter(const TrackerVisit& visit) override;

  void zero_note(const TrackerVisit&, std::uint32_t, unsigned, std::uint8_t,
                 std::uint64_t) override {}

  void stopped(const TrackerVisit&, std::uint32_t) override { stopped_ = true; }

  void leave(const TrackerVisit& visit, std::uint32_t lowest, std::uint32_t last) override;

  void row_played(const TrackerVisit& visit, const PlayedRow& played) override;

  // Ends the unrolling; a song the format cannot hold is a fault.
  Status finish();

  std::uint32_t patterns() const { return static_cast<std::uint32_t>(keys_.size()); }
  const std::vector<std::uint8_t>& orders() const { return orders_; }
  PrepareSummary& summary() { return summary_; }
  const FirstFound<PassPlace>& bpm_changes() const { return bpm_changes_; }
  // With rows kept whole: the rows whose notes change within them, by what changes them, left
  // out (the row plays what the tracker plays on its first tick).
  enum TickEvent : unsigned { kArpeggio, kNoteDelay, kNoteCut, kKeyOffEffect, kTickEvents };
  const std::array<FirstFound<PassPlace>, kTickEvents>& left_out() const { return left_out_; }
  std::uint16_t start_bpm() const { return start_bpm_; }
  const TrackerVisit& first_visit() const { return first_visit_; }
  // The last visit entered: where a pass that loops comes back.
  const TrackerVisit& last_visit() const { return visit_; }

 private:
  bool stopped_ = false;
  // Adds a row of `ticks` ticks that plays `entries` (none: nothing new but the length).
  void add_row(const TrackerRow* entries, const PlayedRow& played, std::uint8_t ticks,
               bool had_speed);

  // `effects`: some entry of the row has an effect.
  void add_pieces(const PlayedRow& played, std::uint64_t ticks, bool had_speed, bool effects);

  void count_left_out(const PlayedRow& played);

  bool rows_only_;
  std::array<FirstFound<PassPlace>, kTickEvents> left_out_;
  void open_pattern(std::uint32_t row);

  void close_pattern();

  std::uint8_t tempo_;
  std::uint16_t start_bpm_;
  std::uint16_t bpm_;  // the tracker's, as the pass goes
  std::size_t order_entries_;
  PatternKey key_seeds_;
  PrepareSummary summary_;
  std::vector<bool> played_orders_ = std::vector<bool>(order_entries_, false);
  std::vector<std::vector<std::uint32_t>> entry_states_ =
      std::vector<std::vector<std::uint32_t>>(kMaxPatterns);
  std::uint64_t visits_ = 0;
  TrackerVisit first_visit_;
  TrackerVisit visit_;
  std::uint64_t played_ = 0;  // rows played in the visit
  bool first_of_visit_ = false;
  FirstFound<PassPlace> bpm_changes_;
  bool open_ = false;
  bool played_out_ = false;  // adding the rows of a row played out tick by tick
  std::array<bool, xm::kChannels> after_played_out_{};  // the player's note is from one played out
  PreparedPattern pattern_;
  Sounding player_notes_{};
  std::uint8_t player_speed_ = 0;
  PatternOutlet* outlet_;
  std::vector<PatternKey> keys_;  // of the patterns met, by number
  std::vector<std::uint8_t> orders_;
  Status overflow_;
};

}  // namespace xm2t
