// The command line: an optional global duty value and the verbose switch "-v", in either order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "util/status.h"

namespace xm2t {

struct Options {
  bool verbose = false;
  // Duty written for a pattern whose first row names none.
  std::uint8_t global_duty = 0x20;
};

// Reads the first two of `args` (the program name excluded); further ones are ignored.
// Fails with the duty message when a duty argument reads as 0.
Status parse_options(std::span<const std::string_view> args, Options& options);

// Reads a duty that comes alone (the report's -d, the browser page's duty field) by the converter's
// rules for its argument. Fails with the duty message, and leaves `duty` as it was.
Status read_duty_argument(std::string_view text, std::uint8_t& duty);

// Reads `text` the way a formatted stream extraction of a 32-bit signed integer does: leading white
// space, an optional sign, then decimal digits up to the first other character; no digits read as
// 0, and values beyond the 32-bit range saturate. Returns nullopt for an empty or blank text, which
// such an extraction leaves untouched.
std::optional<std::int32_t> read_int32_like_stream(std::string_view text);

}  // namespace xm2t
