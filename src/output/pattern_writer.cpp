#include "output/pattern_writer.h"

#include <array>
#include <cstring>
#include <string_view>

#include "module/row_decoder.h"
#include "module/xm_layout.h"
#include "output/note_table.h"

namespace xm2t {
namespace {

// A text of at most eight characters in a fixed block, so that it is copied as one move.
struct ShortText {
  std::array<char, 8> bytes{};
  std::size_t length = 0;
};

// `prefix` followed by `value` in lowercase hexadecimal without leading zeros: 0 is "0", 192 is
// "c0". The whole must fit in eight characters.
constexpr ShortText hex_text(std::string_view prefix, std::uint32_t value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  ShortText text;
  for (char c : prefix) text.bytes[text.length++] = c;
  std::size_t digits = 1;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  for (std::size_t i = digits; i-- > 0;) {
    text.bytes[text.length++] = kDigits[(value >> (4 * i)) & 0xF];
  }
  return text;
}

// Copies all of `text`'s block to `out`, which must have room for it, and returns the end of the
// text itself.
char* put_short(char* out, const ShortText& text) {
  std::memcpy(out, text.bytes.data(), text.bytes.size());
  return out + text.length;
}

// Change flags of a row word's low byte, as its two digits. The highest-numbered changed channel
// decides, and the values of it and of every channel below it follow the word, highest first.
struct RowFlags {
  char digits[2];
  unsigned channels_written;
};
constexpr RowFlags kNoChange{{'0', '0'}, 0};
constexpr RowFlags kUpToChannel[xm::kChannels] = {
    {{'8', '0'}, 1}, {{'0', '4'}, 2}, {{'0', '1'}, 3}, {{'4', '0'}, 4}};

const RowFlags& flags_for(const RowState& previous, const RowState& current) {
  for (unsigned channel = xm::kChannels; channel >= 1; --channel) {
    if (current.chan_note[channel - 1] != previous.chan_note[channel - 1]) {
      return kUpToChannel[channel - 1];
    }
  }
  return kNoChange;
}

// Every row line is made of a few short texts that depend on one byte each, so they are formatted
// once, up front: a row is then a handful of fixed-size copies.

// ",#" and the frequency value of each note.
constexpr auto kValueText = [] {
  std::array<ShortText, note_counters.size()> table{};
  for (std::size_t note = 0; note < table.size(); ++note) {
    table[note] = hex_text(",#", note_counters[note]);
  }
  return table;
}();

// The start of a row line up to its flag digits, for each speed.
constexpr auto kRowStartText = [] {
  std::array<ShortText, 256> table{};
  for (std::uint32_t speed = 0; speed < table.size(); ++speed) {
    table[speed] = hex_text("\tdw #", speed);
  }
  return table;
}();

constexpr std::size_t kLongestRowLine = sizeof("\tdw #ff40,#ffff,#ffff,#ffff,#ffff\n") - 1;

void write_row(const RowState& row, const RowFlags& flags, TextBuffer& text) {
  // The last copy may write a full ShortText past the longest line.
  char* out = text.open_room(kLongestRowLine + sizeof(ShortText::bytes));
  out = put_short(out, kRowStartText[row.row_speed]);
  *out++ = flags.digits[0];
  *out++ = flags.digits[1];
  for (unsigned channel = flags.channels_written; channel >= 1; --channel) {
    out = put_short(out, kValueText[row.chan_note[channel - 1]]);
  }
  *out++ = '\n';
  text.commit(out);
}

Status write_pattern_block(ModuleReader& reader, std::uint32_t number,
                           const PatternLocation& location, std::uint8_t tempo,
                           std::uint8_t global_duty, TextBuffer& out) {
  (out << "ptn").hex(number) << '\n';
  std::span<const std::uint8_t> data;
  if (!reader.view_at(location.data_start, location.packed_size, data)) return reader.fault();
  RowDecoder decoder(number, location, data);
  RowState previous = RowDecoder::initial_state(tempo);
  for (std::uint32_t row = 0; row < location.pattern_rows; ++row) {
    RowState current = previous;
    if (!decoder.decode_row(row, current)) return decoder.fault();
    if (row == 0) {
      // Only the first row's entries decide the duty; later captures come too late for the line.
      const std::uint8_t duty = decoder.pattern_duty() ? decoder.pattern_duty() : global_duty;
      (out << "\tdb #").hex(duty) << '\n';
      write_row(current, kUpToChannel[xm::kChannels - 1], out);
    } else {
      write_row(current, flags_for(previous, current), out);
    }
    previous = current;
  }
  out << "\tdw #0000\n\n";
  return Status();
}

}  // namespace

Status write_pattern_blocks(ModuleReader& reader, const ModuleHeader& header,
                            const PatternDirectory& directory, const OrderList& orders,
                            std::uint8_t global_duty, TextBuffer& out) {
  for (std::uint32_t number = 0; number < xm::kOrderablePatterns; ++number) {
    if (!orders.pattern_in_use(number)) continue;
    Status status = write_pattern_block(reader, number, directory.location(number),
                                        header.tempo, global_duty, out);
    if (!status.ok()) return status;
    // A full disk is found within a pattern of where it filled, not at the end of a long song.
    if (out.failed()) return errors::cannot_write_output();
  }
  return Status();
}

}  // namespace xm2t
