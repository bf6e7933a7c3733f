// Where each stored pattern lies, and which pattern numbers the song's order list uses.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "module/header.h"
#include "module/module_reader.h"
#include "module/xm_layout.h"
#include "util/status.h"

namespace xm2t {

struct PatternLocation {
  std::uint64_t header_start = 0;  // offset of the pattern header
  std::uint64_t data_start = 0;    // offset of the packed data, after the declared header length
  std::uint16_t pattern_rows = 0;  // 0 means no rows
  std::uint16_t packed_size = 0;   // bytes of packed data
};

// Where the patterns an order entry can name lie, filled once by build_directory(). Patterns past
// the first 256 are walked over but not kept: no order entry can name them.
class PatternDirectory {
 public:
  // Whether the module stores pattern `number`.
  bool stores(std::uint32_t number) const { return number < stored_count_; }
  // Where pattern `number` (below xm::kOrderablePatterns) lies. A number the module does not
  // store is an empty pattern of xm::kUnstoredPatternRows rows with no data, so that an order
  // entry naming it still plays.
  PatternLocation location(std::uint32_t number) const;
  // Where the data of the last pattern the walk read ends: the instruments follow.
  std::uint64_t end_offset() const { return end_offset_; }

 private:
  friend Status build_directory(ModuleReader&, const ModuleHeader&,
                                const std::function<void(std::uint32_t, const PatternLocation&)>&,
                                PatternDirectory&);
  std::uint32_t stored_count_ = 0;
  std::uint64_t end_offset_ = 0;
  std::array<PatternLocation, xm::kOrderablePatterns> orderable_{};
};

// Walks the chain of pattern headers that follows the module header, telling `found` (when set)
// of each pattern as its header is read; a fault stops the walk after the patterns told.
Status build_directory(ModuleReader& reader, const ModuleHeader& header,
                       const std::function<void(std::uint32_t, const PatternLocation&)>& found,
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
