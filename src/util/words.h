// Counts in words, as every program's messages give them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xm2t {

// "1 row", "3 rows": the count and the unit, one or many.
inline std::string count_text(std::uint64_t count, std::string_view unit, std::string_view units) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? unit : units);
}

// "a note sounding on channel 2", "notes sounding on channels 1, 3": `one` or `several` with the
// numbers (from 1) of the `channels` set, none where none is.
template <std::size_t kCount>
std::string channels_text(const std::array<bool, kCount>& channels, std::string_view one,
                          std::string_view several) {
  std::string numbers;
  unsigned count = 0;
  for (std::size_t c = 0; c < kCount; ++c) {
    if (channels[c]) numbers += (count++ == 0 ? "" : ", ") + std::to_string(c + 1);
  }
  if (count == 0) return {};
  return std::string(count == 1 ? one : several) + numbers;
}

}  // namespace xm2t
