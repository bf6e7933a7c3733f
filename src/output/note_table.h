// The TARVELIN player's frequency value for each module note.
#pragma once

#include <array>
#include <cstdint>

namespace xm2t {

// Index 0 is silence; 1 to 96 are the notes C-0 to B-7. Callers map key off (97) to 0 first.
// Equal temperament from 192 for note 1, rounded, except notes 57 and 95, which the player's own
// table holds one higher. Every value fits the player's 16-bit words.
extern const std::array<std::uint16_t, 97> note_counters;

}  // namespace xm2t
