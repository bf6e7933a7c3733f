// Counts in words, as every program's messages give them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xm2t {

// "1 row", "3 rows": the count and the unit, one or many.
inline std::string count_text(std::uint64_t count, std::string_view unit, std::string_view units) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? unit : units);
}

}  // namespace xm2t
