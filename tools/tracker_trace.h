// A written record of the tracker's pass through a module: every visit, stored note of 0 and
// leaving as the walk tells them, and how the pass ends. The tests and the fuzzer hold the walk
// that takes straight plays to the one that decodes every row with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace xmfixture {

// The record of the pass over `module`, which must read as a song; `straight` lets the walk take
// the straight plays of a walk over the song.
std::string tracker_trace(std::span<const std::uint8_t> module, bool straight);

}  // namespace xmfixture
