// Turns one pattern's packed data, row by row, into the channels' frequency values, the row's
// speed and the pattern's duty byte.
#pragma once

#include <array>
#include <cstdint>

#include "errors.h"
#include "module/module_reader.h"
#include "module/pattern_directory.h"
#include "module/xm_layout.h"

namespace xm2t {

// The state after a row. A row starts as a copy of the one before and only what its entries name
// changes it.
struct RowState {
  std::array<std::uint16_t, xm::kChannels> chan_value{};  // [0] is channel 1; 0 is silence
  std::uint8_t row_speed = 0;

  bool operator==(const RowState&) const = default;
};

class RowDecoder {
 public:
  // Starts pattern `pattern_number` stored at `location`: no duty yet, reading from its data start.
  // The reader must outlive the decoder.
  RowDecoder(ModuleReader& reader, std::uint32_t pattern_number, const PatternLocation& location);

  // The state before the first row: every channel silent, the speed at the module's tempo.
  static RowState initial_state(std::uint8_t tempo) { return RowState{{}, tempo}; }

  // Decodes the four entries of row `row` (counted from 0) on top of `state`, which holds the state
  // after the previous row. Once the pattern's packed data is used up every entry is empty; an
  // entry cut by the end of the data, a note above key off or a byte past the end of the module
  // is a fault.
  Status decode_row(std::uint32_t row, RowState& state);

  // The duty byte of the last entry that carried one (0: none): the instrument byte of an entry in
  // full, the volume byte of a packed entry.
  std::uint8_t pattern_duty() const { return pattern_duty_; }

 private:
  bool decode_entry(std::uint32_t row, unsigned channel, RowState& state);
  bool decode_packed(std::uint8_t mask, std::uint32_t row, unsigned channel, RowState& state);
  bool decode_unpacked(std::uint8_t note, std::uint32_t row, unsigned channel, RowState& state);
  bool apply_note(std::uint8_t note, std::uint32_t row, unsigned channel, RowState& state);
  bool take(std::uint8_t& byte);

  ModuleReader& reader_;
  std::uint32_t pattern_number_;
  std::uint64_t read_pos_;
  std::uint64_t data_end_;
  std::uint8_t pattern_duty_ = 0;
  Status fault_;
};

}  // namespace xm2t
