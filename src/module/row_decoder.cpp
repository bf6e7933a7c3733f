#include "module/row_decoder.h"

#include "output/note_table.h"

namespace xm2t {
namespace {

void apply_speed_effect(std::uint8_t type, std::uint8_t param, RowState& state) {
  if (type == xm::kSetSpeedEffect && param < xm::kSpeedParamLimit) state.row_speed = param;
}

}  // namespace

RowDecoder::RowDecoder(ModuleReader& reader, std::uint32_t pattern_number,
                       const PatternLocation& location)
    : reader_(reader),
      pattern_number_(pattern_number),
      read_pos_(location.data_start),
      data_end_(location.data_start + location.packed_size) {}

Status RowDecoder::decode_row(std::uint32_t row, RowState& state) {
  for (unsigned channel = 1; channel <= xm::kChannels; ++channel) {
    if (!decode_entry(row, channel, state)) return std::move(fault_);
  }
  return Status();
}

bool RowDecoder::decode_entry(std::uint32_t row, unsigned channel, RowState& state) {
  // Empty patterns are stored with no data at all; the rows that follow the data stay unchanged.
  if (read_pos_ == data_end_) return true;
  std::uint8_t first = 0;
  if (!take(first)) return false;
  if (first & xm::kMaskBit) return decode_packed(first, row, channel, state);
  return decode_unpacked(first, row, channel, state);
}

bool RowDecoder::decode_packed(std::uint8_t mask, std::uint32_t row, unsigned channel,
                               RowState& state) {
  std::uint8_t byte = 0;
  if (mask & xm::kHasNote) {
    if (!take(byte) || !apply_note(byte, row, channel, state)) return false;
  }
  if ((mask & xm::kHasInstrument) && !take(byte)) return false;
  if (mask & xm::kHasVolume) {
    if (!take(byte)) return false;
    pattern_duty_ = byte;
  }
  std::uint8_t type = 0;
  std::uint8_t param = 0;
  if ((mask & xm::kHasEffectType) && !take(type)) return false;
  if ((mask & xm::kHasEffectParam) && !take(param)) return false;
  if (mask & xm::kHasEffectType) apply_speed_effect(type, param, state);
  return true;
}

bool RowDecoder::decode_unpacked(std::uint8_t note, std::uint32_t row, unsigned channel,
                                 RowState& state) {
  if (!apply_note(note, row, channel, state)) return false;
  std::uint8_t volume = 0;
  std::uint8_t type = 0;
  std::uint8_t param = 0;
  if (!take(pattern_duty_) || !take(volume) || !take(type) || !take(param)) return false;
  apply_speed_effect(type, param, state);
  return true;
}

bool RowDecoder::apply_note(std::uint8_t note, std::uint32_t row, unsigned channel,
                            RowState& state) {
  if (note > xm::kHighestNote) {
    fault_ = errors::invalid_note(note, pattern_number_, row, channel);
    return false;
  }
  const std::uint8_t index = note == xm::kKeyOff ? 0 : note;
  state.chan_value[channel - 1] = note_counters[index];
  return true;
}

bool RowDecoder::take(std::uint8_t& byte) {
  if (read_pos_ >= data_end_) {
    fault_ = errors::corrupt_pattern_data(pattern_number_);
    return false;
  }
  if (!reader_.read_byte_at(read_pos_, byte)) {
    fault_ = reader_.fault();
    return false;
  }
  ++read_pos_;
  return true;
}

}  // namespace xm2t
