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
  pattern.data_start = start + std::max(header_length, xm::kMinPatternHeaderLength);
  return Status();
}

}  // namespace

Status build_directory(ModuleReader& reader, const ModuleHeader& header, TextBuffer* report,
                       PatternDirectory& directory) {
  directory.patterns.clear();
  std::uint64_t start = header.first_pattern_offset();
  // Every header takes at least nine bytes of the file, so a count the file cannot hold costs
  // nothing up front.
  const std::uint64_t room = reader.size() > start ? reader.size() - start : 0;
  directory.patterns.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(header.pattern_count, room / xm::kMinPatternHeaderLength + 1)));
  for (std::uint32_t number = 0; number < header.pattern_count; ++number) {
    PatternLocation pattern;
    Status status = read_pattern_header(reader, start, pattern);
    if (!status.ok()) return status;
    directory.patterns.push_back(pattern);
    start = pattern.data_start + pattern.packed_size;
    if (report) {
      (*report << "pattern ").decimal(std::uint64_t{number}) << " starts at ";
      report->decimal(pattern.header_start) << ", length ";
      report->decimal(std::uint64_t{pattern.pattern_rows}) << " rows\n";
    }
  }
  return Status();
}

PatternLocation PatternDirectory::location(std::uint32_t number) const {
  if (number < patterns.size()) return patterns[number];
  PatternLocation unstored;
  unstored.pattern_rows = xm::kUnstoredPatternRows;
  return unstored;
}

Status OrderList::read(ModuleReader& reader, const ModuleHeader& header) {
  entries_.assign(header.song_length, 0);
  in_use_.fill(false);
  for (std::uint32_t k = 0; k < header.song_length; ++k) {
    if (!reader.read_byte_at(xm::kOrderTableOffset + k, entries_[k])) return reader.fault();
    in_use_[entries_[k]] = true;
  }
  return Status();
}

}  // namespace xm2t
