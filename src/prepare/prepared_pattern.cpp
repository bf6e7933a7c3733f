#include "prepare/prepared_pattern.h"

#include <array>
#include <bit>
#include <chrono>
#include <cstring>

namespace xm2t {

PatternKey key_of(const PreparedPattern& pattern, const PatternKey& seeds) {
  // Eight bytes at a time, into two accumulators of different multipliers and seeds, each kept in
  // two lanes that take every other word, so that a step waits for the one two words before it
  // rather than for the one just before: a pattern is hundreds of words.
  std::array<PatternKey, 2> lanes = {
      PatternKey{seeds.first ^ pattern.duty, seeds.second + pattern.rows.size()},
      PatternKey{std::rotl(seeds.first, 23) ^ 0x9e3779b97f4a7c15u, std::rotl(seeds.second, 41)}};
  auto take = [](PatternKey& key, std::uint64_t word) {
    key.first = std::rotl((key.first ^ word) * 0xff51afd7ed558ccdu, 31);
    key.second = std::rotl((key.second + word) * 0xc4ceb9fe1a85ec53u, 27) ^ (key.second >> 29);
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pattern.rows.data());
  const std::size_t size = pattern.rows.size() * sizeof(PreparedRow);
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    std::uint64_t words[2];
    std::memcpy(words, bytes + at, 16);
    take(lanes[0], words[0]);
    take(lanes[1], words[1]);
  }
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + at, 8);
    take(lanes[0], word);
  }
  std::uint64_t rest = 0;
  std::memcpy(&rest, bytes + at, size - at);
  take(lanes[0], rest);
  // The second lane folded into the first by the same steps, so that each of the key's halves
  // depends on every word.
  take(lanes[0], lanes[1].first);
  take(lanes[0], lanes[1].second);
  return lanes[0];
}

PatternKey run_key_seeds() {
  const int somewhere = 0;
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&somewhere));
  return PatternKey{0xcbf29ce484222325u ^ now, 0x9e3779b97f4a7c15u ^ std::rotl(place, 17) ^ now};
}

}  // namespace xm2t
