/*
 * Adds up, while a song is walked, what each pattern costs in bytes and which of its effects and
 * columns the player drops or treats differently. begin_pattern opens a record, and the later
 * calls write to the last one. Entries come before the row they belong to: entry only notes
 * speeds, arpeggios and first-row duty bytes, and row or pattern_duty then judges and clears them.
 * A pattern's first-row entries must therefore arrive before its pattern_duty, or their duty bytes
 * are judged with the wrong pattern.
 */
#include "report/song_tally.h"

namespace xm2t {

void SongTally::begin_pattern(std::uint32_t number, const PatternLocation& location, bool stored) {
  PatternFacts& facts = patterns.emplace_back();
  facts.number = number;
  facts.rows = location.pattern_rows;
  facts.stored = stored;
}

void SongTally::pattern_duty(std::uint8_t duty, std::optional<DutySource> source) {
  PatternFacts& facts = patterns.back();
  // Has to run before note_replaced_duty, which empties the list of first-row duty bytes that both
  // read.
  count_duty_changes(duty);
  note_replaced_duty(facts);
  facts.duty = duty;
  facts.duty_source = source;
  facts.bytes += kDutyBytes;
  if (source && source->column == EntryFields::kVolume) {
    findings.volume_as_duty.add(Place{facts.number, 0, source->channel}, duty);
  }
}

void SongTally::row(std::uint32_t row, const RowState& before, const RowState& after) {
  PatternFacts& facts = patterns.back();
  // Called for every row, even one without speed effects, because it also clears the row's speed
  // mask.
  count_speed_changes();
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    // An arpeggio can only be judged now that the row's notes are known; on a silent channel it is
    // not counted.
    if ((row_arpeggio_channels_ >> c & 1u) && after.chan_note[c] != 0) {
      findings.arpeggios.add(Place{facts.number, row, c + 1});
    }
  }
  row_arpeggio_channels_ = 0;
  const unsigned changed = changed_channels(before, after);
  const RowFlags& flags = row_flags(row, changed);
  facts.bytes += row_bytes(flags);
  facts.speeds.set(after.row_speed);
  // The mask is the index: changes on channels 1 and 3 give 0b0101, so slot 5. The first row is
  // left out.
  if (row > 0) ++facts.change_masks[changed];
  // Rows after the ending row still add their bytes above, since they are stored although never
  // played; only further speed zeros are ignored.
  if (after.row_speed != 0 || facts.ending_row) return;
  if (flags.channels_written == 0) {
    facts.ending_row = row;
  } else {
    // Channel 0 stands for the row as a whole, as channels count from 1.
    facts.speed_zero.add(Place{facts.number, row, 0});
  }
}

// Only on a pattern's last row, and only where every order entry that plays the pattern leads
// where the jump does.
bool SongTally::jump_goes_on_as_the_player(std::uint32_t row, std::uint8_t target) const {
  const PatternFacts& facts = patterns.back();
  // In a pattern of 64 rows only a jump on row 63 can pass.
  if (row + 1 != facts.rows) return false;
  const std::vector<std::uint8_t>& orders = tracker_.orders;
  for (std::uint32_t order = 0; order < orders.size(); ++order) {
    if (orders[order] == facts.number && !tracker_.jump_goes_on_as_the_player(order, target)) {
      return false;
    }
  }
  return true;
}

Status SongTally::end_pattern() {
  // Added for a pattern without rows too.
  patterns.back().bytes += kEndWordBytes;
  return Status();
}

inline void SongTally::tally_columns(const Place& place, const EntryFields& fields) {
  const std::uint8_t instrument = fields.value(EntryFields::kInstrument);
  const std::uint8_t volume = fields.value(EntryFields::kVolume);
  if (fields.duty_column) note_first_row_duty(place.channel, fields.value(*fields.duty_column));
  // An empty duty_column compares unequal to any column, so an entry without a duty byte has its
  // instrument counted whenever it is not 0.
  findings.instruments.add_if(instrument != 0 && fields.duty_column != EntryFields::kInstrument,
                              place);
  // A duty byte in the volume column is no volume command; kNothing's tally is never shown.
  const VolumeKind kind =
      fields.duty_column == EntryFields::kVolume ? VolumeKind::kNothing : volume_kind(volume);
  findings.volume_kinds[static_cast<std::size_t>(kind)].add(place);
}

void SongTally::entry(std::uint32_t row, unsigned channel, const EntryFields& fields) {
  const Place place{patterns.back().number, row, channel};
  tally_columns(place, fields);
  const TrackerEntry entry = TrackerEntry::note_and_effect(fields);
  // Effect 0 with parameter 0 is an empty effect column. From here on the first check that matches
  // claims the effect, so each one is counted under a single heading and the general arrays at the
  // end get only what is left.
  if (entry.effect == 0 && entry.param == 0) return;
  if (entry.sets_speed()) {
    // A speed in row_speeds_ counts only while its channel's bit is set; old values are left in
    // the array.
    row_speed_channels_ |= 1u << (channel - 1);
    row_speeds_[channel - 1] = entry.param;
    return;
  }
  if (entry.sets_bpm()) {
    findings.bpm_effects.add(place);
    return;
  }
  if (entry.arpeggio()) {
    row_arpeggio_channels_ |= 1u << (channel - 1);
    return;
  }
  if (entry.note_delay() != 0) {
    findings.note_delays.add(place);
    return;
  }
  const EffectKey key = effect_key(entry.effect, entry.param);
  if (entry.effect == xm::kPositionJumpEffect && jump_goes_on_as_the_player(row, entry.param)) {
    return;
  }
  if (entry.changes_flow()) {
    (key.type == xm::kExtendedEffect ? findings.extended_flow_effects[key.sub]
                                     : findings.flow_effects[key.type])
        .add(place);
    return;
  }
  (key.type == xm::kExtendedEffect ? findings.extended_effects[key.sub]
                                   : findings.effects[key.type])
      .add(place);
}

void SongTally::note_first_row_duty(unsigned channel, std::uint8_t value) {
  // The list has one slot per channel, which suffices while each channel adds at most one byte and
  // pattern_duty empties it for each pattern.
  first_row_duties_[first_row_duty_count_++] = {channel, value};
}

void SongTally::count_duty_changes(std::uint8_t duty) {
  // With fewer than two duty bytes, every channel order leaves the same one last.
  if (first_row_duty_count_ < 2) return;
  unsigned carriers = 0;
  std::array<std::uint8_t, xm::kChannels> bytes{};
  for (std::size_t i = 0; i < first_row_duty_count_; ++i) {
    const auto [channel, value] = first_row_duties_[i];
    carriers |= 1u << (channel - 1);
    bytes[channel - 1] = value;
  }
  for (std::size_t k = 0; k < kChannelOrderCount; ++k) {
    const std::uint8_t value = bytes[last_in_order(carriers, channel_orders()[k]) - 1];
    // Adds 1 or 0. The converted duties are compared, so different bytes that convert to the same
    // duty count as no change.
    findings.duties_changed[k] += converter_duty(value, global_duty_) != duty;
  }
}

void SongTally::count_speed_changes() {
  const unsigned channels = std::exchange(row_speed_channels_, 0);
  // Clearing the lowest set bit leaves 0 for masks with one bit or none: 0b0100 gives 0, while
  // 0b0101 leaves 0b0100.
  if ((channels & (channels - 1)) == 0) return;  // fewer than two
  // The highest set bit is the latest channel: 0b0101 has bit width 3, so index 2, channel 3.
  const std::uint8_t speed = row_speeds_[std::bit_width(channels) - 1];
  for (std::size_t k = 0; k < kChannelOrderCount; ++k) {
    findings.speeds_changed[k] +=
        row_speeds_[last_in_order(channels, channel_orders()[k]) - 1] != speed;
  }
}

void SongTally::note_replaced_duty(PatternFacts& facts) {
  const std::size_t count = std::exchange(first_row_duty_count_, 0);
  if (count < 2) return;
  const auto [last_channel, last_value] = first_row_duties_[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const auto [channel, value] = first_row_duties_[i];
    // Only the first lost duty is kept, and a 0 does not count as one. With 0x40 on channel 1, 0
    // on channel 2 and 0x80 on channel 4, the record says that channel 1's 0x40 gave way to
    // channel 4's 0x80.
    if (value != 0 && value != last_value) {
      facts.replaced_duty = ReplacedDuty{channel, value, last_channel, last_value};
      return;
    }
  }
}

}  // namespace xm2t
