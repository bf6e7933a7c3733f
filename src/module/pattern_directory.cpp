/*
 * Locates the patterns and notes which of them the orders name. Each pattern header is found only
 * from the sizes in the one before, so build_directory() must walk them in sequence from the end
 * of the module header. The packed data is stepped over, not read.
 */
#include "module/pattern_directory.h"

#include <algorithm>

#include "module/xm_layout.h"

namespace xm2t {
namespace {

Status read_pattern_header(ModuleReader& reader, std::uint64_t start, PatternLocation& pattern) {
  std::uint32_t header_length = 0;
  if (!reader.read_u32_at(start + xm::kPatternHeaderLengthOffset, header_length) ||
      !reader.read_u16_at(start + xm::kPatternRowsOffset, pattern.pattern_rows) ||
      !reader.read_u16_at(start + xm::kPatternPackedSizeOffset, pattern.packed_size)) {
    return reader.fault();
  }
  pattern.header_start = start;
  // A declared length below the minimum is raised to it; a longer header is skipped whole.
  pattern.data_start = start + std::max(header_length, xm::kMinPatternHeaderLength);
  return Status();
}

}  // namespace

Status build_directory(ModuleReader& reader, const ModuleHeader& header,
                       const std::function<void(std::uint32_t, const PatternLocation&)>& found,
                       PatternDirectory& directory) {
  directory.stored_count_ = 0;
  std::uint64_t start = header.first_pattern_offset();
  directory.end_offset_ = start;
  for (std::uint32_t number = 0; number < header.pattern_count; ++number) {
    PatternLocation pattern;
    Status status = read_pattern_header(reader, start, pattern);
    if (!status.ok()) return status;
    if (number < directory.orderable_.size()) directory.orderable_[number] = pattern;
    // Count and end move on only after a header is read whole, so after a fault they still
    // describe the patterns before it.
    directory.stored_count_ = number + 1;
    // Data at 345 with a packed size of 64 puts the next header at 409.
    start = pattern.data_start + pattern.packed_size;
    directory.end_offset_ = start;
    if (found) found(number, pattern);
  }
  return Status();
}

PatternLocation PatternDirectory::location(std::uint32_t number) const {
  if (stores(number)) return orderable_[number];
  PatternLocation unstored;
  unstored.pattern_rows = xm::kUnstoredPatternRows;
  return unstored;
}

Status OrderList::read(ModuleReader& reader, const ModuleHeader& header) {
  entries_.assign(header.song_length, 0);
  in_use_.fill(false);
  for (std::uint32_t k = 0; k < header.song_length; ++k) {
    if (!reader.read_byte_at(xm::kOrderTableOffset + k, entries_[k])) return reader.fault();
    // An entry is one byte, so it cannot index past the 256 flags.
    in_use_[entries_[k]] = true;
  }
  return Status();
}

}  // namespace xm2t
