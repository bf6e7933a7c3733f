// The prepared module in XM's own bytes: its header, its patterns as the unrolled pass makes them,
// and the original's instruments and samples after them.
#pragma once

#include <cstdint>
#include <vector>

#include "module/module_reader.h"
#include "output/player_costs.h"
#include "prepare/prepared_pattern.h"
#include "util/byte_sink.h"

namespace xm2t {

// What the prepared module's header states besides what it takes from the original.
struct PreparedHeader {
  const std::vector<std::uint8_t>& orders;
  std::uint32_t patterns = 0;
  std::uint16_t instruments = 0;
  std::uint8_t tempo = 0;
  std::uint16_t bpm = 0;
};

// Writes the header: the original's name and flags (read through `original`), this program's mark
// as the tracker's name, and `header`'s fields and order list.
bool write_prepared_header(ModuleReader& original, const PreparedHeader& header, ByteSink& out);

// Writes the original's bytes from `offset` to its end unchanged: its instruments and samples.
bool copy_original_from(ModuleReader& original, std::uint64_t offset, ByteSink& out);

// Writes the second pass's patterns as they are met first, each in the channel order chosen.
class PatternOutput final : public PatternOutlet {
 public:
  PatternOutput(const ChannelOrder& order, ByteSink& out) : order_(order), out_(out) {}

  void new_pattern(std::uint32_t index, const PreparedPattern& pattern) override;

  std::uint32_t written() const { return written_; }
  bool failed() const { return failed_; }

 private:
  ChannelOrder order_;
  ByteSink& out_;
  std::vector<std::uint8_t> header_;
  std::vector<std::uint8_t> room_;  // for a pattern's data
  std::uint32_t written_ = 0;
  bool failed_ = false;
};

}  // namespace xm2t
