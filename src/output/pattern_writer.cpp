#include "output/pattern_writer.h"

#include "module/row_decoder.h"
#include "module/xm_layout.h"

namespace xm2t {
namespace {

// Change flags of a row word's low byte. The highest-numbered changed channel decides, and the
// values of it and of every channel below it follow the word, highest first.
struct RowFlags {
  std::uint8_t flags;
  unsigned channels_written;
};
constexpr RowFlags kNoChange{0x00, 0};
constexpr RowFlags kUpToChannel[xm::kChannels] = {{0x80, 1}, {0x04, 2}, {0x01, 3}, {0x40, 4}};

RowFlags flags_for(const RowState& previous, const RowState& current) {
  for (unsigned channel = xm::kChannels; channel >= 1; --channel) {
    if (current.chan_value[channel - 1] != previous.chan_value[channel - 1]) {
      return kUpToChannel[channel - 1];
    }
  }
  return kNoChange;
}

void write_row(const RowState& row, RowFlags flags, TextBuffer& out) {
  (out << "\tdw #").hex(row.row_speed).hex2(flags.flags);
  for (unsigned channel = flags.channels_written; channel >= 1; --channel) {
    (out << ",#").hex(row.chan_value[channel - 1]);
  }
  out << '\n';
}

Status write_pattern_block(ModuleReader& reader, std::uint32_t number,
                           const PatternLocation& location, std::uint8_t tempo,
                           std::uint8_t global_duty, TextBuffer& out) {
  (out << "ptn").hex(number) << '\n';
  RowDecoder decoder(reader, number, location);
  RowState previous = RowDecoder::initial_state(tempo);
  for (std::uint32_t row = 0; row < location.pattern_rows; ++row) {
    RowState current = previous;
    Status status = decoder.decode_row(row, current);
    if (!status.ok()) return status;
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
  // Order entries are bytes, so only pattern numbers below 256 can be in use.
  constexpr std::uint32_t kOrderablePatterns = 256;
  // FastTracker 2 leaves trailing empty patterns out of the file and plays them as empty 64-row
  // patterns; without a block their label would not resolve.
  PatternLocation unstored;
  unstored.pattern_rows = xm::kUnstoredPatternRows;
  for (std::uint32_t number = 0; number < kOrderablePatterns; ++number) {
    if (!orders.pattern_in_use(number)) continue;
    const PatternLocation& location =
        number < directory.patterns.size() ? directory.patterns[number] : unstored;
    Status status = write_pattern_block(reader, number, location, header.tempo, global_duty, out);
    if (!status.ok()) return status;
  }
  return Status();
}

}  // namespace xm2t
