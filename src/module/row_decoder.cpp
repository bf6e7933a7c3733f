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

// Where the fields of an entry lie, from its first byte on, for each value of that byte.
struct EntryLayout {
  std::uint8_t length = 0;
  // Offsets of the fields. A missing field points at the byte after the fields before it, which
  // is read but never used.
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
  bool packed = false;
  bool has_note = false;
  bool has_instrument = false;
  bool has_volume = false;
  bool has_effect = false;
  bool has_param = false;
  // The duty byte: an entry in full's instrument, a packed entry's volume.
  std::uint8_t duty = 0;
  bool has_duty = false;
  // The same as EntryFields holds them: a bit per field carried, and the offsets in field order.
  std::uint8_t present = 0;
  std::array<std::uint8_t, EntryFields::kFieldCount> offsets{};
};

constexpr EntryLayout with_fields_listed(EntryLayout layout) {
  layout.present = static_cast<std::uint8_t>(layout.has_note | layout.has_instrument << 1 |
                                             layout.has_volume << 2 | layout.has_effect << 3 |
                                             layout.has_param << 4);
  layout.offsets = {layout.note, layout.instrument, layout.volume, layout.effect, layout.param};
  return layout;
}

constexpr EntryLayout layout_for(unsigned first) {
  EntryLayout layout;
  if (!(first & xm::kMaskBit)) {
    // An entry in full: note, instrument (the duty byte), volume, effect type, parameter.
    layout =
        EntryLayout{xm::kUnpackedEntryBytes, 0, 1, 2, 3, 4, false, true, true, true, true, true};
    layout.duty = layout.instrument;
    layout.has_duty = true;
    return with_fields_listed(layout);
  }
  layout.packed = true;
  std::uint8_t offset = 1;
  const auto field = [&offset, first](std::uint8_t bit, std::uint8_t& at, bool& has) {
    has = (first & bit) != 0;
    at = offset;
    offset = static_cast<std::uint8_t>(offset + has);
  };
  field(xm::kHasNote, layout.note, layout.has_note);
  field(xm::kHasInstrument, layout.instrument, layout.has_instrument);
  field(xm::kHasVolume, layout.volume, layout.has_volume);
  field(xm::kHasEffectType, layout.effect, layout.has_effect);
  field(xm::kHasEffectParam, layout.param, layout.has_param);
  layout.length = offset;
  layout.duty = layout.volume;
  layout.has_duty = layout.has_volume;
  return with_fields_listed(layout);
}

constexpr std::size_t kLongestEntry = 6;  // a packed entry with all five fields

constexpr auto kEntryLayouts = [] {
  std::array<EntryLayout, 256> layouts{};
  for (unsigned first = 0; first < layouts.size(); ++first) layouts[first] = layout_for(first);
  return layouts;
}();

// The fields of the entry at `bytes` (at least kLongestEntry of them readable).
RowDecoder::Entry entry_from(const EntryLayout& layout, const std::uint8_t* bytes) {
  return RowDecoder::Entry{layout.packed,        layout.has_note,
                           bytes[layout.note],   layout.has_duty,
                           bytes[layout.duty],   layout.has_effect,
                           bytes[layout.effect], select(layout.has_param, bytes[layout.param], 0)};
}

// The fields of the whole entry at `bytes`, reading none past its length.
EntryFields fields_of(const std::uint8_t* bytes) {
  const EntryLayout& layout = kEntryLayouts[bytes[0]];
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
    if (watcher_) watcher_->entry(row, channel, fields_of(data_.data() + start));
  }
  return true;
}

// Written as selections rather than branches: which fields an entry has is hard to predict.
void RowDecoder::apply(const Entry& entry, unsigned channel, RowState& state) {
  std::uint8_t& note = state.chan_note[channel - 1];
  const std::uint8_t played = entry.note == xm::kKeyOff ? 0 : entry.note;
  note = select(entry.has_note, played, note);
  pattern_duty_ = select(entry.has_duty, entry.duty, pattern_duty_);
  duty_channel_ = select(entry.has_duty, static_cast<std::uint8_t>(channel), duty_channel_);
  duty_from_volume_ = select(entry.has_duty, entry.packed, duty_from_volume_);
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
