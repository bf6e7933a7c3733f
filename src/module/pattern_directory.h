// Where each stored pattern lies, and which pattern numbers the song's order list uses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "util/errors.h"
#include "module/header.h"
#include "module/module_reader.h"
#include "module/xm_layout.h"
#include "util/text_buffer.h"

namespace xm2t {

struct PatternLocation {
  std::uint64_t header_start = 0;   // offset of the pattern header
  std::uint64_t data_start = 0;     // offset of the packed data, after the declared header length
  std::uint16_t pattern_rows = 0;   // 0 means no rows
  std::uint16_t packed_size = 0;    // bytes of packed data
};

// Every stored pattern, in pattern number order, filled once by build_directory().
struct PatternDirectory {
  std::vector<PatternLocation> patterns;

  // Where pattern `number` lies. A number the module does not store is an empty pattern of
  // xm::kUnstoredPatternRows rows with no data, so that an order entry naming it still plays.
  PatternLocation location(std::uint32_t number) const;
};

// Walks the chain of pattern headers that follows the module header. Writes a report line per
// pattern to `report` when it is not null.
Status build_directory(ModuleReader& reader, const ModuleHeader& header, TextBuffer* report,
                       PatternDirectory& directory);

// The order entries in use, read once.
class OrderList {
 public:
  // Reads the first `header.song_length` entries of the order table.
  Status read(ModuleReader& reader, const ModuleHeader& header);

  const std::vector<std::uint8_t>& entries() const { return entries_; }
  // True when pattern number `pattern` occurs among the entries.
  bool pattern_in_use(std::uint32_t pattern) const {
    return pattern < in_use_.size() && in_use_[pattern];
  }

 private:
  std::vector<std::uint8_t> entries_;
  std::array<bool, xm::kOrderablePatterns> in_use_{};
};

}  // namespace xm2t
