// The prepared module against the tracker: every module is prepared in memory, the prepared one
// converted, and what the player plays of music.asm held tick by tick against what FastTracker 2
// plays of the original, both heard by a model of their own (song_timeline).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "prepare/prepare_run.h"
#include "song_timeline.h"
#include "test_support.h"

namespace xm2t::testing {
namespace {

using xmfixture::Bytes;
using xmfixture::packed;

// The global duty of the conversions, unlike any duty the modules carry.
constexpr std::uint8_t kGlobalDuty = 17;

const Bytes kEmpty = xmfixture::empty_entry();

// A pattern of `count` rows, the rows `filled` names holding those entries from channel 1 on, every
// other entry empty.
xmfixture::Pattern pattern(std::uint16_t count,
                           const std::map<unsigned, std::vector<Bytes>>& filled) {
  xmfixture::Pattern made{.rows = count};
  for (unsigned r = 0; r < count; ++r) {
    const auto row = filled.find(r);
    for (unsigned c = 0; c < 4; ++c) {
      const bool given = row != filled.end() && c < row->second.size();
      const Bytes& entry = given ? row->second[c] : kEmpty;
      made.data.insert(made.data.end(), entry.begin(), entry.end());
    }
  }
  return made;
}

Bytes effect(std::uint8_t type, std::uint8_t param) {
  return packed({.effect = type, .param = param});
}

Bytes note_effect(std::uint8_t number, std::uint8_t type, std::uint8_t param) {
  return packed({.note = number, .effect = type, .param = param});
}

xmfixture::Module song(std::vector<std::uint8_t> orders, std::vector<xmfixture::Pattern> patterns) {
  xmfixture::Module module;
  module.orders = std::move(orders);
  module.patterns = std::move(patterns);
  return module;
}

// A pattern of eight rows with a note on channel 1 on each (`first`, `first` + 1, ...).
xmfixture::Pattern rising(std::uint8_t first) {
  std::map<unsigned, std::vector<Bytes>> filled;
  for (unsigned r = 0; r < 8; ++r) filled[r] = {note(static_cast<std::uint8_t>(first + r))};
  return pattern(8, filled);
}

// `module` converted: music.asm's text.
std::string converted(const std::vector<std::uint8_t>& module) {
  const MemoryRun run = convert(Bytes(module.begin(), module.end()), {std::to_string(kGlobalDuty)});
  EXPECT_EQ(run.exit_status, kExitSuccess) << run.console;
  return run.asm_text;
}

// The song's bytes as the report's size line gives them.
std::uint64_t reported_bytes(const Bytes& module) {
  const std::string json = report_on(module, 0x20, ReportForm::kJson).text;
  const std::string key = "\"size\":{\"bytes\":";
  const std::size_t at = json.find(key);
  EXPECT_NE(at, std::string::npos) << json;
  return at == std::string::npos ? 0 : std::stoull(json.substr(at + key.size()));
}

// What the player plays of `module` once converted.
xmfixture::Timeline played(const std::vector<std::uint8_t>& module) {
  return xmfixture::player_timeline(converted(module));
}

xmfixture::Timeline tracked(const Bytes& module) {
  const std::optional<xmfixture::Timeline> heard = xmfixture::tracker_timeline(module, kGlobalDuty);
  EXPECT_TRUE(heard.has_value());
  return heard.value_or(xmfixture::Timeline{});
}

// Where the player looping the prepared module parts from the tracker playing `original` on,
// over two loops of each; over one pass only where the tracker does not play the song again from
// its start (`loops_as_the_player` false), which prepare warns of.
std::string heard_apart(const Bytes& original, const PreparedInMemory& prepared,
                        bool loops_as_the_player = true) {
  return xmfixture::prepared_heard_apart(original, kGlobalDuty, converted(prepared.bytes),
                                         prepared.summary.channel_order, loops_as_the_player);
}

constexpr std::string_view kAsTheTracker =
    "verdict:         the player plays this song as the tracker does\n";
constexpr std::string_view kOneWay =
    "verdict:         the player plays this song otherwise than the tracker, in 1 way (the last "
    "list)\n";

struct PrepareCase : NamedCase {
  xmfixture::Module module;
  std::vector<std::string> warnings = {};
};

class PrepareTest : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTest, PlayerPlaysWhatTheTrackerPlaysOfTheOriginal) {
  const Bytes original = GetParam().module.build();
  const PreparedInMemory prepared = prepare_in_memory(original);
  ASSERT_TRUE(prepared.status.ok()) << prepared.status.line();
  EXPECT_EQ(prepared.summary.warnings, GetParam().warnings);
  // Counted from the patterns the pass read whole and from the converter's walk over the others.
  EXPECT_EQ(prepared.summary.bytes_before, reported_bytes(original));
  ASSERT_FALSE(tracked(original).empty());
  EXPECT_EQ(heard_apart(original, prepared, xmfixture::loops_as_the_player(GetParam().warnings)),
            "");
  // What the warnings name parts the player from the tracker playing the original; the tracker
  // playing the prepared module, which restates everything on every first row, plays it as the
  // player does, but for what it carries back to the start on a channel (a note, an instrument or
  // a volume), which the report names.
  const std::string report = report_on(Bytes(prepared.bytes.begin(), prepared.bytes.end())).text;
  const bool carried_back = std::any_of(
      GetParam().warnings.begin(), GetParam().warnings.end(), [](const std::string& warning) {
        return warning.find("that changes the notes of channel") != std::string::npos;
      });
  if (carried_back) {
    EXPECT_TRUE(report.starts_with(kOneWay)) << report;
    EXPECT_NE(report.find("\nnotes the tracker plays otherwise when it comes back to the start: "),
              std::string::npos)
        << report;
  } else {
    EXPECT_EQ(report.substr(0, kAsTheTracker.size()), kAsTheTracker);
  }
}

std::map<unsigned, std::vector<Bytes>> long_loop_rows() {
  std::map<unsigned, std::vector<Bytes>> filled;
  for (unsigned r = 0; r < 64; ++r) filled[r] = {kEmpty, note(static_cast<std::uint8_t>(r + 1))};
  filled[0][0] = note_effect(30, 0x0E, 0x60);
  filled[63][0] = effect(0x0E, 0x6F);
  return filled;
}

xmfixture::Module with_tempo(xmfixture::Module module, std::uint16_t tempo) {
  module.tempo = tempo;
  return module;
}

xmfixture::Module with_restart(xmfixture::Module module, std::uint16_t restart) {
  module.restart = restart;
  return module;
}

xmfixture::Module with_song_length(xmfixture::Module module, std::uint16_t length) {
  module.song_length = length;
  return module;
}

// Instruments for the volume's cases: 1 plain, 2 a sample of volume 0, 3 no sample, 4 plain with
// a volume envelope, so that a key off fades it, 5 plain below C-4 and from C-4 on a sample it
// does not have.
xmfixture::Module with_instruments(xmfixture::Module module) {
  Bytes gaps = xmfixture::square_wave_instrument("gaps");
  constexpr std::size_t kKeymap = 33;
  std::fill(gaps.begin() + kKeymap + 48, gaps.begin() + kKeymap + 96, 1);
  module.instrument_count = 5;
  for (const Bytes& instrument :
       {xmfixture::square_wave_instrument("plain"), xmfixture::square_wave_instrument("silent", 0),
        xmfixture::empty_instrument("empty"), xmfixture::square_wave_instrument("fades", 48, true),
        gaps}) {
    module.instruments.insert(module.instruments.end(), instrument.begin(), instrument.end());
  }
  return module;
}

Bytes struck(std::uint8_t number, std::uint8_t instrument) {
  return packed({.note = number, .instrument = instrument});
}

Bytes with_volume(std::optional<std::uint8_t> number, std::uint8_t volume) {
  return packed({.note = number, .volume = volume});
}

std::string carried(const std::string& what) {
  return "FastTracker 2 comes back to the start with " + what +
         ": the player starts the song again as it first did";
}

const std::string kLoopsToEntry1 =
    "FastTracker 2 loops back to order entry 1, row 0: the player goes back to the start and "
    "plays what comes before it again";

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareTest,
    ::testing::Values(
        PrepareCase{{"Plain"},
                    song({0}, {pattern(4, {{0, {note(49)}}, {2, {kEmpty, note(61)}}})}),
                    {carried("a note sounding on channel 2")}},
        PrepareCase{{"NoteHeldIntoTheNextPattern"},
                    song({0, 1}, {pattern(4, {{0, {note(49)}}}),
                                  pattern(4, {{1, {kEmpty, note(50)}}, {3, {note(97)}}})}),
                    {carried("a note sounding on channel 2")}},
        PrepareCase{{"SpeedSetOnce"},
                    song({0, 1, 1}, {pattern(4, {{0, {note(49), speed(3)}}}), rising(20)})},
        PrepareCase{
            {"BreakToARowOfTheNext"},
            song({0, 1}, {pattern(8, {{0, {note(49)}}, {2, {effect(0x0D, 0x05)}}}), rising(40)})},
        PrepareCase{{"BreakPastRow63"},
                    song({0, 1}, {pattern(4, {{1, {effect(0x0D, 0x64)}}}), rising(40)}),
                    {carried("a note sounding on channel 1")}},
        PrepareCase{{"JumpBack"},
                    song({0, 1, 2}, {rising(10), rising(20),
                                     pattern(4, {{0, {note(5)}}, {3, {effect(0x0B, 1)}}})}),
                    {kLoopsToEntry1}},
        PrepareCase{{"PatternLoop"},
                    song({0}, {pattern(8, {{0, {note(49)}},
                                           {2, {effect(0x0E, 0x60), note(20)}},
                                           {3, {note(50)}},
                                           {5, {effect(0x0E, 0x62)}},
                                           {6, {note(97)}}})}),
                    // The loop's row stays the break row: the pattern is entered there again.
                    {"FastTracker 2 loops back to order entry 0, row 2: the player goes back to "
                     "the start and plays what comes before it again"}},
        PrepareCase{{"PatternDelay"},
                    song({0}, {pattern(4, {{0, {note(49), speed(4)}},
                                           {1, {effect(0x0E, 0xE3)}},
                                           {2, {note(50)}}})})},
        PrepareCase{{"DelayPast31Ticks"},
                    song({0}, {pattern(3, {{0, {note(49), speed(31)}},
                                           {1, {note(50), effect(0x0E, 0xE2)}},
                                           {2, {note(51)}}})})},
        PrepareCase{{"PatternEnteredInTwoStates"},
                    song({0, 2, 1, 2},
                         {pattern(4, {{0, {note(49)}}}), pattern(4, {{0, {note(97), speed(3)}}}),
                          pattern(4, {{1, {kEmpty, note(30)}}})}),
                    {carried("a note sounding on channel 2 and speed 3")}},
        PrepareCase{{"LongLoopSplit"}, song({0}, {pattern(64, long_loop_rows())})},
        PrepareCase{{"PatternOfNoRows"},
                    song({0, 1, 0}, {rising(10), xmfixture::Pattern{.rows = 0}})},
        PrepareCase{{"UnstoredPattern"}, song({0, 5}, {pattern(4, {{0, {note(49)}}})})},
        PrepareCase{
            {"SpeedZeroStops"},
            song({0, 1}, {pattern(6, {{0, {note(49)}}, {3, {note(50), speed(0)}}}), rising(10)}),
            {"FastTracker 2 stops at order entry 0 (pattern 0), row 3, which sets speed 0: the "
             "song is prepared up to the row before it, and the player, which never stops, plays "
             "it again from the start after that row"}},
        PrepareCase{{"SpeedZeroThenAnotherSpeedGoesOn"},
                    song({0, 1}, {pattern(4, {{0, {note(49)}},
                                              {2, {note_effect(50, 0x0F, 0), speed(0x1F)}}}),
                                  rising(10)}),
                    {"FastTracker 2 comes back to the start with speed 31: the player starts the "
                     "song again as it first did"}},
        PrepareCase{{"SpeedThenSpeedZeroStops"},
                    song({0, 1}, {pattern(4, {{0, {note(49)}},
                                              {2, {note_effect(50, 0x0F, 0x1F), speed(0)}}}),
                                  rising(10)}),
                    {"FastTracker 2 stops at order entry 0 (pattern 0), row 2, which sets speed 0: "
                     "the song is prepared up to the row before it, and the player, which never "
                     "stops, plays it again from the start after that row"}},
        // The loop row left at row 1 is set anew before any loop reads it: the tracker plays the
        // song again from its start.
        PrepareCase{{"StaleLoopRow"},
                    song({0, 1}, {pattern(4, {{0, {note(49)}},
                                              {1, {effect(0x0E, 0x60), note(20)}},
                                              {3, {effect(0x0E, 0x61), note(97)}}}),
                                  rising(10)})},
        // The outer loop's count stands otherwise every other time the tracker comes, but the
        // break on a later channel of its row goes on either way; the inner loop's row is set
        // anew before it is read: one visit of each pattern makes the loop.
        PrepareCase{
            {"NestedLoopsWithABreak"},
            song({0, 1}, {pattern(4, {{0, {note_effect(49, 0x0E, 0x60)}},
                                      {1, {kEmpty, note_effect(50, 0x0E, 0x60)}},
                                      {2, {kEmpty, effect(0x0E, 0x61)}},
                                      {3, {effect(0x0E, 0x61), note(97), effect(0x0D, 0)}}}),
                          rising(10)})},
        // A break on an earlier channel than the loop: the loop's row, and so its count, decides
        // where the next pattern starts: two visits of each pattern make the loop.
        PrepareCase{{"LoopCountHeardPastABreak"},
                    song({0, 1}, {pattern(4, {{0, {note(49)}},
                                              {1, {kEmpty, note_effect(50, 0x0E, 0x60)}},
                                              {3, {effect(0x0D, 0), effect(0x0E, 0x61)}}}),
                                  rising(10)}),
                    {carried("a note sounding on channel 2")}},
        // Channel 2's loop row, set in pattern 1 and read only there, is left over when the
        // tracker comes back: the walk's first try goes two visits past the return before the
        // visits repeat, and the visit after the return starts from the note channel 3 holds, a
        // pattern of its own that the prepared song must not hold.
        PrepareCase{{"LoopRowLeftOverForTwoVisits"},
                    song({0, 1, 2}, {pattern(4, {{0, {note(49)}}}),
                                     pattern(4, {{1, {kEmpty, effect(0x0E, 0x60)}},
                                                 {2, {kEmpty, effect(0x0E, 0x61)}}}),
                                     pattern(4, {{2, {kEmpty, kEmpty, note(30)}}})}),
                    {carried("a note sounding on channel 3")}},
        PrepareCase{{"LoopWithADelay"},
                    song({0, 1}, {pattern(6, {{0, {note(49)}},
                                              {1, {effect(0x0E, 0x60), note(20)}},
                                              {2, {note(50)}},
                                              {3, {effect(0x0E, 0x62), effect(0x0E, 0xE1)}},
                                              {4, {note(51)}}}),
                                  rising(10)}),
                    // The loop's row stays the break row: the next pattern starts there.
                    {carried("a note sounding on channel 2")}},
        // Arpeggios take turns by the ticks left in the row: at speed 6 the note, +y, +x by turns
        // from tick 1; past 16 ticks left, +y; one on a held note, one on a silent channel.
        PrepareCase{{"ArpeggioAtSpeed6"},
                    song({0}, {pattern(4, {{0, {note_effect(49, 0, 0x37)}},
                                           {1, {effect(0, 0x47), note_effect(30, 0, 0x0C)}},
                                           {2, {kEmpty, kEmpty, effect(0, 0x37)}},
                                           {3, {note(97), note(97)}}})})},
        PrepareCase{{"ArpeggioPast16TicksLeft"},
                    song({0}, {pattern(3, {{0, {note_effect(49, 0, 0x37), speed(20)}},
                                           {1, {effect(0, 0x50), speed(16)}},
                                           {2, {note(97), speed(31)}}})})},
        PrepareCase{{"ArpeggioWithAPatternDelay"},
                    song({0}, {pattern(3, {{0, {note_effect(49, 0, 0x37), speed(4)}},
                                           {1, {effect(0, 0x37), effect(0x0E, 0xE2)}},
                                           {2, {note(97)}}})})},
        // A note delay starts its note (or key off) that many ticks into the row; at or past the
        // row's speed, set by any channel of the row, never.
        PrepareCase{
            {"NoteDelays"},
            song({0},
                 {pattern(6, {{0, {note(49), note(30)}},
                              {1, {note_effect(50, 0x0E, 0xD3)}},
                              {2, {note_effect(51, 0x0E, 0xD6)}},
                              {3, {kEmpty, note_effect(97, 0x0E, 0xD2)}},
                              {4, {note_effect(52, 0x0E, 0xD3), speed(3)}},
                              {5, {note_effect(97, 0x0E, 0xD1), effect(0x0E, 0xE1), speed(6)}}})})},
        // F7D sets the BPM the song starts with: no change.
        PrepareCase{{"BpmChanges"},
                    song({0}, {pattern(4, {{1, {note(49), effect(0x0F, 0x7D)}},
                                           {2, {effect(0x0F, 0x90)}},
                                           {3, {effect(0x0F, 0x7D)}}})}),
                    {carried("a note sounding on channel 1"),
                     "the BPM changes at order entry 0 (pattern 0), row 2 and 1 more row: the "
                     "player has no BPM, and plays the whole song at one tempo, as if the BPM "
                     "stayed 125"}},
        PrepareCase{{"BpmSetAsItWas"},
                    song({0}, {pattern(4, {{1, {note(49), effect(0x0F, 0x7D)}}})}),
                    {carried("a note sounding on channel 1")}},
        PrepareCase{{"NoteZeroOnASoundingChannel"},
                    song({0}, {pattern(4, {{0, {note(49)}},
                                           {2, {packed({.note = 0, .volume = 0x20})}},
                                           {3, {xmfixture::unpacked(0, 0, 0x30)}}})})},
        PrepareCase{{"DutiesOfEachKind"},
                    song({0, 1, 2, 0},
                         {pattern(2, {{0, {xmfixture::unpacked(49, 0x30)}}}),
                          pattern(2, {{0, {kEmpty, kEmpty, packed({.note = 50, .volume = 0x28})}}}),
                          pattern(2, {{0,
                                       {xmfixture::unpacked(49, 0x30), kEmpty, kEmpty,
                                        xmfixture::unpacked(51, 0)}}})}),
                    {carried("notes sounding on channels 3, 4")}},
        PrepareCase{{"VolumesBesideTheDuty"},
                    song({0, 1}, {pattern(2, {{0,
                                               {packed({.note = 49, .volume = 0x40}),
                                                packed({.note = 50, .volume = 0x30})}}}),
                                  pattern(2, {{0,
                                               {kEmpty, packed({.note = 51, .volume = 0x20}),
                                                packed({.note = 52, .volume = 0x18})}}})}),
                    {carried("a note sounding on channel 3")}},
        PrepareCase{{"SongLengthZero"},
                    with_song_length(song({1}, {rising(10),
                                                pattern(4, {{0, {xmfixture::unpacked(40, 0x30)}},
                                                            {2, {note(41)}}})}),
                                     0)},
        PrepareCase{
            {"TempoZero"},
            with_tempo(song({0}, {pattern(4, {{0, {note(49)}}, {2, {note(50), speed(5)}}})}), 0),
            {carried("speed 5")}},
        PrepareCase{{"TempoAbove31"}, with_tempo(song({0}, {rising(10)}), 40)},
        // The tracker starts at all 16 bits of the field, the converter at its low byte.
        PrepareCase{{"TempoAbove255"}, with_tempo(song({0}, {rising(10)}), 300)},
        PrepareCase{{"TempoOf256"}, with_tempo(song({0}, {rising(10)}), 256)},
        PrepareCase{{"RestartPosition"},
                    with_restart(song({0, 1, 2}, {rising(10), rising(20), rising(30)}), 1),
                    {kLoopsToEntry1}},
        PrepareCase{{"JumpAndBreakOnOneRow"},
                    song({0, 1, 2}, {pattern(4, {{1, {effect(0x0B, 2), effect(0x0D, 0x03)}}}),
                                     rising(20), rising(30)}),
                    {carried("a note sounding on channel 1")}},
        PrepareCase{{"BreakThenJumpOnOneRow"},
                    song({0, 1, 2}, {pattern(4, {{1, {effect(0x0D, 0x03), effect(0x0B, 2)}}}),
                                     rising(20), rising(30)}),
                    {carried("a note sounding on channel 1")}},
        PrepareCase{{"ComesBackWithANoteSounding"},
                    song({0, 1}, {rising(10), pattern(4, {{0, {kEmpty, note(40)}}})}),
                    {carried("a note sounding on channel 2")}},
        // A volume of 0 silences the note held, and a note without an instrument keeps it
        // silent; one with an instrument takes the sample's volume.
        PrepareCase{{"VolumeZeroThenANoteWithoutAnInstrument"},
                    with_instruments(song({0}, {pattern(6, {{0, {struck(49, 1), struck(30, 1)}},
                                                            {1, {effect(0x0C, 0)}},
                                                            {2, {note(50), effect(0x0C, 0x20)}},
                                                            {3, {struck(51, 1), note(31)}},
                                                            {5, {note(97), note(97)}}})}))},
        // The volume column sets 0, then brings the held note back; a volume above 64 is 64.
        PrepareCase{{"VolumeColumn"},
                    with_instruments(song({0}, {pattern(5, {{0, {struck(49, 1)}},
                                                            {1, {with_volume({}, 0x10)}},
                                                            {2, {with_volume({}, 0x11)}},
                                                            {3, {effect(0x0C, 0)}},
                                                            {4, {effect(0x0C, 0x50)}}})}))},
        // Cuts from their tick, after the note of their entry; at or past the row's speed,
        // none; EC0 at once.
        PrepareCase{
            {"NoteCuts"},
            with_instruments(song(
                {0},
                {pattern(6, {{0, {struck(49, 1), struck(30, 1), struck(20, 1)}},
                             {1, {effect(0x0E, 0xC3), effect(0x0E, 0xC6), effect(0x0E, 0xC0)}},
                             {2, {struck(50, 1), note_effect(31, 0x0E, 0xC2), kEmpty, speed(3)}},
                             {3, {effect(0x0E, 0xC1), kEmpty, struck(21, 1)}},
                             {5, {note(97), note(97), note(97), speed(6)}}})}))},
        // Kxx keys off at tick xx, after the note of its entry: a plain instrument's volume goes
        // to 0, so that a volume brings
        // the note back; an instrument with an envelope fades, so that only a new instrument
        // does. A key off note likewise.
        PrepareCase{
            {"KeyOffs"},
            with_instruments(song(
                {0}, {pattern(8, {{0, {struck(49, 1), struck(30, 4), struck(20, 1)}},
                                  {1, {note_effect(50, 0x14, 2), effect(0x14, 0), effect(0x14, 6)}},
                                  {2, {effect(0x0C, 0x30), effect(0x0C, 0x30)}},
                                  {3, {note(97), packed({.instrument = 4})}},
                                  {4, {with_volume({}, 0x40), note(97)}},
                                  {5, {kEmpty, note(31)}},
                                  {6, {kEmpty, struck(32, 4)}},
                                  {7, {note(97), note(97), note(97)}}})}))},
        // A sample of volume 0 and an instrument without samples play nothing. An instrument
        // alone gives the channel the volume of the sample it last struck, whatever instrument
        // that was; a note alone keeps the volume, on a sample of volume 0 too, but plays nothing
        // where its instrument has no sample.
        PrepareCase{
            {"SilentInstruments"},
            with_instruments(song({0}, {pattern(7, {{0, {struck(49, 2), struck(30, 3)}},
                                                    {1, {struck(50, 1)}},
                                                    {2, {packed({.instrument = 2}), note(31)}},
                                                    {3, {note(51), struck(32, 1)}},
                                                    {4, {packed({.instrument = 2})}},
                                                    {6, {note(97), note(97)}}})}))},
        // The volume of 0 stays when the tracker comes back: the note without an instrument
        // that starts the song is silent from then on.
        PrepareCase{
            {"VolumeCarriedIntoTheStart"},
            song({0}, {pattern(2, {{0, {note(49)}}, {1, {effect(0x0C, 0)}}})}),
            {carried("a note, an instrument or a volume that changes the notes of channel 1")}},
        // The same where the song's first note on the channel comes in a later visit than the
        // first (found by the fuzzer).
        PrepareCase{
            {"VolumeCarriedIntoTheStartPastAnEmptyPattern"},
            song({1, 0}, {pattern(2, {{0, {note(49)}}, {1, {effect(0x0C, 0)}}}), pattern(1, {})}),
            {carried("a note, an instrument or a volume that changes the notes of channel 1")}},
        // An empty instrument named alone stays the channel's when the tracker comes back: the
        // note without an instrument that starts the song plays it, and nothing (found by the
        // fuzzer).
        PrepareCase{
            {"EmptyInstrumentCarriedIntoTheStart"},
            with_instruments(song({0}, {pattern(2, {{0, {note(49)}},
                                                    {1, {packed({.instrument = 3})}}})})),
            {carried("a note, an instrument or a volume that changes the notes of channel 1")}},
        // The same where that note sets its volume: the instrument stays all the same.
        PrepareCase{
            {"EmptyInstrumentCarriedPastANoteWithAVolume"},
            with_instruments(song({0}, {pattern(2, {{0, {with_volume(49, 0x40)}},
                                                    {1, {packed({.instrument = 3})}}})})),
            {carried("a note, an instrument or a volume that changes the notes of channel 1")}},
        // An instrument carried back changes more than the first note: the key off that only
        // ended the note the first time leaves it at volume 0 now, and the instrument named
        // alone then brings it back (found by the fuzzer).
        PrepareCase{
            {"InstrumentCarriedIntoTheStartChangesAKeyOff"},
            with_instruments(song({0}, {pattern(3, {{0, {note(49)}},
                                                    {1, {effect(0x14, 3)}},
                                                    {2, {packed({.instrument = 1})}}})})),
            {carried("a note, an instrument or a volume that changes the notes of channel 1")}},
        // An instrument number the module does not have is none: the note keeps the volume.
        PrepareCase{
            {"VolumeCarriedPastAnInstrumentTheModuleLacks"},
            song({0}, {pattern(2, {{0, {packed({.note = 49, .instrument = 3})}},
                                   {1, {effect(0x0C, 0)}}})}),
            {carried("a note, an instrument or a volume that changes the notes of channel 1")}},
        // A note on a sample the instrument lacks plays nothing, and leaves the channel at volume
        // 0, as FastTracker 2's unused sample slots are: a note alone after it stays silent.
        PrepareCase{{"SampleTheInstrumentLacks"},
                    with_instruments(song({0}, {pattern(5, {{0, {struck(30, 5), struck(30, 5)}},
                                                            {1, {struck(60, 5), note(60)}},
                                                            {2, {note(31), struck(31, 5)}},
                                                            {4, {note(97), note(97)}}})}))},
        // A note delay takes its instrument and volume at its tick.
        PrepareCase{
            {"NoteDelayWithAVolume"},
            with_instruments(song(
                {0},
                {pattern(
                    3, {{0, {struck(49, 1)}},
                        {1, {packed({.note = 50, .volume = 0x10, .effect = 0x0E, .param = 0xD3})}},
                        {2, {note(97)}}})}))}),
    name_of<PrepareCase>);

// The two models hear a song alike where the player plays it as it is, and part where it cuts a
// held note: the comparison above can fail.
TEST(SongTimeline, TellsWhereThePlayerPartsFromTheTracker) {
  const Bytes plain = song({0}, {rising(10)}).build();
  EXPECT_EQ(xmfixture::timeline_difference(tracked(plain), played({plain.begin(), plain.end()})),
            "");
  const Bytes held = song({0, 1}, {rising(10), pattern(8, {{2, {kEmpty, note(40)}}})}).build();
  EXPECT_EQ(xmfixture::timeline_difference(tracked(held), played({held.begin(), held.end()})),
            "stretch 7 at tick 42: expected notes 17,0,0,0 duty 17 for 18 ticks, got notes "
            "17,0,0,0 duty 17 for 6 ticks (9 against 10 stretches)");
}

// Over one pass a song whose channel 2 rings on into the tracker's second loop plays alike; over
// two loops, the player's second loop starts that channel silent.
TEST(SongTimeline, TwoLoopsHearWhatOnePassDoesNot) {
  const Bytes rings_on = song({0}, {pattern(4, {{1, {kEmpty, note(40)}}})}).build();
  const std::string asm_text = converted({rings_on.begin(), rings_on.end()});
  EXPECT_EQ(xmfixture::prepared_heard_apart(rings_on, kGlobalDuty, asm_text, {1, 2, 3, 4}, false),
            "");
  EXPECT_EQ(xmfixture::prepared_heard_apart(rings_on, kGlobalDuty, asm_text, {1, 2, 3, 4}, true),
            "stretch 1 at tick 6: expected notes 0,40,0,0 duty 17 for 42 ticks, got notes 0,40,0,0 "
            "duty 17 for 18 ticks (2 against 4 stretches)");
}

// What prepare prints of `summary`, for song.xm prepared into music.xm.
std::string summary_text(const PrepareSummary& summary) {
  StringSink sink;
  TextBuffer out(sink);
  write_prepare_summary(summary, "song.xm", "music.xm", out);
  EXPECT_TRUE(out.flush());
  return sink.take();
}

// A loop played twice, then a speed 0 that stops the tracker halfway through the pattern: the rows
// from the stop on are left out by the stop, not by the flow, and no count wraps.
TEST(PrepareSummary, CountsTheRowsASpeedZeroLeavesOut) {
  const Bytes original = song({0}, {pattern(8, {{0, {note(49)}},
                                                {1, {effect(0x0E, 0x60)}},
                                                {2, {effect(0x0E, 0x61)}},
                                                {4, {speed(0)}}})})
                             .build();
  const PreparedInMemory prepared = prepare_in_memory(original);
  ASSERT_TRUE(prepared.status.ok()) << prepared.status.line();
  EXPECT_EQ(prepared.summary.tracker_rows, 6u);
  EXPECT_EQ(prepared.summary.loop_rows, 2u);
  EXPECT_EQ(prepared.summary.rows_cut, 0u);
  EXPECT_EQ(prepared.summary.rows_stopped, 4u);
  const std::string text = summary_text(prepared.summary);
  EXPECT_NE(text.find("- loops unrolled: 2 rows played again, now written out\n"
                      "- rows cut: 4 from the speed 0 on, where FastTracker 2 stops\n"),
            std::string::npos)
      << text;
}

// The rows added cost what the song grows by where nothing else changes: an arpeggio at speed 6
// on a held note adds five rows of one new note each, a row word and a note value, 4 bytes.
TEST(PrepareSummary, CountsTheBytesOfTheRowsAdded) {
  const Bytes original =
      song({0}, {pattern(2, {{0, {note_effect(49, 0, 0x37)}}, {1, {note(97)}}})}).build();
  const PreparedInMemory played_out = prepare_in_memory(original);
  const PreparedInMemory rows_only = prepare_in_memory(original, {.rows_only = true});
  ASSERT_TRUE(played_out.status.ok() && rows_only.status.ok());
  EXPECT_EQ(played_out.summary.played_out_rows_added, 5u);
  EXPECT_EQ(played_out.summary.played_out_bytes, 5u * 4);
  EXPECT_EQ(played_out.summary.played_out_bytes,
            played_out.summary.bytes_after - rows_only.summary.bytes_after);
  EXPECT_EQ(rows_only.summary.played_out_bytes, 0u);
}

// Two rows of arpeggios at speed 6 take turns at every tick: five rows added to each; the one on
// a silent channel plays nothing and adds none, and its notes are no notes restated.
TEST(PrepareSummary, CountsTheArpeggiosPlayedOut) {
  const Bytes original = song({0}, {pattern(4, {{0, {note_effect(49, 0, 0x37)}},
                                                {1, {effect(0, 0x47), note_effect(30, 0, 0x0C)}},
                                                {2, {kEmpty, kEmpty, effect(0, 0x37)}},
                                                {3, {note(97), note(97)}}})})
                             .build();
  const PreparedInMemory prepared = prepare_in_memory(original);
  ASSERT_TRUE(prepared.status.ok()) << prepared.status.line();
  EXPECT_EQ(prepared.summary.played_out_rows, 2u);
  EXPECT_EQ(prepared.summary.played_out_rows_added, 10u);
  EXPECT_EQ(prepared.summary.notes_restated, 0u);
  const std::string text = summary_text(prepared.summary);
  EXPECT_NE(text.find("- notes that change within a row (arpeggios, note delays, note cuts, key "
                      "offs) played out: 2 "
                      "rows, and 10 rows added for them (" +
                      std::to_string(prepared.summary.played_out_bytes) + " bytes)\n"),
            std::string::npos)
      << text;
}

TEST(PrepareSummary, TellsWhatWasDoneInTheComposersTerms) {
  // A loop of three rows, played twice; a break that cuts two rows; a delay of 32 ticks in a
  // pattern entered once with a note sounding on channel 1 and once without.
  const Bytes original =
      song({0, 1, 2, 1}, {pattern(8, {{0, {note(49), speed(4), effect(0x0E, 0x60)}},
                                      {2, {kEmpty, kEmpty, effect(0x0E, 0x61)}},
                                      {5, {effect(0x0D, 0x00)}}}),
                          pattern(4, {{0, {kEmpty, note(50)}},
                                      {1, {kEmpty, kEmpty, kEmpty, effect(0x0E, 0xE7)}},
                                      {3, {kEmpty, note(97)}}}),
                          pattern(4, {{0, {note(97), note(97)}}})})
          .build();
  const PreparedInMemory prepared = prepare_in_memory(original);
  ASSERT_TRUE(prepared.status.ok()) << prepared.status.line();
  EXPECT_EQ(prepared.summary.warnings, std::vector<std::string>{});
  EXPECT_EQ(summary_text(prepared.summary),
            "Prepared song.xm into music.xm:\n"
            "- the tracker's pass: 21 rows from 4 order entries\n"
            "- loops unrolled: 3 rows played again, now written out\n"
            "- rows cut: 2 that a break or a jump leaves out\n"
            "- pattern delays folded: 2 rows made longer\n"
            "- rows longer than 31 ticks: 2, each now several rows of the same notes\n"
            "- patterns entered in several states: 1, now one pattern per state\n"
            "- notes restated: 1 (notes still sounding where a pattern starts, or started on a row "
            "at speed 0, which is not heard)\n"
            "- speeds restated: 7 (where a pattern starts, or a row's length changes)\n"
            "- channel order: 2, 1, 3, 4 (channel 2 first)\n"
            "- the song: 4 order entries, 4 patterns, " +
                std::to_string(reported_bytes({prepared.bytes.begin(), prepared.bytes.end()})) +
                " bytes in the target's memory (before: " +
                std::to_string(reported_bytes(original)) + ")\n");
  EXPECT_EQ(heard_apart(original, prepared), "");
}

// With rows kept whole, each kind of change within a row is left out with a warning that says
// where it comes first; the prepared song then plays what the tracker plays on each row's first
// tick.
TEST(PrepareRowsOnly, WarnsOfEachKindLeftOut) {
  const Bytes original =
      with_instruments(
          song({0}, {pattern(4, {{0, {note_effect(49, 0, 0x37), struck(30, 1), struck(20, 1)}},
                                 {1,
                                  {effect(0, 0x37), effect(0x0E, 0xC2), effect(0x14, 3),
                                   note_effect(40, 0x0E, 0xD2)}},
                                 {2, {kEmpty, struck(31, 1), struck(21, 1), effect(0x0E, 0xD9)}},
                                 {3, {note(97), note(97), note(97), note(97)}}})}))
          .build();
  const PreparedInMemory whole = prepare_in_memory(original, {.rows_only = true});
  ASSERT_TRUE(whole.status.ok()) << whole.status.line();
  EXPECT_EQ(whole.summary.warnings,
            (std::vector<std::string>{
                "arpeggios left out (--rows-only), 2 entries, first at order entry 0 (pattern 0), "
                "row 0, channel 1: the player plays the note alone",
                "note delays left out (--rows-only), 1 entry, first at order entry 0 (pattern 0), "
                "row 1, channel 4: the player starts the note (or key off) on the next row",
                "note cuts left out (--rows-only), 1 entry, first at order entry 0 (pattern 0), "
                "row 1, channel 2: the player silences the note on the next row",
                "key offs by effect K left out (--rows-only), 1 entry, first at order entry 0 "
                "(pattern 0), row 1, channel 3: the player silences the note on the next row"}));
  EXPECT_EQ(whole.summary.played_out_rows, 0u);
  EXPECT_EQ(whole.summary.tracker_rows, 4u);
  const PreparedInMemory played_out = prepare_in_memory(original);
  ASSERT_TRUE(played_out.status.ok());
  EXPECT_EQ(played_out.summary.warnings, std::vector<std::string>{});
  EXPECT_EQ(heard_apart(original, played_out), "");
  EXPECT_NE(heard_apart(original, whole), "");
}

// The channel order is the cheapest unless kept, and the duties follow the channels wherever they
// go: the converter gives every pattern the duty of the original's.
TEST(PrepareChannelOrder, CheapestUnlessKept) {
  std::map<unsigned, std::vector<Bytes>> busy_last;
  for (unsigned r = 0; r < 16; ++r) {
    busy_last[r] = {kEmpty, kEmpty, kEmpty, note(static_cast<std::uint8_t>(20 + r))};
  }
  busy_last[0][0] = xmfixture::unpacked(49, 0x30);
  const Bytes original = song({0}, {pattern(16, busy_last)}).build();
  const PreparedInMemory cheapest = prepare_in_memory(original);
  const PreparedInMemory kept = prepare_in_memory(original, {.keep_channel_order = true});
  ASSERT_TRUE(cheapest.status.ok() && kept.status.ok());
  EXPECT_EQ(cheapest.summary.channel_order, (std::array<unsigned, 4>{4, 1, 2, 3}));
  EXPECT_EQ(kept.summary.channel_order, (std::array<unsigned, 4>{1, 2, 3, 4}));
  // 15 rows that change channel 4 only: one value each instead of four.
  EXPECT_EQ(kept.summary.bytes_after - cheapest.summary.bytes_after, 15u * 3 * 2);
  for (const PreparedInMemory* prepared : {&cheapest, &kept}) {
    EXPECT_EQ(heard_apart(original, *prepared), "");
  }
}

// Patterns are told apart by their contents alone: two originals that lay out alike are stored
// once, and two that differ in one late note are not.
TEST(PreparedModule, StoresPatternsOfTheSameContentsOnce) {
  struct Case {
    const char* name;
    std::uint8_t last_note_of_second;
    std::uint32_t patterns;
  };
  for (const Case& c : {Case{"the same", 60, 1}, Case{"the last note apart", 61, 2}}) {
    SCOPED_TRACE(c.name);
    const Bytes original = song({0, 1, 0}, {pattern(4, {{0, {note(49), speed(3)}},
                                                        {2, {kEmpty, note(60)}},
                                                        {3, {note(97), note(97)}}}),
                                            pattern(4, {{0, {note(49), speed(3)}},
                                                        {2, {kEmpty, note(c.last_note_of_second)}},
                                                        {3, {note(97), note(97)}}})})
                               .build();
    const PreparedInMemory prepared = prepare_in_memory(original);
    ASSERT_TRUE(prepared.status.ok()) << prepared.status.line();
    EXPECT_EQ(prepared.summary.orders_after, 3u);
    EXPECT_EQ(prepared.summary.patterns_after, c.patterns);
    EXPECT_EQ(heard_apart(original, prepared), "");
  }
}

// Scratch room that gives out: where it fails before the patterns are all kept, the song is
// followed again and the module is the same; where it fails to give them back, nothing is whole.
TEST(PreparedModule, DoesWithoutScratchRoomThatFails) {
  class FailingScratch final : public ScratchStore {
   public:
    enum class Fault { kNone, kSecondWrite, kSettle, kSecondRead };
    explicit FailingScratch(Fault fault) : fault_(fault) {}
    bool write(std::span<const std::uint8_t> bytes) override {
      return !(fault_ == Fault::kSecondWrite && ++writes_ == 2) && kept_.write(bytes);
    }
    bool settle() override { return fault_ != Fault::kSettle && kept_.settle(); }
    bool read_next(std::span<std::uint8_t> bytes) override {
      return !(fault_ == Fault::kSecondRead && ++reads_ == 2) && kept_.read_next(bytes);
    }

   private:
    Fault fault_;
    VectorScratch kept_;
    int writes_ = 0;
    int reads_ = 0;
  };
  struct Case {
    const char* name;
    FailingScratch::Fault fault;
    bool written;
  };
  const Bytes original = song({0, 1, 0}, {pattern(4, {{0, {note(49), speed(3)}}}),
                                          pattern(4, {{1, {kEmpty, note(60)}}})})
                             .build();
  const PreparedInMemory without = prepare_in_memory(original);
  ASSERT_TRUE(without.status.ok());
  ASSERT_GE(without.summary.patterns_after, 2u);  // a second write and read to fail
  for (const Case& c : {Case{"none", FailingScratch::Fault::kNone, true},
                        Case{"a write", FailingScratch::Fault::kSecondWrite, true},
                        Case{"the settling", FailingScratch::Fault::kSettle, true},
                        Case{"a read", FailingScratch::Fault::kSecondRead, false}}) {
    SCOPED_TRACE(c.name);
    MemorySource source(original);
    ModulePreparer preparer(source, {});
    FailingScratch scratch(c.fault);
    ASSERT_TRUE(preparer.prepare(&scratch).ok());
    VectorSink whole;
    EXPECT_EQ(preparer.write(whole), c.written);
    if (c.written) {
      EXPECT_EQ(whole.bytes(), without.bytes);
    }
  }
}

// The song cut short while it was prepared: nothing is kept and nothing is told but the cause,
// which the caller finds in its sink (not full) and says is the song's.
TEST(PrepareRun, ASongCutWhileItIsReadIsNotKept) {
  xmfixture::Module module = song({0}, {rising(10)});
  module.instruments.assign(std::size_t{256} << 10, 0x55);
  const Bytes bytes = module.build();
  // Unreadable past the patterns, which the first pass reads: as a file cut while it is prepared.
  UnreadableTail source(bytes, 128 << 10);
  VectorSink prepared;
  StringSink told;
  TextBuffer text(told);
  struct Keeper final : PreparedKeeper {
    bool keep() override { return kept = true; }
    bool kept = false;
  } keeper;
  EXPECT_EQ(run_prepare(source, "song.xm", "music.xm", {}, {prepared, &keeper}, {text, &text}),
            PrepareEnd::kNotWritten);
  text.flush();
  EXPECT_FALSE(keeper.kept);
  EXPECT_EQ(told.take(), "");
  EXPECT_LT(prepared.bytes().size(), bytes.size());
}

TEST(PreparedModule, CarriesTheMarkAndTheInstruments) {
  xmfixture::Module module = song({0}, {rising(10)});
  module.name = "my tune";
  module.instrument_count = 1;
  module.instruments = xmfixture::square_wave_instrument("square");
  const PreparedInMemory prepared = prepare_in_memory(module.build());
  ASSERT_TRUE(prepared.status.ok());
  const std::string bytes(prepared.bytes.begin(), prepared.bytes.end());
  EXPECT_EQ(bytes.substr(0, 17 + 7), "Extended Module: my tune");
  EXPECT_EQ(bytes.substr(xm::kTrackerNameOffset, xm::kNameBytes), "xm2tarvelin-prepare ");
  EXPECT_EQ(bytes.substr(72, 2), std::string("\x01\x00", 2));
  const std::string instrument(module.instruments.begin(), module.instruments.end());
  EXPECT_EQ(bytes.substr(bytes.size() - instrument.size()), instrument);
}

struct PrepareFailure : NamedCase {
  Bytes module;
  std::string error;
};

class PrepareFailureTest : public ::testing::TestWithParam<PrepareFailure> {};

TEST_P(PrepareFailureTest, NamesWhatAndWhereAndWritesNothing) {
  const PreparedInMemory prepared = prepare_in_memory(GetParam().module);
  EXPECT_EQ(prepared.status.line(), GetParam().error);
  EXPECT_TRUE(prepared.bytes.empty());
}

Bytes too_many_order_entries() {
  // Each visit of a pattern of 300 rows takes two order entries once split.
  return song(std::vector<std::uint8_t>(129, 0), {pattern(300, {{0, {note(49)}}})}).build();
}

// The file cut inside the pattern data of the song's one pattern.
Bytes ends_inside_a_pattern() {
  const Bytes whole = song({0}, {rising(10)}).build();
  return cut(whole, whole.size() - 5);
}

Bytes wrong_version() {
  xmfixture::Module module = song({0}, {rising(10)});
  module.version = 0x0103;
  return module.build();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareFailureTest,
    ::testing::Values(
        PrepareFailure{{"MoreThan256OrderEntries"},
                       too_many_order_entries(),
                       "Error: the prepared song needs more than 256 order entries, from order "
                       "entry 128 (pattern 0), row 0 of the tracker's pass\n"},
        PrepareFailure{
            {"StopsBeforeATick"},
            song({0}, {pattern(2, {{0, {note(49), speed(0)}}})}).build(),
            "Error: FastTracker 2 stops this song (speed 0) before it plays any of it\n"},
        PrepareFailure{{"ConverterRefuses"},
                       wrong_version(),
                       "Error: Obsolete XM version 1.03, v1.04 required\n"},
        // The converter reads a file that is no module at all as an obsolete version.
        PrepareFailure{{"NoXmModule"},
                       xmfixture::protracker_header(),
                       "Error: music.xm is not an XM module: an XM module starts with \"Extended "
                       "Module: \".\n"},
        PrepareFailure{{"EndsBeforeItsVersion"},
                       cut(wrong_version(), 50),
                       "Error: Unexpected end of music.xm at offset 58\n"},
        // The converter's faults in the patterns, whatever the tracker's pass reads of them:
        // where the pass never comes, past a break, and, of two, the one in the lower-numbered
        // pattern, the first the converter meets, though the pass reads the other first.
        PrepareFailure{{"FaultWhereThePassNeverComes"},
                       song({0, 1}, {pattern(2, {{1, {effect(0x0B, 0)}}}),
                                     pattern(2, {{1, {kEmpty, note(98)}}})})
                           .build(),
                       "Error: Invalid note 98 in pattern 1, row 1, channel 2\n"},
        PrepareFailure{{"FaultPastABreak"},
                       song({0}, {pattern(4, {{1, {effect(0x0D, 0)}}, {3, {note(98)}}})}).build(),
                       "Error: Invalid note 98 in pattern 0, row 3, channel 1\n"},
        PrepareFailure{
            {"FaultOfTheLowerPattern"},
            song({1, 0}, {pattern(4, {{2, {note(98)}}}), pattern(4, {{0, {note(99)}}})}).build(),
            "Error: Invalid note 98 in pattern 0, row 2, channel 1\n"},
        PrepareFailure{{"EndsInsideAPattern"},
                       ends_inside_a_pattern(),
                       "Error: Unexpected end of music.xm at offset " +
                           std::to_string(ends_inside_a_pattern().size()) + "\n"}),
    name_of<PrepareFailure>);

}  // namespace
}  // namespace xm2t::testing
