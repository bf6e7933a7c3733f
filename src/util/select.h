// Choices written as bit operations, so that the compiler emits no branch for them: for the
// loops over every entry of a song, where which way a choice goes is hard to predict and a
// mispredicted branch costs more than the work.
#pragma once

#include <cstdint>

namespace xm2t {

// `when ? chosen : otherwise`.
constexpr std::uint8_t select_byte(bool when, std::uint8_t chosen, std::uint8_t otherwise) {
  const auto pick = static_cast<std::uint8_t>(-static_cast<int>(when));
  return static_cast<std::uint8_t>((chosen & pick) | (otherwise & ~pick));
}

}  // namespace xm2t
