// Whether the programs keep their word on a composer's module, by the models of song_timeline,
// which are written apart from them: the report's pass is the one FastTracker 2 plays, its verdict
// holds, and the player playing the prepared module plays what the tracker plays of the original,
// tick by tick.
// For songs that cannot be put in the repository: scripts/check-songs runs it on a folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace xmfixture {

// Where the report's tracker pass (rows, seconds, where it loops back or stops) parts from the
// shortest pass of FastTracker 2 playing `module` on; empty where they agree.
std::string report_pass_differs(std::span<const std::uint8_t> module);

// Where the player looping `module`, converted as it is (global duty 0x20), parts from the
// tracker playing it on, over two loops of each; empty where they play alike.
std::string heard_apart_as_it_is(std::span<const std::uint8_t> module);

// What a module's check found: the programs keep their word on it, prepare or the converter
// refuses it (which they tell the composer), the models cannot check it (a damaged pattern that
// the song's pass passes over), or something parts.
enum class SongVerdict { kAgrees, kRefused, kUnchecked, kParts };

// What becomes of `module`, the file `name`: a line for the report's pass, one for its verdict
// (where the converter takes the module), one for the prepared module as the player plays it,
// each saying "agrees" or what parts; `verdict` is the whole.
std::string check_song(std::string_view name, std::span<const std::uint8_t> module,
                       SongVerdict& verdict);

}  // namespace xmfixture
