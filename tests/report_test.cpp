// The song report: one small module per kind of finding, compared as whole texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "report/report_run.h"
#include "report/song_report.h"
#include "report_agreement.h"
#include "test_support.h"

namespace xm2t::testing {
namespace {

using xmfixture::Bytes;
using xmfixture::empty_entry;
using xmfixture::Module;
using xmfixture::packed;
using xmfixture::Pattern;
using xmfixture::unpacked;

// The lines every report of a fixture module (tempo 6, BPM 125, no instruments) starts with:
// `used` patterns of `stored`, and what one loop plays.
std::string summary(unsigned song_length, unsigned stored, unsigned used, std::string_view loop) {
  // The tempo and BPM lines are fixed text, so a case with another tempo, with unused patterns or
  // with a shortened header can't use this and writes its heading out whole, as TempoZero,
  // UnusedPatterns and HeaderEndsAfterTheTempo do. The closing blank line belongs to the heading,
  // so the size line can follow directly.
  return "song length:     " + std::to_string(song_length) +
         "\npatterns stored: " + std::to_string(stored) +
         "\npatterns used:   " + std::to_string(used) +
         "\ntempo:           6\nBPM:             125 (the player has none)\n"
         "instruments:     0 (the player has one sound)\none loop:        " +
         std::string(loop) + "\n\n";
}

// The size line, and the cost of each channel's changes when there are any.
std::string size(unsigned sequence, unsigned patterns, std::string_view costs = "") {
  // The total is added up here rather than passed in: size(4, 17) reads 21 bytes, size(6, 36)
  // reads 42. `costs` must end with its own line end when it isn't empty, because the last "\n" is
  // the blank line before the table. The sequence is 2 bytes for each order entry and 2 for its
  // end word, so three entries give 8 and an empty song gives 2.
  return "music.asm assembles to " + std::to_string(sequence + patterns) + " bytes (sequence " +
         std::to_string(sequence) + ", patterns " + std::to_string(patterns) + ")\n" +
         std::string(costs) + "\n";
}

// The cases write their table rows by hand under this head, so the widths matter: the pattern
// number is right-aligned in 7 characters, rows in 6, duty with its "#" in 6, bytes in 7, then two
// spaces, the speeds left-aligned in 12, and the duty's source. A pattern without rows has "-" for
// its duty and blanks for its speeds.
const std::string kTableHead = "pattern  rows  duty  bytes  speeds      duty from\n";

// The two lists, each "nothing" when its text is empty.
std::string lists(std::string_view not_played, std::string_view played_differently) {
  // Both headings are written even when a list is empty. The second heading and the line "nothing"
  // must stay letter for letter what verdict_for() looks for, since it reads the verdict back out
  // of this text. A list that isn't empty brings its own line ends, one for each finding.
  return "\nWhat the player will not play:\n" +
         std::string(not_played.empty() ? "nothing\n" : not_played) +
         "\nWhat will play differently from the tracker:\n" +
         std::string(played_differently.empty() ? "nothing\n" : played_differently);
}

// An aggregate whose first braces fill NamedCase. The members are given by position, so a case
// that sets a later one must also give those before it: HeaderEndsAfterTheTempo repeats the
// default duty 0x20 to reach cut_to, and a new member placed in the middle would shift the values
// of such cases.
struct ReportCase : NamedCase {
  // Kept as a description and turned into bytes inside each test, so the text test and the JSON
  // test start from their own fresh copy and a cut in one can't reach the other.
  Module module;
  std::string report;  // the whole text, or the converter's error line
  // The global duty handed to the report, which stands when no entry of a first row gives another.
  // With the default, such a pattern's table row reads "#20" and "global duty";
  // GlobalDutyFromTheOption gives 0x18 and expects "#18".
  std::uint8_t duty = 0x20;
  std::optional<std::size_t> cut_to = std::nullopt;  // the module's bytes cut to this length
};

// Holds no state of its own. Both TEST_P bodies below run on it, so a case added to report_cases()
// is checked as text and as JSON without further work.
class ReportTest : public ::testing::TestWithParam<ReportCase> {};

// The verdict that opens a report whose last list is `report`'s: as the tracker, or otherwise in
// as many ways as the list has lines.
std::string verdict_for(const std::string& report) {
  // Must equal the second heading that lists() writes. The texts that reach this function all end
  // with lists(), because the caller turns the "Error: " texts away first, so the heading is there
  // to be found. Its leading line end makes the match begin on the blank line before the heading.
  const std::string head = "\nWhat will play differently from the tracker:\n";
  // This takes everything to the end of the text, which is right only while this list is the
  // report's last section.
  const std::string list = report.substr(report.find(head) + head.size());
  // One line is one way, however many rows or entries the line speaks of: SpeedZeroOnTheFirstRow
  // has three lines (the stop, the rows not reached, the speed 0) and so opens with "in 3 ways".
  const auto ways = static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
  // Tested before the count is used, since "nothing" is a line as well and would otherwise come
  // out as one way.
  if (list == "nothing\n") {
    return "verdict:         the player plays this song as the tracker does\n";
  }
  // The singular is for exactly one line, as in PatternDelay, whose verdict ends "in 1 way (the
  // last list)".
  return "verdict:         the player plays this song otherwise than the tracker, in " +
         std::to_string(ways) + (ways == 1 ? " way" : " ways") + " (the last list)\n";
}

// Each case's text is written without its first line, the verdict, which follows from its last
// list.
TEST_P(ReportTest, WholeText) {
  // The expected text is built here instead of being stored whole: the case gives the report from
  // its second line on, and the first line is worked out from the case's own last list. A case
  // whose list gains a line thereby gets its new verdict without another edit.
  const ReportCase& c = GetParam();
  Bytes bytes = c.module.build();
  // The cut is made on the finished file, so the length counts from the file's first byte.
  // HeaderEndsAfterTheTempo keeps 78 bytes, and its expected text then has no BPM line and no
  // playing times, as there is no BPM to work them out from.
  if (c.cut_to) bytes = cut(bytes, *c.cut_to);
  const ReportRun run = report_on(bytes, c.duty);
  // The beginning of the expected text chooses the branch, so a case needs no flag of its own for
  // a fault. A fault must leave the text empty: a report begun before the fault was met would fail
  // here.
  if (c.report.starts_with("Error: ")) {
    EXPECT_EQ(run.status.line(), c.report);
    EXPECT_EQ(run.text, "");
  } else {
    // An EXPECT, not an ASSERT, so that a run that fails by surprise prints its status line and
    // still shows how far its text differs.
    EXPECT_TRUE(run.status.ok()) << run.status.line();
    EXPECT_EQ(run.text, verdict_for(c.report) + c.report);
  }
}

// The JSON form of every case tells what its text tells; a fault is one object.
TEST_P(ReportTest, JsonTellsWhatTheTextTells) {
  // This test has no expected JSON of its own. It holds the JSON of a case to the text of the same
  // case, which WholeText holds to the expected one, so the two tests together pin down what the
  // JSON says. Its exact layout is left to ReportJson.WholeText.
  const ReportCase& c = GetParam();
  Bytes bytes = c.module.build();
  if (c.cut_to) bytes = cut(bytes, *c.cut_to);
  const ReportRun json = report_on(bytes, c.duty, ReportForm::kJson);
  if (c.report.starts_with("Error: ")) {
    EXPECT_EQ(json.status.line(), c.report);
    EXPECT_EQ(json.text, "");
    // With a fault there is no text report to hold the JSON to, so the comparison below would have
    // nothing to work on.
    return;
  }
  // The report is made a second time, as text, from the same bytes and the same duty; with another
  // duty the two forms would differ for that reason alone. The helper returns an empty string when
  // the forms agree and otherwise says what differs, which the failure message then shows.
  EXPECT_EQ(xmfixture::report_forms_disagree(report_on(bytes, c.duty).text, json.text), "");
}

// A module of `patterns`, played in the order `orders`.
Module song(std::vector<Pattern> patterns, std::vector<std::uint8_t> orders) {
  // Everything not set here stays at the fixture's defaults, which is what lets summary() fix the
  // tempo and the BPM. An order is an index into `patterns`: {0, 3} plays the first and the
  // fourth, {0, 0} plays the first twice while its block is stored once.
  Module module;
  module.patterns = std::move(patterns);
  module.orders = std::move(orders);
  return module;
}

// Takes the module by value and hands the changed copy back, so it can wrap another helper's
// result inside an expression. The orders aren't checked against the patterns, and the cases rely
// on that: {0, 3, 3, 5} on a module with one pattern gives UnstoredPatterns, and {} gives a song
// of length 0.
Module with_orders(Module module, std::vector<std::uint8_t> orders) {
  module.orders = std::move(orders);
  return module;
}

// The line of a pass that a speed 0 on row `row` of order entry 0 stops after `rows` rows, where
// the player loops after `player_rows`.
std::string tracker_stops_at(unsigned row, unsigned rows, unsigned player_rows) {
  // The word comes with its leading space, so it's joined straight to the number: "1 row", but "2
  // rows".
  const auto plural = [](unsigned n) { return n == 1 ? " row" : " rows"; };
  // `rows` counts the row that carries the speed 0 as well, so a stop on row 1 comes after 2 rows:
  // tracker_stops_at(1, 2, 1) ends "after 2 rows; the player never stops, it loops after 1 row".
  // Order entry 0 and pattern 0 are fixed in the words, so a stop elsewhere needs its own text.
  return "the tracker stops at order entry 0, pattern 0, row " + std::to_string(row) +
         " (speed 0) after " + std::to_string(rows) + plural(rows) +
         "; the player never stops, it loops after " + std::to_string(player_rows) +
         plural(player_rows) + "\n";
}

// The size lines of a four-row pattern whose channel 4 changes on every row and channel 1 once,
// where channel 1 must stay before channel 4, and `changes` is what the cheapest order changes.
std::string orders_that_keep_channel_1_first(std::string_view changes) {
  // A changed row costs 2 bytes for each place up to the last channel that changes. With channel 4
  // last, the three rows after the first cost 8 each, 24 in all, and the total is 24 + 8 + 8 + 1 +
  // 2 = 43. In the order 1, 4, 2, 3 they cost 4 each, 12 in all, which saves 12 (27.9% of 43).
  // With channel 4 first they cost 2, 2 and 4, since channel 1 changes on the last row too, which
  // saves 16 (37.2%).
  return size(4, 43,
              "changes cost:    channel 1 0 bytes, channel 2 0, channel 3 0, channel 4 24, and "
              "row words 8, first rows 8, duty bytes 1, end words 2: 43 bytes in all\n"
              "channel order 1, 4, 2, 3 (channel 1 first) would save 12 bytes (27.9% of the "
              "pattern bytes)\n"
              "channel order 4, 1, 2, 3 (channel 4 first) would save 16 bytes (37.2% of the "
              "pattern bytes), but it would change " +
                  std::string(changes) + "\n");
}

// Sizes: the sequence of one entry is 4 bytes (its word, the end word); a block is its duty byte,
// 10 bytes for a first row, 2 for a row that changes nothing, 4 when only channel 1 changes, and
// the 2 of the end word. At speed 6 and BPM 125 a row lasts 0.12 s.
std::vector<ReportCase> report_cases() {
  // The 0.12 s of one row print as 0:00.1. A row whose speed is 0 adds no time, so "2 rows in
  // 0:00.1 and stops" is one row at speed 6 and then the stop, and a stop on the very first row
  // reads 0:00.0. In the texts below, order entries, patterns and rows count from 0, channels from
  // 1.
  const std::string one_row = "the tracker plays 1 row in 0:00.1, the player 1 row";
  // What unplayed music costs follows from the same sizes. An order entry costs its 2-byte word,
  // plus its pattern's block if no played entry needs that pattern: 19 + 2 = 21 in
  // SpeedZeroEndsSeveralPatterns, but 2 in JumpWhereTheSongGoesFromOneEntryOnly, where entry 0
  // still plays the pattern. An unreached row costs 2 bytes, or 4 when channel 1 changes on it, so
  // the two rows in SpeedZeroOnManyRowsIsOneLine cost 8.
  return {
      {{"NothingToReport"},
       single_pattern_module(rows(2).row({note(49)}).row({note(61)})),
       summary(1, 1, 1, "the tracker plays 2 rows in 0:00.2, the player 2 rows") +
           size(4, 17,
                "changes cost:    channel 1 2 bytes, channel 2 0, channel 3 0, channel 4 0, "
                "and row words 4, first rows 8, duty bytes 1, end words 2: 17 bytes in all\n") +
           kTableHead + "      0     2   #20     17  6           global duty\n" + lists("", "")},
      {{"GlobalDutyFromTheOption"},
       single_pattern_module(rows(1).row({})),
       summary(1, 1, 1, one_row) + size(4, 13) + kTableHead +
           "      0     1   #18     13  6           global duty\n" + lists("", ""),
       0x18},
      {{"EffectsThePlayerDoesNotHave"},
       single_pattern_module(
           rows(2)
               .row({packed({.effect = 4, .param = 0x11}), packed({.param = 0x37}),
                     packed({.effect = 0x0F, .param = 0x80}), packed({.effect = 0x0F, .param = 3})})
               .row({packed({.effect = 4, .param = 0x11}), packed({.effect = 0, .param = 0}),
                     packed({.effect = 0x1A, .param = 1}),
                     packed({.effect = 0x0E, .param = 0x92})})),
       // Speed 3 at BPM 128 (#80): 2 rows of 0.059 s.
       summary(1, 1, 1, "the tracker plays 2 rows in 0:00.1, the player 2 rows") + size(4, 15) +
           kTableHead + "      0     2   #20     15  3           global duty\n" +
           lists("effect 4 (vibrato): 2 entries, first at pattern 0, row 0, channel 1\n"
                 "effect E9 (retrigger): 1 entry, first at pattern 0, row 1, channel 4\n"
                 "effect Q (no effect in FastTracker 2): 1 entry, first at pattern 0, row 1, "
                 "channel 3\n"
                 "effect F #20 and up (BPM): 1 entry, first at pattern 0, row 0, channel 3\n",
                 "")},
      // An arpeggio on a note the player plays differs from the tracker's row (the one on the
      // silent channel 2 above plays nothing at all).
      {{"ArpeggioOnANote"},
       single_pattern_module(rows(2).row({packed({.note = 49, .param = 0x37})}).row({})),
       summary(1, 1, 1, "the tracker plays 2 rows in 0:00.2, the player 2 rows") + size(4, 15) +
           kTableHead + "      0     2   #20     15  6           global duty\n" +
           lists("",
                 "effect 0 (arpeggio): 1 entry, first at pattern 0, row 0, channel 1: the tracker "
                 "plays the note and the notes x and y semitones above it by turns within the "
                 "row, the player the note alone; xm2tarvelin-prepare plays them out\n")},
      // A note delay on a note differs from the tracker's row; one without a note is another
      // effect the player does not have.
      {{"NoteDelayOnANote"},
       single_pattern_module(rows(2)
                                 .row({packed({.note = 49, .effect = 0x0E, .param = 0xD3})})
                                 .row({packed({.effect = 0x0E, .param = 0xD2})})),
       summary(1, 1, 1, "the tracker plays 2 rows in 0:00.2, the player 2 rows") + size(4, 15) +
           kTableHead + "      0     2   #20     15  6           global duty\n" +
           lists("effect ED (note delay): 1 entry, first at pattern 0, row 1, channel 1\n",
                 "notes the tracker plays otherwise when it comes back to the start: channel 1, "
                 "by the note, instrument or volume it carries back; start that channel afresh "
                 "on the first row with a note and its instrument, or a key off "
                 "(xm2tarvelin-prepare warns of it)\n"
                 "effect ED (note delay) on a note: 1 entry, first at pattern 0, row 0, channel "
                 "1: the tracker starts the note (or key off) that many ticks into the row, never "
                 "where the row is no longer, the player at the row's start; xm2tarvelin-prepare "
                 "plays them out\n")},
      // A volume of 0 and a note cut silence a note the player holds on.
      {{"VolumeZeroAndNoteCut"},
       single_pattern_module(
           rows(3)
               .row({note(49), note(30)})
               .row({packed({.effect = 0x0C, .param = 0}), packed({.effect = 0x0E, .param = 0xC3})})
               .row({})),
       summary(1, 1, 1, "the tracker plays 3 rows in 0:00.4, the player 3 rows") + size(4, 17) +
           kTableHead + "      0     3   #20     17  6           global duty\n" +
           lists("effect C (volume): 1 entry, first at pattern 0, row 1, channel 1\n"
                 "effect EC (note cut): 1 entry, first at pattern 0, row 1, channel 2\n",
                 "notes the tracker's volume silences: 4 rows, first at order entry 0 (pattern "
                 "0), row 1, channel 1: the tracker plays silence (a volume of 0, a note cut, a "
                 "key off by effect K, a note without an instrument after one of those, or an "
                 "instrument's silent sample), the player the note; xm2tarvelin-prepare writes "
                 "key offs there\n"
                 "notes the tracker plays otherwise when it comes back to the start: channels "
                 "1, 2, by the note, instrument or volume it carries back; start those channels "
                 "afresh on the first row with a note and its instrument, or a key off "
                 "(xm2tarvelin-prepare warns of it)\n")},
      // An entry in full carries an instrument and a volume: after the first row neither sets
      // anything, and a volume-column value below #10 is no command at all.
      {{"InstrumentAndVolumeColumns"},
       single_pattern_module(
           rows(3)
               .row({})
               .row({unpacked(0, 5, 0x40), unpacked(0, 0, 0x65), unpacked(0, 0, 0xA3),
                     unpacked(0, 0, 0xC5)})
               .row({packed({.volume = 9}), packed({.volume = 0xF2}), packed({.instrument = 1})})),
       summary(1, 1, 1, "the tracker plays 3 rows in 0:00.4, the player 3 rows") + size(4, 17) +
           kTableHead + "      0     3   #20     17  6           global duty\n" +
           lists("instrument column (the player has one sound): 2 entries, first at pattern 0, "
                 "row 1, channel 1\n"
                 "volume column, volume: 1 entry, first at pattern 0, row 1, channel 1\n"
                 "volume column, volume slides: 1 entry, first at pattern 0, row 1, channel 2\n"
                 "volume column, vibrato: 1 entry, first at pattern 0, row 1, channel 3\n"
                 "volume column, panning: 1 entry, first at pattern 0, row 1, channel 4\n"
                 "volume column, portamento: 1 entry, first at pattern 0, row 2, channel 2\n",
                 "")},
      {{"VolumeColumnBecomesTheDuty"},
       single_pattern_module(
           rows(1).row({unpacked(49, 7), empty_entry(), packed({.note = 49, .volume = 0x30})})),
       summary(1, 1, 1, one_row) + size(4, 13) + kTableHead +
           "      0     1   #30     13  6           channel 3, volume column\n" +
           lists("volume column taken as the duty: 1 pattern, first at pattern 0, row 0, channel "
                 "3 (volume 32, #30)\n"
                 "first-row duty replaced by a later channel: 1 pattern, first at pattern 0, row "
                 "0: channel 1 #7, then channel 3 #30\n",
                 "")},
      {{"PanningCommandBecomesTheDuty"},
       single_pattern_module(rows(1).row({packed({.volume = 0xC5})})),
       summary(1, 1, 1, one_row) + size(4, 13) + kTableHead +
           "      0     1   #c5     13  6           channel 1, volume column\n" +
           lists("volume column taken as the duty: 1 pattern, first at pattern 0, row 0, channel "
                 "1 (panning 5, #c5)\n",
                 "")},
      {{"InstrumentOfAnEntryInFullIsTheDuty"},
       single_pattern_module(rows(1).row({empty_entry(), unpacked(49, 7)})),
       summary(1, 1, 1, one_row) + size(4, 13) + kTableHead +
           "      0     1    #7     13  6           channel 2, instrument column\n" +
           lists("", "")},
      {{"InstrumentOfAPackedEntry"},
       single_pattern_module(rows(1).row({packed({.note = 1, .instrument = 2})})),
       summary(1, 1, 1, one_row) + size(4, 13) + kTableHead +
           "      0     1   #20     13  6           global duty\n" +
           lists("instrument column (the player has one sound): 1 entry, first at pattern 0, "
                 "row 0, channel 1\n",
                 "")},
      {{"SpeedZeroOnARowThatChangesNothing"},
       single_pattern_module(rows(4).row({note(49)}).row({packed({.effect = 0x0F})}).empty_rows(2)),
       summary(1, 1, 1, "the tracker plays 2 rows in 0:00.1 and stops, the player 1 row") +
           size(4, 19) + kTableHead + "      0     4   #20     19  0,6         global duty\n" +
           lists("",
                 tracker_stops_at(1, 2, 1) +
                     "pattern 0, row 1: speed 0 on a row that changes nothing ends the pattern; "
                     "rows 1 to 3 are never played\n")},
      {{"SpeedZeroOnTheLastRow"},
       single_pattern_module(rows(2).row({}).row({packed({.effect = 0x0F})})),
       summary(1, 1, 1, "the tracker plays 2 rows in 0:00.1 and stops, the player 1 row") +
           size(4, 15) + kTableHead + "      0     2   #20     15  0,6         global duty\n" +
           lists("",
                 tracker_stops_at(1, 2, 1) +
                     "pattern 0, row 1: speed 0 on a row that changes nothing ends the pattern; "
                     "row 1 is never played\n")},
      {{"SpeedZeroEndsSeveralPatterns"},
       song({rows(3).row({}).row({speed(0)}).row({}),
             rows(4).row({}).row({}).row({speed(0)}).row({})},
            {0, 1}),
       summary(2, 2, 2, "the tracker plays 2 rows in 0:00.1 and stops, the player 3 rows") +
           size(6, 36) + kTableHead + "      0     3   #20     17  0,6         global duty\n" +
           "      1     4   #20     19  0,6         global duty\n" +
           lists(
               "",
               tracker_stops_at(1, 2, 3) +
                   "order entries the tracker never plays: 1, first at order entry 1 (pattern 1); "
                   "they cost 21 bytes of music.asm\n"
                   "speed 0 on a row that changes nothing ends 2 patterns early, first at pattern "
                   "0, row 1; 4 rows are never played\n")},
      {{"SpeedZeroOnARowThatChangesSomething"},
       single_pattern_module(
           rows(2).row({}).row({packed({.note = 49, .effect = 0x0F, .param = 0})})),
       summary(1, 1, 1, "the tracker plays 2 rows in 0:00.1 and stops, the player 2 rows") +
           size(4, 17,
                "changes cost:    channel 1 2 bytes, channel 2 0, channel 3 0, channel 4 0, "
                "and row words 4, first rows 8, duty bytes 1, end words 2: 17 bytes in all\n") +
           kTableHead + "      0     2   #20     17  0,6         global duty\n" +
           lists("", tracker_stops_at(1, 2, 2) +
                         "pattern 0, row 1: speed 0 on a row that changes something\n")},
      {{"SpeedZeroOnTheFirstRow"},
       single_pattern_module(rows(2).row({Bytes{0x99, 0x31, 0x0F, 0x00}}).row({speed(6)})),
       summary(1, 1, 1, "the tracker plays 1 row in 0:00.0 and stops, the player 2 rows") +
           size(4, 15) + kTableHead + "      0     2   #20     15  0,6         global duty\n" +
           lists("",
                 tracker_stops_at(0, 1, 2) +
                     "rows the tracker never reaches (after a pattern break, a position jump or a "
                     "loop): 1 row, first at pattern 0, row 1; they cost 2 bytes of music.asm\n"
                     "pattern 0, row 0: speed 0 on a row that changes something\n")},
      {{"SpeedZeroOnManyRowsIsOneLine"},
       single_pattern_module(rows(3)
                                 .row({packed({.note = 49, .effect = 0x0F})})
                                 .row({packed({.note = 50, .effect = 0x0F})})
                                 .row({packed({.note = 51, .effect = 0x0F})})),
       summary(1, 1, 1, "the tracker plays 1 row in 0:00.0 and stops, the player 3 rows") +
           size(4, 21,
                "changes cost:    channel 1 4 bytes, channel 2 0, channel 3 0, channel 4 0, "
                "and row words 6, first rows 8, duty bytes 1, end words 2: 21 bytes in all\n") +
           kTableHead + "      0     3   #20     21  0           global duty\n" +
           lists("",
                 tracker_stops_at(0, 1, 3) +
                     "rows the tracker never reaches (after a pattern break, a position jump or a "
                     "loop): 2 rows, first at pattern 0, row 1; they cost 8 bytes of music.asm\n"
                     "speed 0 on a row that changes something: 3 rows in 1 pattern, first at "
                     "pattern 0, row 0\n")},
      {{"TempoZero"},
       [] {
         // A function called on the spot, because the tempo isn't a parameter of the helpers. The
         // note on row 0 matters: the row then changes something, so speed 0 doesn't end the
         // pattern for the player, and both sides play 2 rows. The F06 on row 1 gives the tracker
         // the 0.12 s that the loop lasts.
         Module module = single_pattern_module(rows(2).row({note(49)}).row({speed(6)}));
         // A tempo of 0 in the header isn't treated like a speed 0 effect: the expected text has
         // no stop, and the tracker goes on to row 1 and loops. It then comes back to order entry
         // 0 at speed 6, where the player starts the pattern at 0 again; that return is the 1
         // order entry in the list.
         module.tempo = 0;
         return module;
       }(),
       "song length:     1\npatterns stored: 1\npatterns used:   1\ntempo:           0\n"
       "BPM:             125 (the player has none)\ninstruments:     0 (the player has one "
       "sound)\none loop:        the tracker plays 2 rows in 0:00.1, the player 2 rows\n\n" +
           size(4, 15) + kTableHead + "      0     2   #20     15  0,6         global duty\n" +
           lists("",
                 "speeds the player resets at a pattern start: 1 order entry, first at order "
                 "entry 0 (pattern 0): the tracker plays speed 6, the player the tempo 0; set the "
                 "speed on the pattern's first row (F06 to keep the tracker's)\n"
                 "the module's tempo is 0: every pattern starts at speed 0\n"
                 "pattern 0, row 0: speed 0 on a row that changes something\n")},
      // The tempo field has 16 bits: the tracker starts at 300 ticks a row, the player at 44.
      {{"TempoAbove255"},
       [] {
         // Neither row carries a speed effect, so both sides keep the speed they start with. The
         // one order entry therefore differs at the first start and again when the song comes
         // round, which the text counts as 2 order entries.
         Module module = single_pattern_module(rows(2).row({note(49)}).row({}));
         // 300 is 256 + 44, hence the low byte 44 in the tempo line and in the speeds column. At
         // BPM 125 a tick lasts 0.02 s, so a row of 300 ticks takes 6 s and the two rows take the
         // 0:12.0 expected below. The F effects named there end at F1F, which is 31, so neither
         // speed can be set by one.
         module.tempo = 300;
         return module;
       }(),
       "song length:     1\npatterns stored: 1\npatterns used:   1\n"
       "tempo:           44 (the field's low byte; the tracker starts at speed 300)\n"
       "BPM:             125 (the player has none)\ninstruments:     0 (the player has one "
       "sound)\none loop:        the tracker plays 2 rows in 0:12.0, the player 2 rows\n\n" +
           size(4, 15) + kTableHead + "      0     2   #20     15  44          global duty\n" +
           lists("",
                 "speeds the player resets at a pattern start: 2 order entries, first at order "
                 "entry 0 (pattern 0): the tracker plays speed 300, the player the tempo 44; no "
                 "speed effect (F01 to F1F) sets either\n")},
      // The tracker breaks out of pattern 0 at row 1 into row 2 of pattern 1, whose pattern loop
      // (from row 0, twice) plays rows 2, 0-2, 0-3, then jumps to the start of pattern 1, which
      // it plays with its loop again (10 rows) before it comes back there: 2 + 8 + 10 rows. The
      // player plays 4 + 4.
      {{"SongFlowThePlayerIgnores"},
       song({rows(4).row({}).row({packed({.effect = 0x0D, .param = 0x02})}).empty_rows(2),
             rows(4)
                 .empty_rows(2)
                 .row({packed({.effect = 0x0E, .param = 0x62})})
                 .row({packed({.effect = 0x0B, .param = 1})})},
            {0, 1}),
       summary(2, 2, 2, "the tracker plays 20 rows in 0:02.4, the player 8 rows") + size(6, 38) +
           kTableHead + "      0     4   #20     19  6           global duty\n" +
           "      1     4   #20     19  6           global duty\n" +
           lists("",
                 "the tracker plays 20 rows a loop, the player 8\n"
                 "the tracker loops back to order entry 1, row 0; the player loops to the start "
                 "and replays order entry 0 every time\n"
                 "effect B (position jump): 1 entry, first at pattern 1, row 3, channel 1\n"
                 "effect D (pattern break): 1 entry, first at pattern 0, row 1, channel 1\n"
                 "effect E6 (pattern loop): 1 entry, first at pattern 1, row 2, channel 1\n"
                 "rows the tracker never reaches (after a pattern break, a position jump or a "
                 "loop): 2 rows, first at pattern 0, row 2; they cost 4 bytes of music.asm\n")},
      // The loop's row, set in pattern 0, is where pattern 1's loop ends and pattern 0 is entered
      // again: the tracker plays on from there as it did from that row the first time.
      {{"TrackerComesBackToTheMiddleOfAVisit"},
       song({rows(4).empty_rows(1).row({packed({.effect = 0x0E, .param = 0x60})}).empty_rows(2),
             rows(4).empty_rows(2).row({packed({.effect = 0x0E, .param = 0x61})}).empty_rows(1)},
            {0, 1}),
       summary(2, 2, 2, "the tracker plays 10 rows in 0:01.2, the player 8 rows") + size(6, 38) +
           kTableHead + "      0     4   #20     19  6           global duty\n" +
           "      1     4   #20     19  6           global duty\n" +
           lists("",
                 "the tracker plays 10 rows a loop, the player 8\n"
                 "the tracker loops back to order entry 0, row 1; the player loops to the start "
                 "and replays row 0 of order entry 0 every time\n"
                 "effect E6 (pattern loop): 2 entries, first at pattern 0, row 1, channel 1\n")},
      // A jump on a pattern's last row to where the song goes on anyway is no difference; played
      // from another order entry, the same jump is one.
      {{"JumpWhereTheSongGoesAnyway"},
       song({rows(1).row({}), rows(2).row({}).row({packed({.effect = 0x0B, .param = 0})})}, {0, 1}),
       summary(2, 2, 2, "the tracker plays 3 rows in 0:00.4, the player 3 rows") + size(6, 28) +
           kTableHead + "      0     1   #20     13  6           global duty\n" +
           "      1     2   #20     15  6           global duty\n" + lists("", "")},
      {{"JumpWhereTheSongGoesFromOneEntryOnly"},
       song({rows(2).row({}).row({packed({.effect = 0x0B, .param = 0})})}, {0, 0}),
       summary(2, 1, 1, "the tracker plays 2 rows in 0:00.2, the player 4 rows") + size(6, 15) +
           kTableHead + "      0     2   #20     15  6           global duty\n" +
           lists("",
                 "the tracker plays 2 rows a loop, the player 4\n"
                 "effect B (position jump): 1 entry, first at pattern 0, row 1, channel 1\n"
                 "order entries the tracker never plays: 1, first at order entry 1 (pattern 0); "
                 "they cost 2 bytes of music.asm\n")},
      // A break and then a jump on one row: the later channel's jump decides the row, 0.
      {{"BreakAndJumpOnOneRow"},
       song({rows(2)
                 .row({packed({.effect = 0x0D, .param = 0x01}),
                       packed({.effect = 0x0B, .param = 2})})
                 .row({}),
             rows(2).empty_rows(2), rows(3).empty_rows(3)},
            {0, 1, 2}),
       summary(3, 3, 3, "the tracker plays 4 rows in 0:00.5, the player 7 rows") + size(8, 47) +
           kTableHead + "      0     2   #20     15  6           global duty\n" +
           "      1     2   #20     15  6           global duty\n" +
           "      2     3   #20     17  6           global duty\n" +
           lists("",
                 "the tracker plays 4 rows a loop, the player 7\n"
                 "effect B (position jump): 1 entry, first at pattern 0, row 0, channel 2\n"
                 "effect D (pattern break): 1 entry, first at pattern 0, row 0, channel 1\n"
                 "order entries the tracker never plays: 1, first at order entry 1 (pattern 1); "
                 "they cost 17 bytes of music.asm\n"
                 "rows the tracker never reaches (after a pattern break, a position jump or a "
                 "loop): 1 row, first at pattern 0, row 1; they cost 2 bytes of music.asm\n")},
      {{"PatternDelay"},
       single_pattern_module(rows(2).row({packed({.effect = 0x0E, .param = 0xE3})}).row({})),
       summary(1, 1, 1, "the tracker plays 2 rows in 0:00.6, the player 2 rows") + size(4, 15) +
           kTableHead + "      0     2   #20     15  6           global duty\n" +
           lists("", "effect EE (pattern delay): 1 entry, first at pattern 0, row 0, channel 1\n")},
      {{"RestartPosition"},
       [] {
         // One pattern played three times, so the order entries differ in their place alone: the
         // sequence is 3 x 2 + 2 = 8 bytes while the block of 13 is stored once.
         Module module = with_orders(single_pattern_module(rows(1).row({})), {0, 0, 0});
         // The restart is an index into the order list, not a pattern number. The tracker's first
         // pass still plays all 3 rows, and coming back to entry 2 leaves entries 0 and 1 out of
         // later passes; the player has no restart and repeats them, which is the difference the
         // list names.
         module.restart = 2;
         return module;
       }(),
       summary(3, 1, 1, "the tracker plays 3 rows in 0:00.4, the player 3 rows") + size(8, 13) +
           kTableHead + "      0     1   #20     13  6           global duty\n" +
           lists("",
                 "the tracker loops back to order entry 2, row 0; the player loops to the start "
                 "and replays order entries 0 to 1 every time\n")},
      {{"UnusedPatterns"},
       song(std::vector<Pattern>(8, rows(1).row({})), {0, 3}),
       "song length:     2\npatterns stored: 8\npatterns used:   2\npatterns unused: 1-2, 4-7\n"
       "tempo:           6\nBPM:             125 (the player has none)\ninstruments:     0 (the "
       "player has one sound)\none loop:        the tracker plays 2 rows in 0:00.2, the player 2 "
       "rows\n\n" +
           size(6, 26) + kTableHead + "      0     1   #20     13  6           global duty\n" +
           "      3     1   #20     13  6           global duty\n" + lists("", "")},
      // Channel 4 changes on every row, channel 1 once: first, channel 4 would carry one value.
      {{"ChannelOrderThatSavesBytes"},
       single_pattern_module(rows(4)
                                 .row({note(1), empty_entry(), empty_entry(), note(10)})
                                 .row({empty_entry(), empty_entry(), empty_entry(), note(11)})
                                 .row({empty_entry(), empty_entry(), empty_entry(), note(10)})
                                 .row({note(2), empty_entry(), empty_entry(), note(11)})),
       summary(1, 1, 1, "the tracker plays 4 rows in 0:00.5, the player 4 rows") +
           size(4, 43,
                "changes cost:    channel 1 0 bytes, channel 2 0, channel 3 0, channel 4 24, "
                "and row words 8, first rows 8, duty bytes 1, end words 2: 43 bytes in all\n"
                "channel order 4, 1, 2, 3 (channel 4 first) would save 16 bytes (37.2% of the "
                "pattern bytes)\n") +
           kTableHead + "      0     4   #20     43  6           global duty\n" + lists("", "")},
      // As above, but channel 4's volume gives the duty, which an order that puts channel 1 (an
      // entry in full, instrument #30) after it would take instead.
      {{"CheaperOrderWouldChangeADuty"},
       single_pattern_module(rows(4)
                                 .row({unpacked(1, 0x30), empty_entry(), empty_entry(),
                                       packed({.note = 10, .volume = 0x50})})
                                 .row({empty_entry(), empty_entry(), empty_entry(), note(11)})
                                 .row({empty_entry(), empty_entry(), empty_entry(), note(10)})
                                 .row({note(2), empty_entry(), empty_entry(), note(11)})),
       summary(1, 1, 1, "the tracker plays 4 rows in 0:00.5, the player 4 rows") +
           orders_that_keep_channel_1_first("the duty of 1 pattern") + kTableHead +
           "      0     4   #50     43  6           channel 4, volume column\n" +
           lists("volume column taken as the duty: 1 pattern, first at pattern 0, row 0, channel "
                 "4 (volume 64, #50)\n"
                 "first-row duty replaced by a later channel: 1 pattern, first at pattern 0, row "
                 "0: channel 1 #30, then channel 4 #50\n",
                 "")},
      // Of the two speeds on row 1, channel 4's stands; an order that puts channel 1 after it
      // would play speed 3 there.
      {{"CheaperOrderWouldChangeASpeed"},
       single_pattern_module(rows(4)
                                 .row({note(1), empty_entry(), empty_entry(), note(10)})
                                 .row({speed(3), empty_entry(), empty_entry(),
                                       packed({.note = 11, .effect = 0x0F, .param = 5})})
                                 .row({empty_entry(), empty_entry(), empty_entry(), note(10)})
                                 .row({note(2), empty_entry(), empty_entry(), note(11)})),
       summary(1, 1, 1, "the tracker plays 4 rows in 0:00.4, the player 4 rows") +
           orders_that_keep_channel_1_first("the speed of 1 row") + kTableHead +
           "      0     4   #20     43  5,6         global duty\n" +
           lists("",
                 "speeds the player resets at a pattern start: 1 order entry, first at order "
                 "entry 0 (pattern 0): the tracker plays speed 5, the player the tempo 6; set the "
                 "speed on the pattern's first row (F05 to keep the tracker's, F06 for the "
                 "tempo)\n")},
      {{"UnstoredPatterns"},
       with_orders(single_pattern_module(rows(1).row({})), {0, 3, 3, 5}),
       summary(4, 1, 3, "the tracker plays 193 rows in 0:23.2, the player 193 rows") +
           size(10, 291) + kTableHead + "      0     1   #20     13  6           global duty\n" +
           "      3    64   #20    139  6           global duty\n" +
           "      5    64   #20    139  6           global duty\n" +
           lists("",
                 "patterns named by the order list but not stored in the module: 3, 5 (each "
                 "plays as 64 silent rows)\n")},
      {{"EmptySongAndPatternWithoutRows"},
       with_orders(single_pattern_module(rows(0)), {}),
       "song length:     0\npatterns stored: 1\npatterns used:   0\npatterns unused: 0\n"
       "tempo:           6\nBPM:             125 (the player has none)\ninstruments:     0 (the "
       "player has one sound)\none loop:        the tracker plays 64 rows in 0:07.7, the player 0 "
       "rows\n\n" +
           size(2, 0) + kTableHead +
           lists("",
                 "the tracker plays 64 rows a loop, the player 0\n"
                 "the song length is 0: the sequence is empty; the tracker plays the order "
                 "table's first entry\n")},
      {{"PatternWithoutRows"},
       single_pattern_module(rows(0)),
       summary(1, 1, 1, "the tracker plays 64 rows in 0:07.7, the player 0 rows") + size(4, 2) +
           kTableHead + "      0     0     -      2              no rows, no duty\n" +
           lists("",
                 "the tracker plays 64 rows a loop, the player 0\n"
                 "patterns with no rows (the tracker plays 64 empty rows, the player none; their "
                 "blocks have no duty line): 0\n")},
      {{"HeaderEndsAfterTheTempo"},
       with_orders(Module{}, {}),
       "song length:     0\npatterns stored: 0\npatterns used:   0\ntempo:           6\n"
       "instruments:     0 (the player has one sound)\none loop:        the tracker plays 64 rows, "
       "the player 0 rows\n\n" +
           size(2, 0) + kTableHead +
           lists("",
                 "the tracker plays 64 rows a loop, the player 0\n"
                 "the song length is 0: the sequence is empty; the tracker plays the order "
                 "table's first entry\n"),
       0x20,
       78},
      // Channel 1 sounds on into pattern 1, whose first row sets channel 2 only.
      {{"NoteHeldIntoThePlayersSilence"},
       song({rows(1).row({note(49), note(61)}), rows(1).row({empty_entry(), note(62)})}, {0, 1}),
       summary(2, 2, 2, "the tracker plays 2 rows in 0:00.2, the player 2 rows") + size(6, 26) +
           kTableHead + "      0     1   #20     13  6           global duty\n" +
           "      1     1   #20     13  6           global duty\n" +
           lists("",
                 "notes the player cuts at a pattern start: 1 order entry, first at order entry 1 "
                 "(pattern 1), channel 1, C-4: the tracker holds it on, the player starts the "
                 "pattern silent; strike the note again on the pattern's first row (or key it "
                 "off before, if silence was meant)\n")},
      {{"SpeedCarriedIntoTheTempo"},
       song({rows(1).row({speed(3)}), rows(1).row({})}, {0, 1}),
       summary(2, 2, 2, "the tracker plays 2 rows in 0:00.1, the player 2 rows") + size(6, 26) +
           kTableHead + "      0     1   #20     13  3           global duty\n" +
           "      1     1   #20     13  6           global duty\n" +
           lists("",
                 "speeds the player resets at a pattern start: 1 order entry, first at order "
                 "entry 1 (pattern 1): the tracker plays speed 3, the player the tempo 6; set the "
                 "speed on the pattern's first row (F03 to keep the tracker's, F06 for the "
                 "tempo)\n")},
      {{"NoteZeroInAnEntryInFull"},
       single_pattern_module(rows(2).row({note(49)}).row({unpacked(0)})),
       summary(1, 1, 1, "the tracker plays 2 rows in 0:00.2, the player 2 rows") +
           size(4, 17,
                "changes cost:    channel 1 2 bytes, channel 2 0, channel 3 0, channel 4 0, "
                "and row words 4, first rows 8, duty bytes 1, end words 2: 17 bytes in all\n") +
           kTableHead + "      0     2   #20     17  6           global duty\n" +
           lists("",
                 "note 0 stored on a sounding channel: 1 time, first at order entry 0, pattern 0, "
                 "row 1, channel 1: the player silences the channel, the tracker holds C-4; leave "
                 "the note field empty\n")},
      {{"ConverterFault"},
       single_pattern_module(rows(1).row({unpacked(98)})),
       "Error: Invalid note 98 in pattern 0, row 0, channel 1\n"},
  };
}

// The last argument makes the test names from the cases' own names, so a failure reads as the kind
// of finding and not as an index. GoogleTest wants such names unique within the suite and made of
// letters, digits and underscores, which a new case must keep to.
INSTANTIATE_TEST_SUITE_P(Findings, ReportTest, ::testing::ValuesIn(report_cases()),
                         name_of<ReportCase>);

#ifdef XM2T_DOC_DIR
// The key paths a JSON text holds: an object's keys after a dot, an array's items after "[]".
std::set<std::string> key_paths(std::string_view json) {
  // A set, because the objects of an array repeat their keys: two entries of "patterns" give
  // "patterns[].rows" once.
  std::set<std::string> paths;
  // One object or array that has been opened and not yet closed. `path` is the path of the
  // container itself, empty for the outermost one, and `object` says whether what it holds is
  // named by keys or counted as items.
  struct Open {
    std::string path;
    bool object;
  };
  // The stack of open containers, the innermost at the back. The walk expects well-formed JSON: it
  // follows brackets, strings and colons and checks nothing else, passing over numbers, commas,
  // true, false and null.
  std::vector<Open> open;
  std::string text;        // the last string read
  std::string value_path;  // where the next value goes
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    // Strings are read whole before anything else is looked at, since the findings in
    // "played_differently" hold colons of their own, as in "channel 1, C-4: the tracker", which
    // would otherwise be taken for keys.
    if (c == '"') {
      text.clear();
      // The inner loop moves the outer index and leaves it on the closing quote, and the outer ++i
      // then steps past it. Keys and values are read alike; which of them a string was shows only
      // when a colon follows or doesn't.
      for (++i; i < json.size() && json[i] != '"'; ++i) {
        // Steps over the backslash and takes the next character as it is, so an escaped quote
        // doesn't end the string. Other escapes aren't decoded, which matters only to a key that
        // contains one.
        if (json[i] == '\\') ++i;
        text += json[i];
      }
    } else if (c == ':') {
      // A colon outside a string follows a key, so the last string read is that key. The outermost
      // object has an empty path and gets no dot: "song" first, then "song.length" inside it.
      value_path = open.back().path.empty() ? text : open.back().path + "." + text;
      paths.insert(value_path);
    } else if (c == '{' || c == '[') {
      // An object or array inside an object takes the path of the key just read; inside an array
      // it takes the array's path with "[]". In {"tracker_path":{"steps":[{"order":0}]}} the paths
      // are "tracker_path", "tracker_path.steps" and "tracker_path.steps[].order".
      const std::string path =
          open.empty() ? "" : (open.back().object ? value_path : open.back().path + "[]");
      open.push_back({path, c == '{'});
    } else if (c == '}' || c == ']') {
      // value_path isn't set back here and needn't be: after a closing bracket, the next value in
      // an object has its own key, which sets it anew, and the next item of an array is named from
      // the stack.
      open.pop_back();
    }
  }
  return paths;
}

// The key paths the report's manual page documents: the bold words of its Keys list.
std::set<std::string> documented_key_paths() {
  // The directory comes from the build. If the page can't be opened, the loop reads no line and
  // the result is an empty set, which the test below asserts against.
  std::ifstream page(std::string(XM2T_DOC_DIR) + "/xm2tarvelin-report.1");
  std::set<std::string> paths;
  std::string line;
  // Stays set once the Keys heading has been met, so that the section headings before it don't end
  // the search.
  bool in_keys = false;
  // Whether the line before was ".TP", the macro after which man pages put the tag of a list item.
  // Bold words elsewhere in the list, such as in a description, aren't keys and are passed over
  // because of it.
  bool after_tag = false;
  while (std::getline(page, line)) {
    if (line.starts_with(".SS Keys")) in_keys = true;
    // A new section ends the list, while a further ".SS" subsection doesn't, so keys documented
    // under one that follows would be taken in too.
    if (line.starts_with(".SH") && in_keys) break;
    if (!in_keys) continue;
    // The space after the macro name keeps out macros that merely begin with the same letters, and
    // it's also where the argument text is cut off below.
    if (after_tag && (line.starts_with(".B ") || line.starts_with(".BR "))) {
      // .B key, or .BR key ", " key ...: the bold words are the first and every other after it.
      std::istringstream words(line.substr(line.find(' ') + 1));
      std::string word;
      // std::quoted takes an argument in quotes as one word, spaces included, and an argument
      // without quotes up to the next space. For .BR a ", " b it yields a, the comma with its
      // space, and b; the flag flips after each word, so a and b are kept and the separator
      // between them is dropped.
      for (bool bold = true; words >> std::quoted(word); bold = !bold) {
        if (bold) paths.insert(word);
      }
    }
    // Set anew at the end of each line within the list, so it holds for the next line and no
    // longer.
    after_tag = line == ".TP";
  }
  return paths;
}

// Every key the report's JSON holds, on every case above and on a file it cannot read, is in the
// manual page's list, and every key listed there is written by one of them.
TEST(ReportJson, KeysAreTheManualPagesKeys) {
  const std::set<std::string> documented = documented_key_paths();
  // Without this stop, a page that is missing or has lost its Keys heading would show up as one
  // failure for each key the report writes, and the loop over the documented keys would pass with
  // nothing to check.
  ASSERT_FALSE(documented.empty());
  // Gathered over all the modules and compared only after the last one, because a single song
  // doesn't write every key: "partings" has items only where the tracker and the player go
  // separate ways.
  std::set<std::string> written;
  // Starts with the file the report cannot read, which is where the keys of a fault get written.
  std::vector<Bytes> modules{xmfixture::protracker_header()};
  for (const ReportCase& c : report_cases()) {
    // The cut has to be made here as it is in ReportTest, so that a shortened header gives the
    // same JSON in both places.
    modules.push_back(c.cut_to ? cut(c.module.build(), *c.cut_to) : c.module.build());
  }
  // Each module gets a source, sink and buffer of its own, so no text is carried over and a path
  // is traced back to one JSON document. The result of run_report() isn't looked at: a fault
  // counts here for the keys it writes, not for its status.
  for (const Bytes& module : modules) {
    MemorySource source(module);
    StringSink sink;
    TextBuffer out(sink);
    run_report(source, 0x20, out, ReportForm::kJson);
    // Must come before take(): the buffer may still hold the end of the text, and without that end
    // the keys in it would be missed.
    out.flush();
    // key_paths() reads the taken string through a view but returns a set with strings of its own,
    // so the loop runs on after the temporary text is gone.
    for (const std::string& path : key_paths(sink.take())) {
      EXPECT_TRUE(documented.contains(path)) << path << " is not in the manual page";
      written.insert(path);
    }
  }
  // The other direction: a key that is documented but that no module here brings out. A new key
  // that appears only in special songs therefore needs a case in report_cases() as well as its
  // line in the manual page.
  for (const std::string& path : documented) {
    EXPECT_TRUE(written.contains(path)) << path << " is in the manual page, but no case writes it";
  }
}
#endif

// The whole JSON form of a small song whose speed the player resets and whose note it cuts, in
// pattern 1 and again where the song loops to pattern 0: every field and its place.
TEST(ReportJson, WholeText) {
  // Three rows at speed 3 last 3 x 0.06 = 0.180 s. The tracker brings speed 3 into entry 1, where
  // the player falls back to 6; on the way back, row 0 sets the speed itself, so that mark counts
  // 1. The note rings into entry 1 and also into entry 0, whose row 0 has no note, so it counts 2.
  // The blocks are 17 and 13 bytes and the sequence 6, which makes 36.
  const Module module = song({rows(2).row({speed(3)}).row({note(49)}), rows(1).row({})}, {0, 1});
  // Compared character by character, so the order of the fields, the three decimals of the seconds
  // and the line end after the last brace are all held. A change of layout fails here even when
  // the JSON means the same. The duty is a plain number, 32 for #20, and "ways" equals the number
  // of items in "played_differently".
  EXPECT_EQ(
      report_on(module.build(), 0x20, ReportForm::kJson).text,
      "{\"version\":1,\"verdict\":{\"as_the_tracker\":false,\"ways\":2},"
      "\"song\":{\"length\":2,\"patterns_stored\":2,\"patterns_used\":2,\"patterns_unused\":[],"
      "\"tempo\":6,\"bpm\":125,\"instruments\":0,\"restart\":0,\"orders\":[0,1]},"
      "\"one_loop\":{\"tracker_end\":\"loops\",\"tracker_rows\":3,\"tracker_seconds\":0.180,"
      "\"tracker_visits\":2,\"loops_to\":{\"order\":0,\"row\":0},\"stops_at\":null,"
      "\"player_rows\":3},"
      "\"tracker_path\":{\"steps\":[{\"order\":0,\"from_row\":0,\"to_row\":1},"
      "{\"order\":1,\"from_row\":0,\"to_row\":0}],\"complete\":true,\"partings\":[],"
      "\"marks\":[{\"kind\":\"note held in\",\"count\":2,\"order\":1,\"row\":0,"
      "\"channel\":1},{\"kind\":\"speed reset\",\"count\":1,\"order\":1,\"row\":0,"
      "\"channel\":0}]},"
      "\"size\":{\"bytes\":36,\"sequence\":6,\"patterns\":30,\"parts\":{\"channels\":[2,0,0,0],"
      "\"row_words\":6,\"first_rows\":16,\"duty_bytes\":2,\"end_words\":4},"
      "\"channel_order\":null,\"cheaper_channel_order\":null},"
      "\"patterns\":[{\"number\":0,\"rows\":2,\"tracker_rows\":2,\"stored\":true,\"duty\":32,"
      "\"duty_from\":null,"
      "\"bytes\":17,\"speeds\":[3],\"parts\":{\"channels\":[2,0,0,0],\"row_words\":4,"
      "\"first_row\":8,\"duty_byte\":1,\"end_word\":2}},"
      "{\"number\":1,\"rows\":1,\"tracker_rows\":1,\"stored\":true,\"duty\":32,\"duty_from\":null,"
      "\"bytes\":13,"
      "\"speeds\":[6],\"parts\":{\"channels\":[0,0,0,0],\"row_words\":2,\"first_row\":8,"
      "\"duty_byte\":1,\"end_word\":2}}],"
      "\"not_played\":[],"
      "\"played_differently\":[\"notes the player cuts at a pattern start: 2 order entries, first "
      "at order entry 1 (pattern 1), channel 1, C-4: the tracker holds it on, the player starts "
      "the pattern silent; strike the note again on the pattern's first row (or key it off "
      "before, if silence was meant)\",\"speeds the player resets at a pattern start: 1 order "
      "entry, first at order entry 1 (pattern 1): the tracker plays speed 3, the player the tempo "
      "6; set the speed on the pattern's first row (F03 to keep the tracker's, F06 for the "
      "tempo)\"]}\n");
}

// Where the tracker and the player go on to different places: a break on row 1 of entry 0 takes
// the tracker to entry 1's row 2 where the player plays row 2 of entry 0; a speed 0 stops the
// tracker on entry 1's last row, after which the player goes back to the start.
TEST(ReportJson, PartingsSayWhereEachGoesNext) {
  // After the break the tracker plays rows 2 and 3 of entry 1, while the player plays both
  // patterns from the top. The speed 0 stands on a row that changes nothing, so for the player it
  // ends the pattern there, and as this is the last entry the player goes on at order entry 0, row
  // 0.
  const Module module =
      song({rows(4).row({}).row({packed({.effect = 0x0D, .param = 0x02})}).empty_rows(2),
            rows(4).empty_rows(3).row({speed(0)})},
           {0, 1});
  const std::string json = report_on(module.build(), 0x20, ReportForm::kJson).text;
  // "after_row" is the last row the two have in common at that place, and a null "tracker" stands
  // for the stop, as there is no row it goes on to.
  const std::string expected =
      "\"partings\":[{\"order\":0,\"after_row\":1,\"tracker\":{\"order\":1,\"row\":2},"
      "\"player\":{\"order\":0,\"row\":2}},{\"order\":1,\"after_row\":3,\"tracker\":null,"
      "\"player\":{\"order\":0,\"row\":0}}]";
  // Looks for this one field instead of comparing the whole text, so the test stays true when
  // other fields change; the whole JSON is printed if the search fails.
  EXPECT_NE(json.find(expected), std::string::npos) << json;
}

// The check that holds the two forms to each other finds a figure or a line that differs.
TEST(ReportJson, DisagreementIsFound) {
  // The song of the whole-text test above, chosen because it has both things to alter: a size of
  // 36 bytes and a finding that names F03.
  const Bytes bytes =
      song({rows(2).row({speed(3)}).row({note(49)}), rows(1).row({})}, {0, 1}).build();
  const std::string text = report_on(bytes).text;
  const std::string json = report_on(bytes, 0x20, ReportForm::kJson).text;
  // The forms must agree before anything is altered. Otherwise a difference found below could be
  // one that was there from the start, and the test would prove nothing about the check.
  ASSERT_EQ(xmfixture::report_forms_disagree(text, json), "");
  // A copy, so that the alteration of the size doesn't carry over to the check of the finding's
  // line further down.
  std::string other_size = json;
  other_size.replace(other_size.find("\"bytes\":36"), 11, "\"bytes\":35");
  // For a figure the exact message is held: the key, then the text's value, then the JSON's.
  EXPECT_EQ(xmfixture::report_forms_disagree(text, other_size), "bytes: text 36, JSON 35");
  std::string other_line = json;
  // Replaces the four characters "(F03" and nothing else, so the JSON keeps its form and the same
  // number of findings, and one digit inside a finding is all that differs.
  other_line.replace(other_line.find("(F03 to keep"), 4, "(F04");
  // For a line it's enough that something is reported; how the message words it is left open.
  EXPECT_NE(xmfixture::report_forms_disagree(text, other_line), "");
}

// ReportTest works out the first line with verdict_for(), so here the line is written by hand,
// once for each wording. The prefix runs on into the song length line, which holds the verdict to
// be the first line, with no blank line after it.
TEST(ReportVerdict, OpensTheReport) {
  const std::string same = report_on(single_pattern_module(rows(1).row({})).build()).text;
  EXPECT_TRUE(same.starts_with(
      "verdict:         the player plays this song as the tracker does\nsong length:     1\n"))
      << same;
  // The two ways both arise at order entry 1, whose row is empty: the tracker holds the note on
  // and keeps speed 3, while the player starts the pattern silent and at speed 6. Coming back to
  // entry 0 adds none, since its first row strikes the note and sets the speed itself.
  const std::string otherwise =
      report_on(song({rows(1).row({note(49), speed(3)}), rows(1).row({})}, {0, 1}).build()).text;
  EXPECT_TRUE(
      otherwise.starts_with("verdict:         the player plays this song otherwise than "
                            "the tracker, in 2 ways (the last list)\nsong length:     2\n"))
      << otherwise;
}

// The report and the converter take a first row's duty from the same entry, whichever columns
// its entries carry the duty byte in: the report's table names the duty the converter writes.
TEST(ReportAndConverter, AgreeOnTheDutyOfAFirstRowThatMixesBothColumns) {
  // The cases follow one rule: the channels are gone through in order, and the last entry that
  // sets the duty stands. An entry in full sets it from its instrument, and a packed entry from
  // its volume if it has one. So an instrument of 0 in full takes the duty back to the global 20
  // after a volume of #21, and a packed entry with instrument 9 but no volume leaves channel 1's
  // 44 in place.
  const struct {
    std::string name;
    Pattern pattern;
    std::string duty;    // as music.asm writes it
    std::string source;  // as the report's table names it
  } cases[] = {
      {"VolumeAfterInstrument",
       rows(1).row({unpacked(49, 7), empty_entry(), packed({.note = 49, .volume = 0x30})}), "30",
       "channel 3, volume column"},
      {"InstrumentAfterVolume", rows(1).row({packed({.volume = 0x21}), unpacked(49, 0x35)}), "35",
       "channel 2, instrument column"},
      {"InstrumentZeroAfterVolume", rows(1).row({packed({.volume = 0x21}), unpacked(49, 0)}), "20",
       "global duty"},
      {"PackedEntryWithoutVolumeAfterInstrument",
       rows(1).row({unpacked(49, 0x44), packed({.note = 1, .instrument = 9})}), "44",
       "channel 1, instrument column"},
  };
  for (const auto& c : cases) {
    // The cases run in a single test, so the name has to be put into the failure message by hand.
    SCOPED_TRACE(c.name);
    const Bytes bytes = single_pattern_module(c.pattern).build();
    // Neither this call nor report_on() below is given a duty, so both work with their default,
    // and the case that falls back to the global duty expects 20 from both.
    const std::string asm_text = convert(bytes).asm_text;
    // Searching for the label together with the line end and the start of the next line finds the
    // place where the block begins with its duty byte, and passes over a ptn0 that stands anywhere
    // else.
    const std::size_t label = asm_text.find("ptn0\n\tdb #");
    // An ASSERT, because the position is used for arithmetic straight after, and a failed search
    // would give a meaningless one.
    ASSERT_NE(label, std::string::npos) << asm_text;
    const std::size_t duty_at = label + std::string_view("ptn0\n\tdb #").size();
    // Takes the digits up to the line end, whatever their number, so a wrong duty shows up in full
    // in the comparison that follows.
    const std::string written = asm_text.substr(duty_at, asm_text.find('\n', duty_at) - duty_at);
    EXPECT_EQ(written, c.duty);
    const ReportRun report = report_on(bytes);
    // Built from the duty the converter wrote, not from the case's own, so that the report is held
    // to music.asm itself. The padding keeps the column 6 wide with its "#": two digits get 3
    // spaces, one digit gets 4. The 13 bytes are those of a block with one row: 1 for the duty, 10
    // for the row, 2 for the end word.
    const std::string row = "      0     1" + std::string(5 - written.size(), ' ') + "#" + written +
                            "     13  6           " + c.source + "\n";
    // The head is searched for together with the row, so the row has to be the first of the table,
    // directly under its head.
    EXPECT_NE(report.text.find(kTableHead + row), std::string::npos) << report.text;
  }
}

// A key off on an instrument the module has sets its volume to 0, and a volume brings the note
// back, which the player, silent since the key off, does not play.
TEST(ReportVerdict, NamesANoteTheVolumeBringsBack) {
  // Row 0 strikes note 49 with instrument 1, row 1 has note 97, the key off, and row 2 sets the
  // volume to #20 without a note. The tracker is heard again on row 2, while the player stays
  // silent from row 1 on, which gives the 1 row in the expected line.
  Module module = single_pattern_module(Pattern{.rows = 3}
                                            .row({packed({.note = 49, .instrument = 1})})
                                            .row({packed({.note = 97})})
                                            .row({packed({.effect = 0x0C, .param = 0x20})}));
  // The count in the header and the instrument's bytes are set together, since the count says how
  // many instruments follow. The key off silences by the volume only with an instrument the module
  // has, so the default of none wouldn't lead to this finding.
  module.instrument_count = 1;
  module.instruments = xmfixture::square_wave_instrument("plain");
  const std::string text = report_on(module.build()).text;
  // The search begins and ends with a line end, so the finding must be a whole line with nothing
  // before or after it. Other findings may stand beside it, as this test doesn't hold the rest of
  // the report.
  EXPECT_NE(text.find("\nnotes the tracker's volume brings back after a key off: 1 row, first at "
                      "order entry 0 (pattern 0), row 2, channel 1: the tracker plays the note "
                      "again, the player silence; xm2tarvelin-prepare writes the note there\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace xm2t::testing
