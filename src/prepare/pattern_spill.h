// The first pass's patterns kept in scratch room as they are met, so that the prepared module is
// written from them rather than by following the song a second time.
#pragma once

#include <cstdint>

#include "prepare/prepared_pattern.h"
#include "util/byte_sink.h"

namespace xm2t {

// Keeps each pattern once, in the order met, and gives them back in that order once settled;
// tells `next` of everything as it comes.
class PatternSpill final : public PatternOutlet {
 public:
  PatternSpill(ScratchStore& store, PatternOutlet& next) : store_(store), next_(next) {}

  void pass_begins() override { next_.pass_begins(); }
  void new_pattern(std::uint32_t index, const PreparedPattern& pattern) override;

  // Ends the keeping: true when every pattern met can be read back, `patterns` of them.
  bool settle(std::uint32_t patterns);
  // The next pattern kept; false when the store fails to give it back whole.
  bool read_next(PreparedPattern& pattern);

 private:
  ScratchStore& store_;
  PatternOutlet& next_;
  std::uint32_t kept_ = 0;
  bool failed_ = false;
};

}  // namespace xm2t
