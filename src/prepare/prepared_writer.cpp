#include "prepare/prepared_writer.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "prepare/prepared_module.h"

namespace xm2t {
namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFFu);
  put_u16(out, value >> 16);
}

// Stores a packed entry at `out`, which has room for six bytes, and returns its end; with
// `with_volume`, the volume byte even when it is 0 (to the tracker, no volume).
std::uint8_t* put_cell(std::uint8_t* out, const PreparedCell& cell, bool with_volume) {
  std::uint8_t* const mask_at = out++;
  unsigned mask = xm::kMaskBit;
  // Every field's byte is stored, and kept only where the entry carries it: which fields a cell
  // has is hard to predict, and a branch for each costs more than the stores.
  auto field = [&](std::uint8_t value, unsigned bit, bool always) {
    const bool has = value != 0 || always;
    *out = value;
    out += has;
    mask |= has ? bit : 0u;
  };
  field(cell.note, xm::kHasNote, false);
  field(cell.instrument, xm::kHasInstrument, false);
  field(cell.volume, xm::kHasVolume, with_volume);
  field(cell.effect, xm::kHasEffectType, false);
  field(cell.param, xm::kHasEffectParam, false);
  *mask_at = static_cast<std::uint8_t>(mask);
  return out;
}

// A pattern's packed data with the channels in `order`, at the start of `room`; returns its
// length. The first row's last entry carries the duty as its volume byte, 0 where the converter
// takes the global one; the first row's other entries carry none, which the converter would take
// for a duty that the last one replaces.
std::size_t encode_pattern(const PreparedPattern& pattern, const ChannelOrder& order,
                           std::vector<std::uint8_t>& room) {
  // Six bytes at most to an entry. The room is kept from one pattern to the next, so that it is
  // not cleared for each.
  const std::size_t most = pattern.rows.size() * xm::kChannels * 6;
  if (room.size() < most) room.resize(most);
  std::uint8_t* end = room.data();
  for (unsigned k = 0; k < xm::kChannels && !pattern.rows.empty(); ++k) {
    PreparedCell cell = pattern.rows[0][order[k] - 1];
    const bool duty = k + 1 == xm::kChannels;
    cell.volume = duty ? pattern.duty : 0;
    end = put_cell(end, cell, duty);
  }
  for (std::size_t r = 1; r < pattern.rows.size(); ++r) {
    for (unsigned k = 0; k < xm::kChannels; ++k) {
      end = put_cell(end, pattern.rows[r][order[k] - 1], false);
    }
  }
  return static_cast<std::size_t>(end - room.data());
}

void put_pattern_header(std::vector<std::uint8_t>& header, std::size_t rows, std::size_t bytes) {
  header.clear();
  put_u32(header, xm::kMinPatternHeaderLength);
  header.push_back(0);  // packing type
  put_u16(header, static_cast<std::uint32_t>(rows));
  put_u16(header, static_cast<std::uint32_t>(bytes));
}

constexpr std::uint32_t kHeaderSize =
    static_cast<std::uint32_t>(xm::kHeaderFieldsBeforeOrders) + xm::kOrderTableEntries;

// The original's header bytes at `offset`, zeros where it has none.
void put_original(std::vector<std::uint8_t>& out, ModuleReader& reader, std::uint64_t offset,
                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    reader.read_byte_at(offset + i, byte);
    out.push_back(byte);
  }
}

}  // namespace

bool write_prepared_header(ModuleReader& original, const PreparedHeader& header, ByteSink& out) {
  std::vector<std::uint8_t> head;
  head.insert(head.end(), xm::kSignature.begin(), xm::kSignature.end());
  put_original(head, original, xm::kModuleNameOffset, xm::kNameBytes);
  head.push_back(xm::kAfterModuleName);
  const std::string_view mark(kPreparedMark);
  head.insert(head.end(), mark.begin(), mark.end());
  head.resize(head.size() + xm::kNameBytes - mark.size(), ' ');
  put_u16(head, xm::kVersion);
  put_u32(head, kHeaderSize);
  put_u16(head, static_cast<std::uint32_t>(header.orders.size()));
  put_u16(head, 0);  // restart: the player always goes back to the start
  put_u16(head, xm::kChannels);
  put_u16(head, header.patterns);
  put_u16(head, header.instruments);
  put_original(head, original, xm::kFlagsOffset, 2);
  put_u16(head, header.tempo);
  put_u16(head, header.bpm);
  std::array<std::uint8_t, kMaxOrders> table{};
  std::copy(header.orders.begin(), header.orders.end(), table.begin());
  head.insert(head.end(), table.begin(), table.end());
  return out.write(head);
}

bool copy_original_from(ModuleReader& original, std::uint64_t offset, ByteSink& out) {
  while (offset < original.size()) {
    std::span<const std::uint8_t> view;
    if (!original.view_at(offset, ByteSource::kMinWindowBytes, view) || view.empty() ||
        !out.write(view)) {
      return false;
    }
    offset += view.size();
  }
  return true;
}

void PatternOutput::new_pattern(std::uint32_t index, const PreparedPattern& pattern) {
  // A pass that starts again meets its first patterns again: they are written already.
  if (index < written_) return;
  const std::size_t bytes = encode_pattern(pattern, order_, room_);
  put_pattern_header(header_, pattern.rows.size(), bytes);
  written_ = index + 1;
  failed_ = failed_ || !out_.write(header_) || !out_.write(std::span(room_).first(bytes));
}

}  // namespace xm2t
