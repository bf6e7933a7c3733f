#include "prepare/pattern_spill.h"

#include <array>
#include <limits>
#include <span>
#include <type_traits>

namespace xm2t {
namespace {

// A pattern is kept as its duty and its row count (a byte, then four, little-endian), then its
// rows as they lie in memory: the room is scratch, read back by this run alone, and copying is
// cheaper than packing.
constexpr std::size_t kRecordHead = 5;
static_assert(std::is_trivially_copyable_v<PreparedRow>);

std::span<const std::uint8_t> bytes_of(const std::vector<PreparedRow>& rows) {
  return {reinterpret_cast<const std::uint8_t*>(rows.data()), rows.size() * sizeof(PreparedRow)};
}

std::span<std::uint8_t> bytes_of(std::vector<PreparedRow>& rows) {
  return {reinterpret_cast<std::uint8_t*>(rows.data()), rows.size() * sizeof(PreparedRow)};
}

}  // namespace

void PatternSpill::new_pattern(std::uint32_t index, const PreparedPattern& pattern) {
  next_.new_pattern(index, pattern);
  // A pass that starts again meets its first patterns again: they are kept already.
  if (index < kept_ || failed_) return;
  const std::size_t rows = pattern.rows.size();
  const std::array<std::uint8_t, kRecordHead> head = {
      pattern.duty, static_cast<std::uint8_t>(rows), static_cast<std::uint8_t>(rows >> 8),
      static_cast<std::uint8_t>(rows >> 16), static_cast<std::uint8_t>(rows >> 24)};
  kept_ = index + 1;
  failed_ = !store_.write(head) || !store_.write(bytes_of(pattern.rows));
}

bool PatternSpill::settle(std::uint32_t patterns) {
  return !failed_ && kept_ == patterns && store_.settle();
}

bool PatternSpill::read_next(PreparedPattern& pattern) {
  std::array<std::uint8_t, kRecordHead> head{};
  if (!store_.read_next(head)) return false;
  pattern.duty = head[0];
  std::uint32_t rows = 0;
  for (unsigned i = kRecordHead; i-- > 1;) rows = rows << 8 | head[i];
  // More than a pattern's 16-bit row count holds is no count this run wrote.
  if (rows > std::numeric_limits<std::uint16_t>::max()) return false;
  pattern.rows.resize(rows);
  return store_.read_next(bytes_of(pattern.rows));
}

}  // namespace xm2t
