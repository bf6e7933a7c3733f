#include "module/row_decoder.h"

#include <algorithm>
#include <array>

#include "util/errors.h"

namespace xm2t {
namespace {

// `when ? chosen : otherwise` as bit operations, so that the compiler emits no branch for it.
std::uint8_t select(unsigned when, std::uint8_t chosen, std::uint8_t otherwise) {
  const auto pick = static_cast<std::uint8_t>(-static_cast<int>(when != 0));
  return static_cast<std::uint8_t>((chosen & pick) | (otherwise & ~pick));
}

// Where the fields of an entry lie, from its first byte on, for each value of that byte: all five
// as the format lays them out.
struct FieldLayout {
  std::uint8_t length = 0;
  bool packed = false;
  std::uint8_t present = 0;  // bit 1 << field for each field carried, as EntryFields holds them
  // Offsets in field order. A missing field points at the byte after the fields before it.
  std::array<std::uint8_t, EntryFields::kFieldCount> offsets{};
};

constexpr FieldLayout field_layout_for(unsigned first) {
  FieldLayout layout;
  if (!(first & xm::kMaskBit)) {
    // An entry in full: note, instrument (the duty byte), volume, effect type, parameter.
    return FieldLayout{xm::kUnpackedEntryBytes, false, 0x1F, {0, 1, 2, 3, 4}};
  }
  layout.packed = true;
  std::uint8_t offset = 1;
  for (unsigned field = 0; field < EntryFields::kFieldCount; ++field) {
    const bool has = (first >> field) & 1u;  // the mask's field bits are in field order
    layout.present = static_cast<std::uint8_t>(layout.present | (has << field));
    layout.offsets[field] = offset;
    offset = static_cast<std::uint8_t>(offset + has);
  }
  layout.length = offset;
  return layout;
}

constexpr auto kFieldLayouts = [] {
  std::array<FieldLayout, 256> layouts{};
  for (unsigned first = 0; first < layouts.size(); ++first)
    layouts[first] = field_layout_for(first);
  return layouts;
}();

// What the conversion reads of an entry, kept small: the decoder looks it up for every entry.
struct EntryLayout {
  std::uint8_t length = 0;
  std::uint8_t note = 0;
  std::uint8_t duty = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
  bool has_note = false;
  bool has_duty = false;
  bool has_effect = false;
  bool has_param = false;
};

constexpr EntryLayout layout_for(unsigned first) {
  const FieldLayout& fields = kFieldLayouts[first];
  const auto has = [&fields](unsigned field) { return ((fields.present >> field) & 1u) != 0; };
  // The duty byte is an entry in full's instrument and a packed entry's volume.
  const unsigned duty = fields.packed ? EntryFields::kVolume : EntryFields::kInstrument;
  return EntryLayout{fields.length,
                     fields.offsets[EntryFields::kNote],
                     fields.offsets[duty],
                     fields.offsets[EntryFields::kEffect],
                     fields.offsets[EntryFields::kParam],
                     has(EntryFields::kNote),
                     has(duty),
                     has(EntryFields::kEffect),
                     has(EntryFields::kParam)};
}

constexpr std::size_t kLongestEntry = 6;  // a packed entry with all five fields

constexpr auto kEntryLayouts = [] {
  std::array<EntryLayout, 256> layouts{};
  for (unsigned first = 0; first < layouts.size(); ++first) layouts[first] = layout_for(first);
  return layouts;
}();

// The fields of the entry at `bytes` (at least kLongestEntry of them readable).
RowDecoder::Entry entry_from(const EntryLayout& layout, const std::uint8_t* bytes) {
  return RowDecoder::Entry{layout.has_note,
                           bytes[layout.note],
                           layout.has_duty,
                           bytes[layout.duty],
                           layout.has_effect,
                           bytes[layout.effect],
                           select(layout.has_param, bytes[layout.param], 0)};
}

// The fields of the whole entry at `bytes`, reading none past its length.
EntryFields fields_of(const std::uint8_t* bytes) {
  const FieldLayout& layout = kFieldLayouts[bytes[0]];
  EntryFields fields;
  fields.packed = layout.packed;
  fields.present = layout.present;
  for (unsigned field = 0; field < EntryFields::kFieldCount; ++field) {
    if ((layout.present >> field) & 1u) fields.values[field] = bytes[layout.offsets[field]];
  }
  return fields;
}

}  // namespace

RowDecoder::RowDecoder(std::uint32_t pattern_number, const PatternLocation& location,
                       std::span<const std::uint8_t> data)
    : pattern_number_(pattern_number),
      data_start_(location.data_start),
      packed_size_(location.packed_size),
      data_(data.first(std::min<std::size_t>(data.size(), location.packed_size))) {}

bool RowDecoder::decode_row(std::uint32_t row, RowState& state) {
  for (unsigned channel = 1; channel <= xm::kChannels; ++channel) {
    // Empty patterns are stored with no data at all; rows after the data stay unchanged.
    if (read_pos_ == packed_size_) continue;
    const std::size_t start = read_pos_;
    Entry entry;
    if (!read_entry_unchecked(entry) && !read_entry(row, channel, entry)) return false;
    apply(entry, channel, state);
    // Only the first row's entries decide the duty: later rows need not look.
    if (row == 0 && entry.has_duty) {
      pattern_duty_ = entry.duty;
      duty_source_ = DutySource{channel, (data_[start] & xm::kMaskBit) != 0};
    }
    if (watcher_) watcher_->entry(row, channel, fields_of(data_.data() + start));
  }
  return true;
}

// Written as selections rather than branches: which fields an entry has is hard to predict.
void RowDecoder::apply(const Entry& entry, unsigned channel, RowState& state) {
  std::uint8_t& note = state.chan_note[channel - 1];
  const std::uint8_t played = entry.note == xm::kKeyOff ? 0 : entry.note;
  note = select(entry.has_note, played, note);
  const bool sets_speed = entry.has_effect & is_speed_effect(entry.effect, entry.param);
  state.row_speed = select(sets_speed, entry.param, state.row_speed);
}

// The common case, an entry well inside the data: no byte can be missing, so the fields are read
// without a check per byte, through the layout of the entry's first byte rather than a branch per
// field, which real patterns vary from entry to entry. Leaves an entry with an invalid note to
// read_entry(), which reports it.
bool RowDecoder::read_entry_unchecked(Entry& entry) {
  if (data_.size() - read_pos_ < kLongestEntry) return false;
  const std::uint8_t* bytes = data_.data() + read_pos_;
  const EntryLayout& layout = kEntryLayouts[bytes[0]];
  entry = entry_from(layout, bytes);
  if (entry.has_note && entry.note > xm::kHighestNote) return false;
  read_pos_ += layout.length;
  return true;
}

// Takes the entry byte by byte in format order and reports a fault at the byte that shows it.
bool RowDecoder::read_entry(std::uint32_t row, unsigned channel, Entry& entry) {
  std::array<std::uint8_t, kLongestEntry> bytes{};
  if (!take(bytes[0])) return false;
  const EntryLayout& layout = kEntryLayouts[bytes[0]];
  for (std::size_t i = 0; i < layout.length; ++i) {
    if (i > 0 && !take(bytes[i])) return false;
    if (layout.has_note && i == layout.note && !check_note(bytes[i], row, channel)) return false;
  }
  entry = entry_from(layout, bytes.data());
  return true;
}

bool RowDecoder::check_note(std::uint8_t note, std::uint32_t row, unsigned channel) {
  if (note <= xm::kHighestNote) return true;
  fault_ = errors::invalid_note(note, pattern_number_, row, channel);
  return false;
}

// Records why the next byte is missing: it is past the pattern's packed data (the entry is cut
// short), or inside it but past the end of the module. Always false.
bool RowDecoder::fail_at_missing_byte() {
  fault_ = read_pos_ >= packed_size_ ? errors::corrupt_pattern_data(pattern_number_)
                                     : errors::unexpected_end(data_start_ + read_pos_);
  return false;
}

}  // namespace xm2t
