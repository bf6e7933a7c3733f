// Turns one pattern's packed data, row by row, into the channels' frequency values, the row's
// speed and the pattern's duty byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "module/pattern_directory.h"
#include "module/xm_layout.h"
#include "util/select.h"
#include "util/status.h"

namespace xm2t {

// The state after a row. A row starts as a copy of the one before and only what its entries name
// changes it.
struct RowState {
  // Per channel ([0] is channel 1) the note it plays, as an index into note_counters; 0 is
  // silence. Distinct notes have distinct values, so notes compare as their values do.
  std::array<std::uint8_t, xm::kChannels> chan_note{};
  std::uint8_t row_speed = 0;

  bool operator==(const RowState&) const = default;
};

// The note a channel plays to the converter after an entry: the stored one where the entry stores
// a note (a key off, or a stored 0, is silence), else the one it held.
constexpr std::uint8_t converter_note(bool has_note, std::uint8_t stored, std::uint8_t held) {
  return select_byte(has_note, stored == xm::kKeyOff ? 0 : stored, held);
}

// Effect F sets the row's speed only with a parameter below 0x20; above, a tracker sets the BPM.
constexpr bool is_speed_effect(std::uint8_t effect, std::uint8_t param) {
  return effect == xm::kSetSpeedEffect && param < xm::kSpeedParamLimit;
}

// Where the fields of an entry lie in the word of its first eight bytes (little-endian), for each
// value of its first byte: a field is the byte at its shift, kept by its mask, which is 0 for a
// field the entry does not carry.
struct FieldPlaces {
  static constexpr unsigned kFieldCount = 5;
  std::array<std::uint8_t, kFieldCount> shift{};
  std::array<std::uint8_t, kFieldCount> mask{};
  bool packed = false;       // stored with a mask byte, not in full
  std::uint8_t present = 0;  // bit 1 << field for each field the entry carries

  // Field `field` (in format order) of the entry whose word is `word`.
  std::uint8_t value(std::uint64_t word, unsigned field) const {
    return static_cast<std::uint8_t>((word >> shift[field]) & mask[field]);
  }
};

// The fields of an entry as the module stores them, for a caller that wants more than the
// conversion uses: a view of the bytes the decoder read, valid while the watcher is told of it.
struct EntryFields {
  // In the order the format stores them; a packed entry's mask has bit 1 << field for each.
  enum Field : unsigned { kNote, kInstrument, kVolume, kEffect, kParam, kFieldCount };

  std::uint64_t word = 0;
  const FieldPlaces* places = nullptr;
  // The column whose byte this entry gives its pattern as the duty: only in the pattern's first
  // row, and only where the entry carries the duty byte. None: the entry gives no duty.
  std::optional<Field> duty_column;

  static_assert(kFieldCount == FieldPlaces::kFieldCount);

  bool packed() const { return places->packed; }
  std::uint8_t present() const { return places->present; }
  bool has(Field field) const { return (places->present >> field) & 1u; }
  // The field's byte; 0 for a field the entry does not carry.
  std::uint8_t value(Field field) const { return places->value(word, field); }
  // Whether it carries a byte other than 0 in a field besides its note.
  bool carries_besides_note() const {
    return (value(kInstrument) | value(kVolume) | value(kEffect) | value(kParam)) != 0;
  }
};

// Whether a RowDecoder tells a watcher that does not ask for every entry of this one, on row
// `row`: every entry of a pattern's first row, and every later one that carries a byte other than
// 0 besides its note. (The decoder asks the same of an entry's packing mask, which is quicker.)
inline bool told_by_default(std::uint32_t row, const EntryFields& fields) {
  return row == 0 || fields.carries_besides_note();
}

// Told of the entries a RowDecoder decodes, in row and channel order, once their row is decoded:
// every entry of a pattern's first row, and every later one that carries a byte other than 0 in a
// field besides its note (or every entry, where asked). Entries that carry only a note, or only
// zeros besides it, change nothing but the note, which the row state tells.
class EntryWatcher {
 public:
  virtual ~EntryWatcher() = default;
  // `row` counts from 0, `channel` from 1.
  virtual void entry(std::uint32_t row, unsigned channel, const EntryFields& fields) = 0;
};

// Which entry of a pattern's first row gave its duty.
struct DutySource {
  unsigned channel = 0;  // from 1
  EntryFields::Field column = EntryFields::kInstrument;

  bool operator==(const DutySource&) const = default;
};

// An entry as the decoder reads it; its layout is the decoder's own.
struct EntryBytes;

class RowDecoder {
 public:
  // Starts pattern `pattern_number` stored at `location`, with no duty yet. `data` holds the bytes
  // of its packed data that the module has (fewer than the packed size when the file ends first)
  // and must outlive the decoder.
  RowDecoder(std::uint32_t pattern_number, const PatternLocation& location,
             std::span<const std::uint8_t> data);

  // The state before the first row: every channel silent, the speed at the module's tempo.
  static RowState initial_state(std::uint8_t tempo) { return RowState{{}, tempo}; }

  // Decodes the four entries of row `row` (counted from 0) on top of `state`, which holds the state
  // after the previous row. Once the pattern's packed data is used up every entry is empty; an
  // entry cut by the end of the data, a note above key off or a byte past the end of the module
  // is a fault: the row is then incomplete, and fault() tells what happened.
  bool decode_row(std::uint32_t row, RowState& state);
  using RowFields = std::array<EntryFields, xm::kChannels>;
  // As decode_row(), for a reader that takes every field of every entry: the same checks, but no
  // state, and the row's entries are given, not told, without their duty column; an entry past
  // the data is one without fields.
  bool read_row(std::uint32_t row, RowFields& entries);
  const Status& fault() const { return fault_; }
  // From now on tells `watcher` (null: nobody) of the entries decoded; with `every_entry`, of every
  // entry the data holds, also those that carry only a note or nothing besides it.
  void watch(EntryWatcher* watcher, bool every_entry = false) {
    watcher_ = watcher;
    every_entry_ = every_entry;
  }

  // Where the next row starts in the data, to decode it again later from seek(): a row after the
  // first reads nothing but its own bytes.
  std::size_t position() const { return read_pos_; }
  void seek(std::size_t position) { read_pos_ = position; }

  // The duty byte of the first row's last entry that carried one (0: none): the instrument byte of
  // an entry in full, the volume byte of a packed entry. Later rows never change it.
  std::uint8_t pattern_duty() const { return pattern_duty_; }
  // The entry that carried it.
  DutySource duty_source() const { return duty_source_; }

 private:
  bool decode_row_with_room(std::uint32_t row, RowState& state);
  bool decode_row_carefully(std::uint32_t row, RowState& state);
  bool read_row_carefully(std::uint32_t row, RowFields& entries);
  bool read_entry(std::uint32_t row, unsigned channel, EntryBytes& entry);
  bool take(std::uint8_t& byte) {
    if (read_pos_ < data_.size()) {
      byte = data_[read_pos_++];
      return true;
    }
    return fail_at_missing_byte();
  }
  bool fail_at_missing_byte();
  void take_duty(unsigned channel, const EntryBytes& entry);
  void tell_watcher(std::uint32_t row, unsigned channel, const EntryBytes& entry) const;

  std::uint32_t pattern_number_;
  std::uint64_t data_start_;
  std::size_t packed_size_;
  std::span<const std::uint8_t> data_;
  std::size_t read_pos_ = 0;  // from the start of the packed data
  std::uint8_t pattern_duty_ = 0;
  DutySource duty_source_;
  EntryWatcher* watcher_ = nullptr;
  bool every_entry_ = false;
  Status fault_;
};

}  // namespace xm2t
