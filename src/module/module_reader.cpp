/*
 * Turns module offsets into bytes through one window, reloaded from the source when it misses.
 * Past the end, refill_and_read() fails while view_at() clips; both then rely on cover(), which
 * expects offsets below size(). A failure leaves its reason in fault_, which later successes do
 * not clear.
 */
#include "module/module_reader.h"

#include <algorithm>

namespace xm2t {

bool ModuleReader::cover(std::uint64_t first, std::uint64_t last) {
  if (window_.holds(first) && window_.holds(last)) return true;
  // The new window is checked too, so a source that delivers too little counts as a failed read.
  if (source_.load(first, window_) && window_.holds(first) && window_.holds(last)) return true;
  // An empty window holds no offset, so the next read has to load again.
  window_ = ByteWindow{};
  fault_ = errors::cannot_read_module(first);
  return false;
}

bool ModuleReader::refill_and_read(std::uint64_t offset, std::uint8_t& destination) {
  if (offset >= source_.size()) {
    fault_ = errors::unexpected_end(offset);
    return false;
  }
  if (!cover(offset, offset)) return false;
  destination = window_.bytes[static_cast<std::size_t>(offset - window_.start)];
  return true;
}

bool ModuleReader::view_at(std::uint64_t offset, std::size_t length,
                           std::span<const std::uint8_t>& view) {
  view = {};
  if (offset >= source_.size() || length == 0) return true;
  // Near the end the view shrinks: 100 bytes asked at offset 950 of a 1000-byte module give 50.
  const std::uint64_t available = std::min<std::uint64_t>(
      std::min(length, ByteSource::kMinWindowBytes), source_.size() - offset);
  if (!cover(offset, offset + available - 1)) return false;
  view = window_.bytes.subspan(static_cast<std::size_t>(offset - window_.start),
                               static_cast<std::size_t>(available));
  return true;
}

bool ModuleReader::read_u16_at(std::uint64_t offset, std::uint16_t& destination) {
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  if (!read_byte_at(offset, low) || !read_byte_at(offset + 1, high)) return false;
  destination = static_cast<std::uint16_t>(low | (high << 8));
  return true;
}

bool ModuleReader::read_u32_at(std::uint64_t offset, std::uint32_t& destination) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) {
    std::uint8_t byte = 0;
    if (!read_byte_at(offset + i, byte)) return false;
    value |= std::uint32_t{byte} << (8 * i);
  }
  destination = value;
  return true;
}

}  // namespace xm2t
