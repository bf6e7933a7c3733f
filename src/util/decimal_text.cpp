/*
 * Scales the double's exact mantissa by a power of ten in integer arithmetic, rounds to whole
 * units, then splits the units into digits around the point.
 */
#include "util/decimal_text.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace xm2t {

std::string fixed_text(double value, unsigned decimals) {
  std::uint64_t scale = 1;
  for (unsigned k = 0; k < decimals; ++k) scale *= 10;
  // value = mantissa * 2^exponent, exactly; mantissa * scale stays below 2^63.
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  const std::uint64_t scaled = mantissa * scale;
  std::uint64_t units = 0;
  if (exponent >= 0) {
    const bool fits = scaled == 0 || exponent < std::countl_zero(scaled);
    units = fits ? scaled << exponent : std::numeric_limits<std::uint64_t>::max();
  } else if (exponent > -64) {
    // At -64 or below the scaled value is under half a unit, so units stays 0; shifting that far
    // would be undefined.
    const auto shift = static_cast<unsigned>(-exponent);
    units = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    // Ties go to even: with no decimals, 2.5 gives 2 and 3.5 gives 4.
    if (rest > half || (rest == half && (units & 1u) != 0)) ++units;
  }
  std::string text = std::signbit(value) ? "-" : "";
  text += std::to_string(units / scale);
  if (decimals == 0) return text;
  // The remainder loses its leading zeros: 1.05 with three decimals leaves 50, padded below to
  // "050".
  std::string digits = std::to_string(units % scale);
  return text + '.' + std::string(decimals - digits.size(), '0') + digits;
}

}  // namespace xm2t
