// The report's tally of the one walk over a song: each pattern's facts as the player will play it,
// and what the player does not play, each finding counted with where it is first.
#pragma once

#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "module/song_walk.h"
#include "module/tracker_walk.h"
#include "module/xm_layout.h"
#include "output/pattern_writer.h"
#include "output/player_costs.h"
#include "report/tracker_terms.h"
#include "util/first_found.h"

namespace xm2t {

// Where an entry stands, as the converter's messages count: rows from 0, channels from 1.
struct Place {
  std::uint32_t pattern = 0;
  std::uint32_t row = 0;
  unsigned channel = 0;
};

// How often a finding of the walk occurs, where first, and the value found there.
struct Tally : FirstFound<Place> {
  std::uint8_t first_value = 0;

  void add(const Place& place, std::uint8_t value = 0) { add_if(true, place, value); }
  // Counts without a branch on `when`, which the entries of a song vary unpredictably; only the
  // first finding takes the branch.
  void add_if(bool when, const Place& place, std::uint8_t value = 0) {
    if (count == 0 && when) {
      first = place;
      first_value = value;
    }
    count += when;
  }
};

// A first-row duty that a later channel of the same row replaced.
struct ReplacedDuty {
  unsigned channel = 0;
  std::uint8_t value = 0;
  unsigned by_channel = 0;
  std::uint8_t by_value = 0;
};

// Rows after the first, by the channels whose values changed (bit c - 1 for channel c).

struct PatternFacts {
  std::uint32_t number = 0;
  std::uint32_t rows = 0;
  bool stored = true;
  std::optional<std::uint8_t> duty;       // none for a pattern without rows
  std::optional<DutySource> duty_source;  // none: the global duty
  std::bitset<256> speeds;
  std::uint64_t bytes = 0;
  // Speed 0 on a row that changes nothing: its word is the end word, so the player stops there.
  std::optional<std::uint32_t> ending_row;
  Tally speed_zero;  // speed 0 on rows that change something, up to the ending row
  std::optional<ReplacedDuty> replaced_duty;
  ChangeCounts change_masks{};

  std::uint32_t rows_played() const { return ending_row.value_or(rows); }
};

struct Findings {
  Tally instruments;
  std::array<Tally, 6> volume_kinds;  // by VolumeKind
  // By effect type, and E by its command; B, D, E6x and EEx change the song's flow instead.
  std::array<Tally, 256> effects;
  std::array<Tally, 16> extended_effects;
  Tally bpm_effects;
  std::array<Tally, 256> flow_effects;
  std::array<Tally, 16> extended_flow_effects;
  Tally volume_as_duty;
  // Arpeggios on a channel that plays a note there: the rest do nothing.
  Tally arpeggios;
  // Note delays (EDx, x above 0) on a note or a key off.
  Tally note_delays;
  // By channel order: the patterns whose duty it would change (the last entry of the first row
  // that carries a duty byte gives it), and the rows whose speed (the last speed effect's).
  std::array<std::uint64_t, kChannelOrderCount> duties_changed{};
  std::array<std::uint64_t, kChannelOrderCount> speeds_changed{};
};

// Tallies the walk: each pattern's facts, and what the player does not play.
class SongTally final : public SongWatcher, public EntryWatcher {
 public:
  // `tracker` is the song as the tracker plays it, which must outlive the tally.
  SongTally(std::uint8_t global_duty, const TrackerSong& tracker)
      : global_duty_(global_duty), tracker_(tracker) {}

  void begin_pattern(std::uint32_t number, const PatternLocation& location, bool stored) override;
  void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) override;
  void row(std::uint32_t row, const RowState& before, const RowState& after) override;
  Status end_pattern() override;
  EntryWatcher* entry_watcher() override { return this; }
  // Every entry: the tracker's straight plays, walked beside it, need every note anyway.
  bool watches_every_entry() const override { return true; }
  void entry(std::uint32_t row, unsigned channel, const EntryFields& fields) override;

  std::vector<PatternFacts> patterns;
  Findings findings;

 private:
  // The instrument and volume columns: the duty byte of the first row, or dropped.
  void tally_columns(const Place& place, const EntryFields& fields);

  // The duty bytes of the first row, in channel order.
  void note_first_row_duty(unsigned channel, std::uint8_t value);

  // Another order of the channels would take the duty from the entry it puts last.
  void count_duty_changes(std::uint8_t duty);

  // Of two speed effects on one row the later channel's stands; another order may put the other
  // later.
  void count_speed_changes();

  // The last duty byte of the first row stands; an earlier one that set another duty is lost.
  void note_replaced_duty(PatternFacts& facts);

  std::array<std::pair<unsigned, std::uint8_t>, xm::kChannels> first_row_duties_{};
  std::size_t first_row_duty_count_ = 0;
  // A position jump that takes the tracker where the player goes anyway is no difference.
  bool jump_goes_on_as_the_player(std::uint32_t row, std::uint8_t target) const;

  std::uint8_t global_duty_;
  const TrackerSong& tracker_;
  // The arpeggios of the row being decoded, bit c - 1 for channel c, told once its notes are.
  unsigned row_arpeggio_channels_ = 0;
  // The speed effects of the row being decoded: bit c - 1 for channel c, and their speeds.
  unsigned row_speed_channels_ = 0;
  std::array<std::uint8_t, xm::kChannels> row_speeds_{};
};

}  // namespace xm2t
