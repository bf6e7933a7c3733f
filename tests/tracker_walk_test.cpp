// The tracker's way through a song, rule by rule and in the mixes that trip trackers up: which
// order entries it enters at which rows, where it comes back to, its rows and their time.
#include "module/tracker_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "module/byte_source.h"
#include "module/module_reader.h"
#include "song_check.h"
#include "stress_modules.h"
#include "test_support.h"
#include "tracker_trace.h"

namespace xm2t::testing {
namespace {

using xmfixture::Bytes;
using xmfixture::empty_entry;
using xmfixture::Module;
using xmfixture::packed;
using xmfixture::Pattern;
using xmfixture::unpacked;

// Writes down each visit as "order@row"; more than a screenful as their count.
class VisitLog final : public TrackerListener {
 public:
  void begin_pass() override { text.clear(); }
  void enter(const TrackerVisit& visit) override {
    if (!text.empty()) text += ' ';
    text += std::to_string(visit.order) + '@' + std::to_string(visit.row);
  }
  // The visits of the pass, without the last one entered, which the pass loops back to.
  std::string visits() const { return text.substr(0, text.rfind(' ')); }
  void zero_note(const TrackerVisit&, std::uint32_t, unsigned, std::uint8_t,
                 std::uint64_t) override {}
  void leave(const TrackerVisit&, std::uint32_t, std::uint32_t) override {}

  std::string text;
};

// "0@0 1@12 | loops to 0@0 (visit 0) after 5 rows, 0.60 s".
std::string walk_text(const Module& module) {
  const Bytes bytes = module.build();
  MemorySource source(bytes);
  ModuleReader reader(source);
  Song song;
  EXPECT_TRUE(read_song(reader, song).ok());
  VisitLog log;
  const LaterHeaderFields fields = read_later_fields(reader);
  const TrackerPass pass =
      follow_tracker(reader, song, fields, tracker_song(reader, song, fields), log);
  std::string text = pass.end != TrackerPass::End::kLoops ? log.text : log.visits();
  if (pass.visits > 12) text = std::to_string(pass.visits) + " visits";
  switch (pass.end) {
    case TrackerPass::End::kLoops:
      text += " | loops to " + std::to_string(pass.loop_order) + '@' +
              std::to_string(pass.loop_row) + " (visit " + std::to_string(pass.loop_visit) + ")";
      break;
    case TrackerPass::End::kStops:
      text +=
          " | stops at " + std::to_string(pass.stop_order) + '@' + std::to_string(pass.stop_row);
      break;
    case TrackerPass::End::kTooLong:
      text += " | too long";
      break;
  }
  text += " after " + std::to_string(pass.rows) + " rows";
  if (pass.seconds) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, ", %.2f s", *pass.seconds);
    text += seconds;
  }
  return text;
}

Bytes effect(std::uint8_t type, std::uint8_t param) {
  return packed({.effect = type, .param = param});
}

Module song(std::vector<Pattern> patterns, std::vector<std::uint8_t> orders,
            std::uint16_t restart = 0) {
  Module module;
  module.patterns = std::move(patterns);
  module.orders = std::move(orders);
  module.restart = restart;
  return module;
}

struct FlowCase : NamedCase {
  Module module;
  std::string walk;
  // Where the walk's pass is longer than the shortest that the rows played show: the model's
  // reading against the report's.
  std::string model_differs = "";
};

class TrackerWalkTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(TrackerWalkTest, FollowsFastTracker2) {
  EXPECT_EQ(walk_text(GetParam().module), GetParam().walk);
}

// At speed 6 and BPM 125 a row lasts 0.12 s.
std::vector<FlowCase> flow_cases() {
  const Bytes none = empty_entry();
  return {
      {{"PlainOrderList"},
       song({rows(2).empty_rows(2), rows(3).empty_rows(3)}, {0, 1}),
       "0@0 1@0 | loops to 0@0 (visit 0) after 5 rows, 0.60 s"},
      {{"BreakRowIsDecimal"},
       song({rows(2).row({effect(0x0D, 0x12)}).empty_rows(1), rows(16).empty_rows(16)}, {0, 1}),
       "0@0 1@12 | loops to 0@0 (visit 0) after 5 rows, 0.60 s"},
      {{"BreakPast63IsRowZero"},
       song({rows(1).row({effect(0x0D, 0x70)}), rows(128).empty_rows(128)}, {0, 1}),
       "0@0 1@0 | loops to 0@0 (visit 0) after 129 rows, 15.48 s"},
      {{"BreakThenJumpOnOneRowGoesToRowZero"},
       song({rows(2).row({effect(0x0D, 0x01), effect(0x0B, 2)}).empty_rows(1),
             rows(2).empty_rows(2), rows(3).empty_rows(3)},
            {0, 1, 2}),
       "0@0 2@0 | loops to 0@0 (visit 0) after 4 rows, 0.48 s"},
      {{"JumpThenBreakOnOneRowGoesToTheBreakRow"},
       song({rows(2).row({effect(0x0B, 2), effect(0x0D, 0x01)}).empty_rows(1),
             rows(2).empty_rows(2), rows(3).empty_rows(3)},
            {0, 1, 2}),
       "0@0 2@1 | loops to 0@0 (visit 0) after 3 rows, 0.36 s"},
      {{"JumpPastTheEndGoesToTheRestartPosition"},
       song({rows(1).row({effect(0x0B, 5)}), rows(1).empty_rows(1)}, {0, 1}, 1),
       "0@0 1@0 | loops to 1@0 (visit 1) after 2 rows, 0.24 s"},
      {{"RestartPastTheEndIsTheStart"},
       song({rows(1).empty_rows(1), rows(1).empty_rows(1)}, {0, 1}, 5),
       "0@0 1@0 | loops to 0@0 (visit 0) after 2 rows, 0.24 s"},
      {{"BackwardJump"},
       song({rows(1).empty_rows(1), rows(1).row({effect(0x0B, 0)}), rows(1).empty_rows(1)},
            {0, 1, 2}),
       "0@0 1@0 | loops to 0@0 (visit 0) after 2 rows, 0.24 s"},
      {{"JumpToItsOwnOrderEntry"},
       song({rows(1).empty_rows(1), rows(2).empty_rows(1).row({effect(0x0B, 1)})}, {0, 1}),
       "0@0 1@0 | loops to 1@0 (visit 1) after 3 rows, 0.36 s"},
      // After its loop the pattern ends normally, and the next one starts at the loop's row. The
      // channel keeps its loop row, but pattern 0 sets it anew before a loop reads it: the tracker
      // plays on from the start again as it did the first time (libopenmpt: 10 rows as well).
      {{"LoopEndingOnTheLastRowLeadsToItsRow"},
       song(
           {rows(4).empty_rows(1).row({effect(0x0E, 0x60)}).empty_rows(1).row({effect(0x0E, 0x61)}),
            rows(4).empty_rows(4)},
           {0, 1}),
       "0@0 1@1 | loops to 0@0 (visit 0) after 10 rows, 1.20 s"},
      // Pattern 1 ends on the loop's row, and pattern 0 is entered there with the row it set:
      // from there on the tracker plays as it did from that row the first time (libopenmpt: 10
      // rows, then row 1 of order entry 0).
      {{"LoopRowSetInOnePatternUsedInTheNext"},
       song({rows(4).empty_rows(1).row({effect(0x0E, 0x60)}).empty_rows(2),
             rows(4).empty_rows(2).row({effect(0x0E, 0x61)}).empty_rows(1)},
            {0, 1}),
       "0@0 1@0 | loops to 0@1 (visit 0) after 10 rows, 1.20 s"},
      // The outer loop's count outlives the break that ends it, so it would jump only every
      // other time the tracker comes; but the break, on a later channel of the loop's row, goes
      // to the next pattern either way, so the count changes nothing heard, and the tracker plays
      // the same 8 rows again from the first visit's end. The inner loop's row, left at row 1, is
      // set anew before it is read. (libopenmpt gives 16 rows: it plays on until its whole state
      // repeats, the count among it; they are these 8 rows twice.)
      {{"NestedLoopsWithABreak"},
       song({rows(4)
                 .row({effect(0x0E, 0x60)})
                 .row({none, effect(0x0E, 0x60)})
                 .row({none, effect(0x0E, 0x61)})
                 .row({effect(0x0E, 0x61), none, effect(0x0D, 0)}),
             rows(2).empty_rows(2)},
            {0, 1}),
       "0@0 1@0 | loops to 0@0 (visit 0) after 8 rows, 0.96 s"},
      // A break on an earlier channel than the loop: the loop's row decides where the next
      // pattern starts, so its count is heard, and the tracker comes back only once it stands as
      // it first did.
      {{"LoopCountHeardPastABreak"},
       song({rows(4)
                 .empty_rows(1)
                 .row({none, effect(0x0E, 0x60)})
                 .empty_rows(1)
                 .row({effect(0x0D, 0), effect(0x0E, 0x61)}),
             rows(2).empty_rows(2)},
            {0, 1}),
       "0@0 1@1 0@0 1@0 | loops to 0@0 (visit 0) after 11 rows, 1.32 s"},
      {{"DelayPassesBeforeTheBreak"},
       song({rows(2).row({effect(0x0E, 0xE2), effect(0x0D, 0)}).empty_rows(1),
             rows(1).empty_rows(1)},
            {0, 1}),
       "0@0 1@0 | loops to 0@0 (visit 0) after 2 rows, 0.48 s"},
      {{"LastChannelsDelayWins"},
       song({rows(1).row({effect(0x0E, 0xE5), effect(0x0E, 0xE1)})}, {0}),
       "0@0 | loops to 0@0 (visit 0) after 1 rows, 0.24 s"},
      {{"SpeedCarriesIntoTheNextPattern"},
       song({rows(1).row({effect(0x0F, 3)}), rows(2).empty_rows(2)}, {0, 1}),
       "0@0 1@0 | loops to 0@0 (visit 0) after 3 rows, 0.18 s"},
      {{"SpeedZeroStopsTheTracker"},
       song({rows(3).empty_rows(1).row({effect(0x0F, 0)}).empty_rows(1)}, {0}),
       "0@0 | stops at 0@1 after 2 rows, 0.12 s"},
      // A row's speeds are taken channel by channel: the last one decides whether it stops.
      {{"SpeedZeroThenAnotherSpeedGoesOn"},
       song({rows(3).empty_rows(1).row({effect(0x0F, 0), effect(0x0F, 0x1F)}).empty_rows(1)}, {0}),
       "0@0 | loops to 0@0 (visit 0) after 3 rows, 1.36 s"},
      {{"SpeedThenSpeedZeroStops"},
       song({rows(3).empty_rows(1).row({effect(0x0F, 0x1F), effect(0x0F, 0)}).empty_rows(1)}, {0}),
       "0@0 | stops at 0@1 after 2 rows, 0.12 s"},
      // The delayed loop row repeats while the tracker goes back: the loop's own row is not
      // played again, the row after it is (libopenmpt plays the same rows and time).
      {{"LoopWithADelayGoesOnAfterTheLoopsRow"},
       song({rows(6)
                 .empty_rows(1)
                 .row({effect(0x0E, 0x60)})
                 .empty_rows(1)
                 .row({effect(0x0E, 0x62), effect(0x0E, 0xE1)})
                 .empty_rows(2),
             rows(4).empty_rows(4)},
            {0, 1}),
       "0@0 1@1 | loops to 0@0 (visit 0) after 13 rows, 1.92 s"},
      {{"PatternsWithoutRowsOrNotStoredPlay64Rows"},
       song({rows(0)}, {0, 3}),
       "0@0 1@0 | loops to 0@0 (visit 0) after 128 rows, 15.36 s"},
      {{"SongLengthZeroPlaysTheFirstOrderEntry"},
       song({rows(2).empty_rows(2)}, {}),
       "0@0 | loops to 0@0 (visit 0) after 2 rows, 0.24 s"},
      // Longer than the walk remembers: found again in bounded memory.
      {{"LongOrderListWithAnIntro"},
       song({rows(1).empty_rows(1), rows(1).empty_rows(1)}, std::vector<std::uint8_t>(3000, 1), 7),
       "3000 visits | loops to 7@0 (visit 7) after 3000 rows, 360.00 s"},
  };
}

INSTANTIATE_TEST_SUITE_P(Flow, TrackerWalkTest, ::testing::ValuesIn(flow_cases()),
                         name_of<FlowCase>);

// A visit that takes a straight pattern's play from the walk over the song tells the listener,
// and ends, exactly as one that decodes the pattern row by row.
TEST_P(TrackerWalkTest, StraightPlaysChangeNothing) {
  const Bytes bytes = GetParam().module.build();
  EXPECT_EQ(xmfixture::tracker_trace(bytes, true), xmfixture::tracker_trace(bytes, false));
}

// The report's pass is the shortest that a model of FastTracker 2, written apart from the walk,
// reads off the rows it plays on: the same rows and seconds, back to or stopping at the same place,
// but where the walk knowingly ends later (the case says how).
TEST_P(TrackerWalkTest, ReportsThePassAModelFinds) {
  EXPECT_EQ(xmfixture::report_pass_differs(GetParam().module.build()), GetParam().model_differs);
}

// A song whose first row plays quicker the first time than when the tracker comes back to it,
// checked as a composer's module is: the pass is the same rows, timed alike only from row 1 on; the
// verdict is right that the player plays it otherwise; and the player plays the prepared song as
// the tracker the original over that pass.
TEST(TrackerWalk, SongCheckTellsASpeedCarriedBack) {
  const Bytes speed_and_note = packed({.note = 50, .effect = 0x0F, .param = 0x1F});
  const Bytes bytes =
      song({rows(3).row({note(49)}).row({speed_and_note}).row({note(51)})}, {0}).build();
  xmfixture::SongVerdict verdict = xmfixture::SongVerdict::kParts;
  EXPECT_EQ(xmfixture::check_song("carried.xm", bytes, verdict),
            "carried.xm: the report's pass: agrees (the same rows timed alike only from the second "
            "time round: 4 rows in 1.980 s, loops back to order entry 0, row 1)\n"
            "carried.xm: the verdict \"otherwise\" agrees: the player parts from the tracker: "
            "stretch 3 at tick 68: expected notes 49,0,0,0 duty 32 for 31 ticks, got notes "
            "49,0,0,0 duty 32 for 6 ticks (6 against 6 stretches)\n"
            "carried.xm: prepared: agrees, tick by tick over one pass (prepare warns that the "
            "tracker stops or comes back otherwise than the player)\n");
  EXPECT_EQ(verdict, xmfixture::SongVerdict::kAgrees);
}

// The same on songs whose notes, stored zeros, key offs and speeds the straight plays sum up.
TEST(TrackerWalk, StraightPlaysOfNotesAndSpeedsChangeNothing) {
  const Bytes key_off = packed({.note = 97});
  const std::vector<Module> songs = {
      song({rows(3).row({note(49), unpacked(0), note(50)}).row({unpacked(0)}).row({speed(4)}),
            rows(2).row({unpacked(0), note(20), key_off, unpacked(0)}).row({unpacked(0)}),
            rows(2).row({key_off, speed(9), speed(3)}).row({note(61), unpacked(0)})},
           {0, 1, 2, 1, 0}),
      song({rows(0), rows(2).row({note(3)}).row({}), rows(1).row({unpacked(0)})}, {1, 0, 2, 3}),
  };
  for (const Module& module : songs) {
    const Bytes bytes = module.build();
    const std::string straight = xmfixture::tracker_trace(bytes, true);
    EXPECT_EQ(straight, xmfixture::tracker_trace(bytes, false));
    EXPECT_NE(straight.find("zeros channel 1"), std::string::npos) << straight;
  }
  const Bytes busy = xmfixture::busy_module(6, 32).build();
  EXPECT_EQ(xmfixture::tracker_trace(busy, true), xmfixture::tracker_trace(busy, false));
}

}  // namespace
}  // namespace xm2t::testing
