// What the report says, whatever its form: the song's tally, one loop of it, the channel choice and
// the lines of its two lists, gathered in Report for the text and the JSON to print. The helpers
// that put numbers and places into words are shared by both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/header.h"
#include "module/module_reader.h"
#include "module/song_walk.h"
#include "module/tracker_walk.h"
#include "report/channel_choice.h"
#include "report/song_tally.h"
#include "report/tracker_findings.h"
#include "util/words.h"

namespace xm2t {

// "pattern 3, row 12, channel 2".
std::string place_text(const Place& place);
// "#1f".
std::string hex_number(std::uint32_t value);
// "0-3, 7, 9-12".
std::string ranges_text(const std::vector<std::uint32_t>& numbers);
// "1:02.5".
std::string time_text(double seconds);

// The rows the player plays in one loop of the song.
std::uint64_t player_rows(const Song& song, const SongTally& tally);

// One loop of the song: the tracker's way through it and what it shows, and the rows the player
// plays.
struct OneLoop {
  TrackerPass tracker;
  const TrackerFindings& findings;
  std::uint64_t player_rows = 0;
  // The channels whose notes the tracker plays otherwise when it comes back to the start, on the
  // instrument or at the volume it carries back.
  std::array<bool, xm::kChannels> played_otherwise{};
};

// The stored patterns the order list does not use.
std::vector<std::uint32_t> unused_patterns(const Song& song);

// The lines of "What the player will not play".
std::vector<std::string> not_played_lines(const SongTally& song_tally);
// The order entries and rows that the player plays and the tracker never reaches, with what
// they cost.
std::vector<std::string> unreached_lines(ModuleReader& reader, const Song& song,
                                         const SongTally& tally, const TrackerFindings& findings);
// The lines of "What will play differently from the tracker", `unreached` among them.
std::vector<std::string> played_differently(const Song& song, const SongTally& tally,
                                            const OneLoop& loop,
                                            const std::vector<std::string>& unreached);

// A row of the tracker's path after which the tracker and the player go on to different places:
// where each goes next, the tracker nowhere where it stops.
struct Parting {
  struct Place {
    std::uint32_t order = 0;
    std::uint32_t row = 0;
    bool operator==(const Place&) const = default;
  };
  std::uint32_t order = 0;  // the order entry and row after which they part
  std::uint32_t after_row = 0;
  std::optional<Place> tracker;
  Place player;
};
// Tells `visit` each place where the tracker's path, as far as the report keeps it, parts from the
// player's, which plays every row of every order entry in turn and starts again.
template <typename Visit>
void for_each_parting(const Song& song, const OneLoop& loop, Visit visit) {
  const std::vector<std::uint8_t>& orders = song.orders.entries();
  const std::vector<PathStep>& steps = loop.findings.path;
  const TrackerPass& tracker = loop.tracker;
  const bool complete = steps.size() == tracker.visits;
  for (std::size_t k = 0; k < steps.size() && !orders.empty(); ++k) {
    const PathStep& step = steps[k];
    if (step.order >= orders.size()) continue;
    Parting parting{step.order, step.last_row, std::nullopt, {}};
    const std::uint32_t last = tracker_rows(song.directory.location(orders[step.order])) - 1;
    const auto next_order = static_cast<std::uint32_t>((step.order + 1) % orders.size());
    parting.player = step.last_row < last ? Parting::Place{step.order, step.last_row + 1}
                                          : Parting::Place{next_order, 0};
    if (k + 1 < steps.size()) {
      parting.tracker = Parting::Place{steps[k + 1].order, steps[k + 1].first_row};
    } else if (complete && tracker.end == TrackerPass::End::kLoops) {
      parting.tracker = Parting::Place{tracker.loop_order, tracker.loop_row};
    }
    const bool stops = !parting.tracker && complete && tracker.end == TrackerPass::End::kStops;
    if (stops || (parting.tracker && *parting.tracker != parting.player)) visit(parting);
  }
}

// Everything the report tells, for either of its forms.
struct Report {
  const Song& song;
  const SongTally& tally;
  const LaterHeaderFields& fields;
  const OneLoop& loop;
  std::uint64_t sequence_bytes = 0;
  ChannelChoice channels;
  std::vector<std::string> not_played;
  std::vector<std::string> differences;
};

}  // namespace xm2t
