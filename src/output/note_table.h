// The TARVELIN player's frequency value for each module note.
#pragma once

#include <array>
#include <cstdint>

namespace xm2t {

// Index 0 is silence; 1 to 96 are the notes C-0 to B-7. Callers map key off (97) to 0 first.
// Equal temperament from 192 for note 1, rounded, except notes 57 and 95, which the player's own
// table holds one higher. Every value fits the player's 16-bit words.
// clang-format off
inline constexpr std::array<std::uint16_t, 97> note_counters = {
    0,
    192,   203,   216,   228,   242,   256,   272,   288,   305,   323,   342,   362,
    384,   407,   431,   457,   484,   513,   543,   575,   610,   646,   684,   725,
    768,   814,   862,   913,   968,   1025,  1086,  1151,  1219,  1292,  1368,  1450,
    1536,  1627,  1724,  1827,  1935,  2050,  2172,  2301,  2438,  2583,  2737,  2900,
    3072,  3255,  3448,  3653,  3870,  4101,  4344,  4603,  4877,  5166,  5474,  5799,
    6144,  6509,  6896,  7306,  7741,  8201,  8689,  9206,  9753,  10333, 10947, 11598,
    12288, 13019, 13793, 14613, 15482, 16403, 17378, 18411, 19506, 20666, 21895, 23197,
    24576, 26037, 27586, 29226, 30964, 32805, 34756, 36822, 39012, 41332, 43790, 46393,
};
// clang-format on

// Row states hold note numbers and compare them instead of values, which needs distinct values.
constexpr bool note_counters_rise() {
  for (std::size_t i = 1; i < note_counters.size(); ++i) {
    if (note_counters[i] <= note_counters[i - 1]) return false;
  }
  return true;
}
static_assert(note_counters_rise());

}  // namespace xm2t
