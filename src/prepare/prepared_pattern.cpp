/*
 * Hashes a pattern's duty, row count and cells into its key, and makes the seeds for it. Keys can
 * be compared only when made with the same seeds.
 */
#include "prepare/prepared_pattern.h"

#include <bit>
#include <chrono>
#include <cstring>

namespace xm2t {

PatternKey key_of(const PreparedPattern& pattern, const PatternKey& seeds) {
  // Eight bytes at a time, into two accumulators of different multipliers and seeds.
  PatternKey key{seeds.first ^ pattern.duty, seeds.second + pattern.rows.size()};
  auto take = [&](std::uint64_t word) {
    key.first = std::rotl((key.first ^ word) * 0xff51afd7ed558ccdu, 31);
    key.second = std::rotl((key.second + word) * 0xc4ceb9fe1a85ec53u, 27) ^ (key.second >> 29);
  };
  // The cells can be hashed as raw bytes because the static_assert on PreparedRow rules out
  // padding, whose contents would be undefined.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pattern.rows.data());
  const std::size_t size = pattern.rows.size() * sizeof(PreparedRow);
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + at, 8);
    take(word);
  }
  // The last 0 to 7 bytes are filled up with zeros; the row count in the starting key keeps
  // patterns of different lengths apart.
  std::uint64_t rest = 0;
  std::memcpy(&rest, bytes + at, size - at);
  take(rest);
  return key;
}

PatternKey run_key_seeds() {
  const int somewhere = 0;
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&somewhere));
  return PatternKey{0xcbf29ce484222325u ^ now, 0x9e3779b97f4a7c15u ^ std::rotl(place, 17) ^ now};
}

}  // namespace xm2t
