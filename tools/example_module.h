// The example tune shipped with the converter: three 16-row patterns on four channels, played
// 0, 1, 0, 2, with a square-wave instrument so that a tracker plays it too.
#pragma once

#include "xm_builder.h"

namespace xmfixture {

Module example_module();

}  // namespace xmfixture

namespace xmfixture {

// A module whose patterns are full of entries of every kind, the same on every call: notes (key
// off included) on most entries, some speed effects and duty bytes, packed and unpacked entries.
// The order list plays the patterns in number order (at most the first 256).
Module busy_module(unsigned pattern_count, std::uint16_t rows);

}  // namespace xmfixture
