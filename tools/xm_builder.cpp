/*
 * Assembles Extended Module files in memory from a plain description of the song, and writes
 * finished bytes to disk. Pattern rows are encoded entry by entry into raw pattern data, which a
 * module's build then lays out after the header and order table, with the instrument bytes last.
 * Small append helpers fix the byte order and field widths. Sizes and counts left unset are
 * derived from the contents, while explicit ones are written as given, so a module can declare
 * something other than what it holds.
 */
#include "xm_builder.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace xmfixture {
namespace {

constexpr std::size_t kFieldsBeforeOrders = 20;
constexpr std::size_t kDefaultOrderTable = 256;
// The 60 bytes up to the header size field (17 + 20 + 1 + 20 + 2) and the 20 bytes of fields from
// there to the order table.
constexpr std::size_t kFixedHeaderBytes = 80;

void append_u16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Writes exactly `width` bytes: longer text is cut, shorter text is padded with zeros, and text
// that fills the width gets no terminator.
void append_text(Bytes& out, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  }
}

void append_zeros(Bytes& out, std::size_t count) {
  out.insert(out.end(), count, 0);
}

// Both build() and pattern_header_offset() take the table's size from here, so their layouts
// agree. A set header size of 276 gives 256 bytes; one of 20 or less gives none, where a plain
// subtraction would wrap around.
std::size_t order_table_bytes(const Module& module) {
  if (module.header_size) {
    return *module.header_size > kFieldsBeforeOrders ? *module.header_size - kFieldsBeforeOrders
                                                     : 0;
  }
  return std::max(kDefaultOrderTable, module.orders.size());
}

}  // namespace

Bytes packed(const Fields& fields) {
  Bytes out{0x80};
  // The position in this array is the field's bit in the mask, so the order must stay that of the
  // format. With only note and param set, the mask is 0x80 | 0x01 | 0x10 = 0x91 and two bytes
  // follow.
  const std::optional<std::uint8_t>* in_order[] = {&fields.note, &fields.instrument, &fields.volume,
                                                   &fields.effect, &fields.param};
  for (unsigned bit = 0; bit < 5; ++bit) {
    // Tests whether the field is set, not its value: a field set to 0 is still stored.
    if (!*in_order[bit]) continue;
    out[0] = static_cast<std::uint8_t>(out[0] | (1u << bit));
    out.push_back(**in_order[bit]);
  }
  return out;
}

Bytes unpacked(std::uint8_t note, std::uint8_t instrument, std::uint8_t volume, std::uint8_t effect,
               std::uint8_t param) {
  return Bytes{note, instrument, volume, effect, param};
}

Bytes empty_entry() {
  return Bytes{0x80};
}

// Only `data` grows here; `rows` keeps whatever the caller put there and has to be matched to the
// rows appended. Entries beyond four are not cut off.
Pattern& Pattern::row(std::initializer_list<Bytes> entries) {
  std::size_t given = 0;
  for (const Bytes& entry : entries) {
    data.insert(data.end(), entry.begin(), entry.end());
    ++given;
  }
  for (; given < 4; ++given) data.push_back(0x80);
  return *this;
}

Pattern& Pattern::empty_rows(unsigned count) {
  for (unsigned i = 0; i < count; ++i) row({});
  return *this;
}

Bytes Module::build() const {
  const std::size_t table = order_table_bytes(*this);
  Bytes out;
  append_text(out, "Extended Module: ", 17);
  append_text(out, name, 20);
  out.push_back(0x1A);
  append_text(out, "xm2tarvelin fixture", 20);
  append_u16(out, version);
  // Unset sizes and counts follow the contents. The 16-bit ones are narrowed, so 65536 bytes of
  // pattern data would be declared as 0.
  append_u32(out, header_size.value_or(static_cast<std::uint32_t>(kFieldsBeforeOrders + table)));
  append_u16(out, song_length.value_or(static_cast<std::uint16_t>(orders.size())));
  append_u16(out, restart);
  append_u16(out, channels);
  append_u16(out, pattern_count.value_or(static_cast<std::uint16_t>(patterns.size())));
  append_u16(out, instrument_count);
  append_u16(out, flags);
  append_u16(out, tempo);
  append_u16(out, bpm);
  // Unused table places are zero, and orders that do not fit a header size set smaller are left
  // out.
  for (std::size_t i = 0; i < table; ++i) out.push_back(i < orders.size() ? orders[i] : 0);

  for (const Pattern& pattern : patterns) {
    append_u32(out, pattern.header_length);
    out.push_back(0);  // packing type
    append_u16(out, pattern.rows);
    append_u16(out, pattern.packed_size.value_or(static_cast<std::uint16_t>(pattern.data.size())));
    // The four fields above already take 9 bytes (4 + 1 + 2 + 2); a longer declared header is
    // filled up with zeros, a shorter one still gets all 9.
    append_zeros(out, pattern.header_length > 9 ? pattern.header_length - 9 : 0);
    out.insert(out.end(), pattern.data.begin(), pattern.data.end());
  }
  out.insert(out.end(), instruments.begin(), instruments.end());
  return out;
}

Bytes empty_instrument(std::string_view name) {
  Bytes out;
  append_u32(out, 29);  // the size, the name, the type and the sample count
  append_text(out, name, 22);
  out.push_back(0);
  append_u16(out, 0);
  return out;
}

Bytes square_wave_instrument(std::string_view name, std::uint8_t volume, bool volume_envelope) {
  // The sum of everything written before the sample header, this size field included; a change to
  // any field or padding there must keep it at 263.
  constexpr std::uint32_t kInstrumentHeaderSize = 263;
  constexpr std::uint32_t kSampleHeaderSize = 40;
  constexpr std::uint32_t kSampleLength = 32;  // 8363 Hz / 32 is about C-4
  Bytes out;
  append_u32(out, kInstrumentHeaderSize);
  append_text(out, name, 22);
  out.push_back(0);    // type
  append_u16(out, 1);  // samples
  append_u32(out, kSampleHeaderSize);
  append_zeros(out, 96);  // every note plays sample 0
  // A volume envelope that holds full volume at its sustain point until a key off.
  const unsigned points = volume_envelope ? 2 : 0;
  // Two points as pairs of tick and value: (0, 64) and (16, 64). Without an envelope the same 8
  // bytes are written as zeros.
  for (const unsigned value : {0u, 64u, 16u, 64u}) {
    append_u16(out, static_cast<std::uint16_t>(points != 0 ? value : 0));
  }
  append_zeros(out, 48 - 8 + 48);  // the other volume points, the panning envelope's
  out.push_back(static_cast<std::uint8_t>(points));
  out.push_back(0);                              // panning points
  append_zeros(out, 6);                          // volume sustain point 0, loops; panning's
  out.push_back(volume_envelope ? 3 : 0);        // volume envelope on, with its sustain point
  append_zeros(out, 5);                          // panning envelope's type, vibrato
  append_u16(out, volume_envelope ? 0xFFF : 0);  // fadeout: silent 16 ticks after a key off
  append_zeros(out, 22);                         // reserved

  append_u32(out, kSampleLength);
  append_u32(out, 0);              // loop start
  append_u32(out, kSampleLength);  // loop length
  out.push_back(volume);
  out.push_back(0);    // finetune
  out.push_back(1);    // forward loop, 8-bit
  out.push_back(128);  // panning
  out.push_back(0);    // relative note
  out.push_back(0);    // reserved
  append_text(out, "square", 22);
  // Sample data is stored as deltas: a high half then a low half.
  out.push_back(0x40);
  // A zero delta repeats the last value: 16 samples stay at 64, then 0x80 (-128) steps down to -64
  // for the other 16.
  append_zeros(out, kSampleLength / 2 - 1);
  out.push_back(0x80);
  append_zeros(out, kSampleLength / 2 - 1);
  return out;
}

void put_u32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Works on its own copy of the module. The numbers in `order` must be 1 to 4, as they index the
// row unchecked; {4, 3, 2, 1} mirrors the channels. A `packed_size` that is set stays as it was.
Module with_channel_order(Module module, const std::array<unsigned, 4>& order) {
  for (Pattern& pattern : module.patterns) {
    const Bytes& data = pattern.data;
    Bytes reordered;
    std::size_t at = 0;
    for (;;) {
      std::array<Bytes, 4> row;
      for (Bytes& entry : row) {
        if (at >= data.size()) break;
        std::size_t length = 5;
        // The low five bits each stand for one stored field: 0x83 has two, so the entry is 3 bytes
        // long, and 0x80 alone is 1.
        if (data[at] & 0x80) length = 1 + static_cast<std::size_t>(std::popcount(data[at] & 0x1Fu));
        if (at + length > data.size()) break;
        entry.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
      }
      // A read entry has at least one byte, so an empty fourth one means the data ran out within
      // the row. That partial row is dropped, and this is also how the loop ends.
      if (row[3].empty()) break;
      for (const unsigned channel : order) {
        reordered.insert(reordered.end(), row[channel - 1].begin(), row[channel - 1].end());
      }
    }
    pattern.data = std::move(reordered);
  }
  return module;
}

std::size_t pattern_header_offset(const Module& module, std::size_t index) {
  std::size_t offset = kFixedHeaderBytes + order_table_bytes(module);
  for (std::size_t i = 0; i < index; ++i) {
    const Pattern& pattern = module.patterns.at(i);
    // Mirrors what build() writes: at least 9 header bytes, and the data's real size rather than a
    // declared `packed_size`.
    offset += std::max<std::size_t>(pattern.header_length, 9) + pattern.data.size();
  }
  return offset;
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // An empty vector may hold no storage at all, which fwrite must not be given.
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close comes first so that it happens even after a short write; its result counts too,
  // since buffered bytes may only fail to reach the disk then.
  return std::fclose(file) == 0 && written;
}

Bytes protracker_header() {
  Bytes bytes(1084, 0);
  const std::string_view mark = "M.K.";
  // The four characters fill bytes 1080 to 1083, the last of the header.
  std::copy(mark.begin(), mark.end(), bytes.begin() + 1080);
  return bytes;
}

}  // namespace xmfixture
