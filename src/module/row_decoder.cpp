#include "module/row_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "util/errors.h"

namespace xm2t {
namespace {

using Field = EntryFields::Field;

// The bytes from `bytes` on, assembled as a little-endian word.
std::uint64_t load_word(const std::uint8_t* bytes) {
  return std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 |
         std::uint64_t{bytes[3]} << 24 | std::uint64_t{bytes[4]} << 32 |
         std::uint64_t{bytes[5]} << 40 | std::uint64_t{bytes[6]} << 48 |
         std::uint64_t{bytes[7]} << 56;
}

// A packed entry's mask bit for each field, in field order.
constexpr std::array<std::uint8_t, EntryFields::kFieldCount> kFieldMaskBits = {
    xm::kHasNote, xm::kHasInstrument, xm::kHasVolume, xm::kHasEffectType, xm::kHasEffectParam};

// Where the fields of an entry lie in the word of its first eight bytes, for each value of its
// first byte: a field is the byte at its shift, kept by its mask, which is 0 for a field the
// entry does not carry.
struct EntryPacking {
  FieldPlaces places;
  std::uint64_t besides_note = 0;  // the bytes of the fields other than the note
  std::uint8_t length = 0;
  // The field whose byte a first row takes as the pattern's duty; none where the entry does not
  // carry it.
  std::optional<Field> duty_column;
};

constexpr EntryPacking layout_for(unsigned first) {
  EntryPacking layout;
  FieldPlaces& places = layout.places;
  places.packed = (first & xm::kMaskBit) != 0;
  // An entry in full is the five fields from its first byte on; a packed one lists after its mask
  // byte the fields whose bits are set, in field order.
  unsigned offset = places.packed ? 1 : 0;
  for (unsigned field = 0; field < EntryFields::kFieldCount; ++field) {
    const bool has = !places.packed || (first & kFieldMaskBits[field]) != 0;
    places.shift[field] = static_cast<std::uint8_t>(8 * offset);
    places.mask[field] = has ? 0xFF : 0;
    places.present = static_cast<std::uint8_t>(places.present | (has << field));
    if (has && field != EntryFields::kNote)
      layout.besides_note |= std::uint64_t{0xFF} << 8 * offset;
    offset += has;
  }
  layout.length = static_cast<std::uint8_t>(offset);
  // The byte that gives a pattern its duty: the instrument of an entry in full, the volume of a
  // packed one. Said here alone; everything else asks the layout.
  const Field duty_field = places.packed ? EntryFields::kVolume : EntryFields::kInstrument;
  if (places.mask[duty_field]) layout.duty_column = duty_field;
  return layout;
}

constexpr std::size_t kLongestEntry = 6;  // a packed entry with all five fields
constexpr std::size_t kWordBytes = 8;
// A row whose four entries and the word of its last one lie inside the data, whatever their
// lengths, can be read without a check per byte.
constexpr std::size_t kRowWithRoom = (xm::kChannels - 1) * kLongestEntry + kWordBytes;

static_assert(layout_for(0).length == xm::kUnpackedEntryBytes);

// The packing of each first byte, filled by the first decoder rather than stored as constants,
// which would take 10 KiB of the browser page's WebAssembly.
std::array<EntryPacking, 256> entry_packings;

void fill_entry_packings() {
  static const bool filled = [] {
    for (unsigned first = 0; first < entry_packings.size(); ++first) {
      entry_packings[first] = layout_for(first);
    }
    return true;
  }();
  static_cast<void>(filled);
}

}  // namespace

// An entry as read: the word of its first eight bytes (past its length, whatever follows it) and
// the layout of its first byte.
struct EntryBytes {
  std::uint64_t word = 0;
  const EntryPacking* layout = nullptr;

  std::uint8_t field(Field which) const { return layout->places.value(word, which); }
};

namespace {

// Applies what the conversion reads of an entry: its note, where it has one, and the speed
// effect. A packed entry without a parameter byte has parameter 0. False for a note above key
// off, which is a fault.
bool apply(const EntryBytes& entry, std::uint8_t& note, std::uint8_t& speed) {
  // Written as selections rather than branches: which fields an entry has is hard to predict.
  const std::uint8_t stored = entry.field(EntryFields::kNote);
  note = converter_note(entry.layout->places.mask[EntryFields::kNote] != 0, stored, note);
  const std::uint8_t param = entry.field(EntryFields::kParam);
  speed = select_byte(is_speed_effect(entry.field(EntryFields::kEffect), param), param, speed);
  return stored <= xm::kHighestNote;
}

}  // namespace

RowDecoder::RowDecoder(std::uint32_t pattern_number, const PatternLocation& location,
                       std::span<const std::uint8_t> data)
    : pattern_number_(pattern_number),
      data_start_(location.data_start),
      packed_size_(location.packed_size),
      data_(data.first(std::min<std::size_t>(data.size(), location.packed_size))) {
  fill_entry_packings();
}

bool RowDecoder::decode_row(std::uint32_t row, RowState& state) {
  if (data_.size() - read_pos_ >= kRowWithRoom) return decode_row_with_room(row, state);
  return decode_row_carefully(row, state);
}

// The common case, a row well inside the data: no byte can be missing, so the entries are read
// without a check per byte, through the layout of each one's first byte rather than a branch per
// field, which real patterns vary from entry to entry. A row with an invalid note is read again
// carefully, which reports it.
bool RowDecoder::decode_row_with_room(std::uint32_t row, RowState& state) {
  std::array<EntryBytes, xm::kChannels> entries;
  RowState after = state;
  std::size_t position = read_pos_;
  bool valid = true;
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    const std::uint8_t* bytes = data_.data() + position;
    entries[c] = EntryBytes{load_word(bytes), &entry_packings[bytes[0]]};
    valid = apply(entries[c], after.chan_note[c], after.row_speed) & valid;
    position += entries[c].layout->length;
  }
  if (!valid) return decode_row_carefully(row, state);
  read_pos_ = position;
  state = after;
  if (row == 0 || watcher_) {
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      if (row == 0) take_duty(c + 1, entries[c]);
      tell_watcher(row, c + 1, entries[c]);
    }
  }
  return true;
}

bool RowDecoder::read_row(std::uint32_t row, RowFields& entries) {
  if (data_.size() - read_pos_ < kRowWithRoom) return read_row_carefully(row, entries);
  std::array<EntryBytes, xm::kChannels> read;
  std::size_t position = read_pos_;
  bool valid = true;
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    const std::uint8_t* bytes = data_.data() + position;
    read[c] = EntryBytes{load_word(bytes), &entry_packings[bytes[0]]};
    valid = (read[c].field(EntryFields::kNote) <= xm::kHighestNote) & valid;
    position += read[c].layout->length;
  }
  if (!valid) return read_row_carefully(row, entries);
  read_pos_ = position;
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    if (row == 0) take_duty(c + 1, read[c]);
    // Field by field: a whole EntryFields would be put together in memory first, its duty column
    // a byte, and read back as a word, which waits for that byte.
    entries[c].word = read[c].word;
    entries[c].places = &read[c].layout->places;
  }
  return true;
}

bool RowDecoder::read_row_carefully(std::uint32_t row, RowFields& entries) {
  // A packed entry whose mask names no field.
  const EntryPacking& none = entry_packings[xm::kMaskBit];
  for (unsigned channel = 1; channel <= xm::kChannels; ++channel) {
    EntryBytes entry{0, &none};
    if (read_pos_ != packed_size_ && !read_entry(row, channel, entry)) return false;
    if (row == 0) take_duty(channel, entry);
    entries[channel - 1].word = entry.word;
    entries[channel - 1].places = &entry.layout->places;
  }
  return true;
}

// Takes each entry byte by byte in format order and reports a fault at the byte that shows it.
bool RowDecoder::decode_row_carefully(std::uint32_t row, RowState& state) {
  for (unsigned channel = 1; channel <= xm::kChannels; ++channel) {
    // Empty patterns are stored with no data at all; rows after the data stay unchanged.
    if (read_pos_ == packed_size_) continue;
    EntryBytes entry;
    if (!read_entry(row, channel, entry)) return false;
    apply(entry, state.chan_note[channel - 1], state.row_speed);
    if (row == 0) take_duty(channel, entry);
    tell_watcher(row, channel, entry);
  }
  return true;
}

bool RowDecoder::read_entry(std::uint32_t row, unsigned channel, EntryBytes& entry) {
  std::array<std::uint8_t, kWordBytes> bytes{};
  if (!take(bytes[0])) return false;
  const EntryPacking& layout = entry_packings[bytes[0]];
  const std::size_t note_at = layout.places.shift[EntryFields::kNote] / 8;
  const bool has_note = layout.places.mask[EntryFields::kNote] != 0;
  for (std::size_t i = 0; i < layout.length; ++i) {
    if (i > 0 && !take(bytes[i])) return false;
    if (has_note && i == note_at && bytes[i] > xm::kHighestNote) {
      fault_ = errors::invalid_note(bytes[i], pattern_number_, row, channel);
      return false;
    }
  }
  entry = EntryBytes{load_word(bytes.data()), &layout};
  return true;
}

// Only the first row's entries decide the duty; later ones come too late for the player.
void RowDecoder::take_duty(unsigned channel, const EntryBytes& entry) {
  const std::optional<Field> column = entry.layout->duty_column;
  if (!column) return;
  pattern_duty_ = entry.field(*column);
  duty_source_ = DutySource{channel, *column};
}

void RowDecoder::tell_watcher(std::uint32_t row, unsigned channel, const EntryBytes& entry) const {
  if (!watcher_) return;
  const EntryPacking& layout = *entry.layout;
  // told_by_default(), asked of the packing mask.
  if (!every_entry_ && row != 0 && (entry.word & layout.besides_note) == 0) return;
  const EntryFields fields{entry.word, &layout.places,
                           row == 0 ? layout.duty_column : std::nullopt};
  watcher_->entry(row, channel, fields);
}

// Records why the next byte is missing: it is past the pattern's packed data (the entry is cut
// short), or inside it but past the end of the module. Always false.
bool RowDecoder::fail_at_missing_byte() {
  fault_ = read_pos_ >= packed_size_ ? errors::corrupt_pattern_data(pattern_number_)
                                     : errors::unexpected_end(data_start_ + read_pos_);
  return false;
}

}  // namespace xm2t
