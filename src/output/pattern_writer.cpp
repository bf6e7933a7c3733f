#include "output/pattern_writer.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "module/xm_layout.h"
#include "output/note_table.h"
#include "util/errors.h"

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

// The change flags of a row word, by the highest-numbered channel that changed; its values and
// those of every channel below it follow the word.
constexpr std::uint8_t kChannel1Changed = 0x80;
constexpr std::uint8_t kChannel2Changed = 0x04;
constexpr std::uint8_t kChannel3Changed = 0x01;
constexpr std::uint8_t kChannel4Changed = 0x40;  // also every first row
constexpr std::uint8_t kNothingChanged = 0x00;

// The flags as the row line writes them: two hexadecimal digits after the speed.
constexpr RowFlags flags_of(std::uint8_t flags, unsigned channels_written) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  return RowFlags{{kDigits[flags >> 4], kDigits[flags & 0xF]}, channels_written};
}

// By the number of channel values written.
constexpr RowFlags kFlagsByValues[xm::kChannels + 1] = {
    flags_of(kNothingChanged, 0), flags_of(kChannel1Changed, 1), flags_of(kChannel2Changed, 2),
    flags_of(kChannel3Changed, 3), flags_of(kChannel4Changed, 4)};

}  // namespace

const RowFlags& flags_for_changes(unsigned changed) {
  return kFlagsByValues[std::bit_width(changed)];
}

const RowFlags& row_flags(std::uint32_t row, unsigned changed) {
  return kFlagsByValues[values_written(row, changed)];
}

namespace {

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

}  // namespace

void PatternWriter::begin_pattern(std::uint32_t number, const PatternLocation&, bool) {
  (out_ << "ptn").hex(number) << '\n';
}

void PatternWriter::pattern_duty(std::uint8_t duty, std::optional<DutySource>) {
  (out_ << "\tdb #").hex(duty) << '\n';
}

void PatternWriter::row(std::uint32_t row, const RowState& before, const RowState& after) {
  write_row(after, row_flags(row, changed_channels(before, after)), out_);
}

Status PatternWriter::end_pattern() {
  out_ << "\tdw #0000\n\n";
  if (out_.failed()) return errors::cannot_write_output();
  return Status();
}

}  // namespace xm2t
