#include "options.h"

#include <limits>

#include "util/errors.h"

namespace xm2t {
namespace {

constexpr std::string_view kVerboseSwitch = "-v";
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A duty value of 0 is refused; any other gives its low 8 bits.
Status duty_from_value(std::int32_t value, std::uint8_t& duty) {
  if (value == 0) return errors::invalid_duty_argument();
  duty = static_cast<std::uint8_t>(value & 0xFF);
  return Status();
}

}  // namespace

std::optional<std::int32_t> read_int32_like_stream(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);

  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Accumulate the magnitude with a ceiling just past the 32-bit range, so any number of digits is
  // safe and the saturation below still sees which side it left on.
  constexpr std::int64_t kCeiling = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (!is_digit(c)) break;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kCeiling) magnitude = kCeiling;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

Status parse_options(std::span<const std::string_view> args, Options& options) {
  options = Options{};
  if (args.size() > 2) args = args.first(2);
  for (std::string_view arg : args) {
    if (arg == kVerboseSwitch) options.verbose = true;
  }
  // One value serves both arguments: a blank argument leaves it as the previous one left it, so a
  // blank first argument reads as 0 and a blank second one repeats the first.
  std::int32_t value = 0;
  for (std::string_view arg : args) {
    if (arg == kVerboseSwitch) continue;
    if (std::optional<std::int32_t> parsed = read_int32_like_stream(arg)) value = *parsed;
    Status status = duty_from_value(value, options.global_duty);
    if (!status.ok()) return status;
  }
  return Status();
}

Status read_duty_argument(std::string_view text, std::uint8_t& duty) {
  // Alone, a blank text has no value before it to repeat; "-v" reads as 0 like any non-number.
  return duty_from_value(read_int32_like_stream(text).value_or(0), duty);
}

}  // namespace xm2t
