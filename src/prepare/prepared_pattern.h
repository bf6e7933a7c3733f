// A pattern of the prepared module as the tracker's pass unrolled makes it, and the key by
// which two such patterns are told apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/xm_layout.h"

namespace xm2t {

// The player takes a row's speed from five bits; a tracker loads 256 patterns of at most 256
// rows, and 256 order entries.
constexpr std::size_t kMaxPatternRows = 256;
constexpr std::uint64_t kMaxSpeed = xm::kSpeedParamLimit - 1;
constexpr std::size_t kMaxPatterns = xm::kOrderablePatterns;
constexpr std::size_t kMaxOrders = xm::kOrderTableEntries;
constexpr std::uint8_t kDefaultTempo = 6;
constexpr std::uint16_t kDefaultBpm = 125;

// One channel's entry of the prepared module; 0 in a field leaves it out.
struct PreparedCell {
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;

  bool effect_free() const { return effect == 0 && param == 0; }
};
using PreparedRow = std::array<PreparedCell, xm::kChannels>;
static_assert(sizeof(PreparedRow) == 5 * xm::kChannels);

struct PreparedPattern {
  std::uint8_t duty = 0;  // the converter's duty of the original: 0 where it takes the global one
  std::vector<PreparedRow> rows;
  // Per row: added to play out the ticks of a row whose notes change within it; a row past its
  // end was not. Not part of the pattern's contents, which the rows alone are.
  std::vector<bool> added;

  bool row_added(std::size_t row) const { return row < added.size() && added[row]; }
  // The last row is one added.
  void mark_added() {
    // Not resize(), whose code the browser page would carry for this alone.
    while (added.size() < rows.size()) added.push_back(false);
    added.back() = true;
  }
};

// A pattern's contents in 128 bits, by which two patterns are told apart without keeping them (the
// largest modules would need some 850 KiB to keep them): two hashes of the bytes, of different
// multipliers, each seeded anew by every run. Two different patterns that met in both would be
// stored once, and one of them played wrong; by chance that is about n * n / 2^129 for n patterns
// (2^-113 for 256), and since the seeds are the run's own and the steps mix them with the bytes by
// multiplication, no module can be made to meet another's key on purpose.
struct PatternKey {
  std::uint64_t first = 0;
  std::uint64_t second = 0;

  bool operator==(const PatternKey&) const = default;
};

// The key of `pattern`'s contents, with the run's `seeds`.
PatternKey key_of(const PreparedPattern& pattern, const PatternKey& seeds);
// Seeds of the pattern keys that no module can know, new for every run: the same for both passes
// of one.
PatternKey run_key_seeds();

// What becomes of each pattern the unrolled pass makes: counted on the first pass, written on the
// second.
class PatternOutlet {
 public:
  virtual ~PatternOutlet() = default;
  // The pass starts (again): the patterns met so far will be met again, in the same order.
  virtual void pass_begins() {}
  // A pattern met for the first time, numbered `index` in the order met.
  virtual void new_pattern(std::uint32_t index, const PreparedPattern& pattern) = 0;
};

}  // namespace xm2t
