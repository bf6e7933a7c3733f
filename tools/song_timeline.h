// What a listener hears over one pass of a song, tick by tick: the four channels' notes and the
// duty, from FastTracker 2 playing a module or from the TARVELIN player playing music.asm. Written
// apart from the converter's own walk over the song, from the module's bytes and music.asm's text
// alone, so that the tests and the fuzzer can hold one against the other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xmfixture {

// A stretch of ticks with the same notes (0 for silence, else 1-96) and the same duty.
struct Stretch {
  std::array<std::uint8_t, 4> notes{};
  std::uint8_t duty = 0;
  std::uint64_t ticks = 0;

  bool operator==(const Stretch&) const = default;
};
using Timeline = std::vector<Stretch>;

// FastTracker 2 playing `module` once through: from its first row until it enters an order entry
// at a row with every channel's pattern loop as it entered it before, or until a speed 0. A
// pattern's duty is the converter's (the byte of the first row's last entry that carries one),
// `global_duty` where it has none. None when the module's header or a pattern the pass plays
// cannot be read. With `ticks`, it plays on for that many ticks instead, however often it comes
// back, unless a speed 0 stops it first.
std::optional<Timeline> tracker_timeline(std::span<const std::uint8_t> module,
                                         std::uint8_t global_duty,
                                         std::optional<std::uint64_t> ticks = std::nullopt);

// A row FastTracker 2 plays: where, for how many ticks (a pattern delay's repeats included), at
// which BPM (0 where the header has none), and whether its speed 0 stops the song there.
struct ModelRow {
  unsigned order = 0;
  unsigned row = 0;
  std::uint64_t ticks = 0;
  unsigned bpm = 0;
  bool stops = false;

  bool operator==(const ModelRow&) const = default;
};

// FastTracker 2 playing `module` row by row, on however often it comes back, until `limit` rows
// or a speed 0. None as for tracker_timeline().
std::optional<std::vector<ModelRow>> tracker_rows(std::span<const std::uint8_t> module,
                                                  std::uint64_t limit);

// The shortest pass of a song, read off the rows the tracker plays: it stops at a speed 0, or its
// loop starts at the earliest row from which the rows go on exactly as they did from a later one,
// and the pass ends where the tracker comes back to it. Rows are alike where they are the same row
// of the same order entry, and with `with_time` only where they also last as long at the same BPM.
// Unknown where `rows` ends before the rows repeat twice over.
struct ModelPass {
  enum class End { kStops, kLoops, kUnknown };
  End end = End::kUnknown;
  std::uint64_t rows = 0;         // of the pass, the stopping row included
  std::uint64_t loop_start = 0;   // the row of the pass the tracker comes back to
  std::optional<double> seconds;  // none where a row with ticks has no BPM
};
ModelPass shortest_pass(const std::vector<ModelRow>& rows, bool with_time);

// The player playing the song of `asm_text` (music.asm) once through its sequence; with `ticks`,
// looping it for that many ticks.
Timeline player_timeline(std::string_view asm_text,
                         std::optional<std::uint64_t> ticks = std::nullopt);

// The ticks of a timeline.
std::uint64_t ticks_of(const Timeline& timeline);

// Where the player playing `asm_text` (the prepared module's music.asm) parts from FastTracker 2
// playing `module`, the original, heard with the prepared module's `channel_order`; empty where
// they play alike. Where the tracker plays the song again from its start as the player does,
// over two loops of each at least; else over the player's one loop (the tracker's pass).
std::string prepared_heard_apart(std::span<const std::uint8_t> module, std::uint8_t global_duty,
                                 std::string_view asm_text,
                                 const std::array<unsigned, 4>& channel_order,
                                 bool loops_as_the_player);

// Whether the tracker, by prepare's `warnings`, plays the song again from its start as the player
// does: it neither stops nor comes back otherwise.
bool loops_as_the_player(const std::vector<std::string>& warnings);

// `timeline` with its channels put in `order`: order[k] is the channel (from 1) whose notes become
// those of channel k + 1, as the prepared module's channel order says.
Timeline in_channel_order(const Timeline& timeline, const std::array<unsigned, 4>& order);

// Where two timelines part, for a failing check; empty when they are the same.
std::string timeline_difference(const Timeline& expected, const Timeline& actual);

}  // namespace xmfixture
