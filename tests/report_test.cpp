// The song report: one small module per kind of finding, compared as whole texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "report/song_report.h"
#include "test_support.h"

namespace xm2t::testing {
namespace {

using xmfixture::Bytes;
using xmfixture::empty_entry;
using xmfixture::Module;
using xmfixture::packed;
using xmfixture::Pattern;
using xmfixture::unpacked;

// The lines every report of a fixture module starts with, up to the size line.
std::string summary(unsigned song_length, unsigned stored, unsigned used) {
  return "song length:     " + std::to_string(song_length) +
         "\npatterns stored: " + std::to_string(stored) +
         "\npatterns used:   " + std::to_string(used) +
         "\ntempo:           6\nnot used by the player: BPM 125, restart position 0 (the song "
         "always loops to its start), 0 instruments\n\n";
}

const std::string kTableHead = "pattern  rows  duty  bytes  speeds      duty from\n";

// The two lists, each "nothing" when its text is empty.
std::string lists(std::string_view not_played, std::string_view played_differently) {
  return "\nWhat the player will not play:\n" +
         std::string(not_played.empty() ? "nothing\n" : not_played) +
         "\nWhat will play differently from the tracker:\n" +
         std::string(played_differently.empty() ? "nothing\n" : played_differently);
}

struct ReportCase : NamedCase {
  Module module;
  std::string report;  // the whole text, or the converter's error line
  std::uint8_t duty = 0x20;
  std::optional<std::size_t> cut_to = std::nullopt;  // the module's bytes cut to this length
};

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, WholeText) {
  const ReportCase& c = GetParam();
  Bytes bytes = c.module.build();
  if (c.cut_to) bytes = cut(bytes, *c.cut_to);
  const ReportRun run = report_on(bytes, c.duty);
  if (c.report.starts_with("Error: ")) {
    EXPECT_EQ(run.status.line(), c.report);
    EXPECT_EQ(run.text, "");
  } else {
    EXPECT_TRUE(run.status.ok()) << run.status.line();
    EXPECT_EQ(run.text, c.report);
  }
}

Module with_orders(Module module, std::vector<std::uint8_t> orders) {
  module.orders = std::move(orders);
  return module;
}

// Sizes: the sequence of one entry is 4 bytes (its word, the end word); a block is its duty byte,
// 10 bytes for a first row, 2 for a row that changes nothing, 4 when only channel 1 changes, and
// the 2 of the end word.
std::vector<ReportCase> report_cases() {
  return {
      {{"NothingToReport"},
       single_pattern_module(rows(2).row({note(49)}).row({note(61)})),
       summary(1, 1, 1) + "music.asm assembles to 21 bytes (sequence 4, patterns 17)\n\n" +
           kTableHead + "      0     2   #20     17  6           global duty\n" + lists("", "")},
      {{"GlobalDutyFromTheOption"},
       single_pattern_module(rows(1).row({})),
       summary(1, 1, 1) + "music.asm assembles to 17 bytes (sequence 4, patterns 13)\n\n" +
           kTableHead + "      0     1   #18     13  6           global duty\n" + lists("", ""),
       0x18},
      {{"EffectsThePlayerDoesNotHave"},
       single_pattern_module(
           rows(2)
               .row({packed({.effect = 4, .param = 0x11}), packed({.param = 0x37}),
                     packed({.effect = 0x0F, .param = 0x80}), packed({.effect = 0x0F, .param = 3})})
               .row({packed({.effect = 4, .param = 0x11}), packed({.effect = 0, .param = 0}),
                     packed({.effect = 0x1A, .param = 1})})),
       summary(1, 1, 1) + "music.asm assembles to 19 bytes (sequence 4, patterns 15)\n\n" +
           kTableHead + "      0     2   #20     15  3           global duty\n" +
           lists("effect 0: 1 entry, first at pattern 0, row 0, channel 2\n"
                 "effect 4: 2 entries, first at pattern 0, row 0, channel 1\n"
                 "effect F: 1 entry, first at pattern 0, row 0, channel 3\n"
                 "effect Q: 1 entry, first at pattern 0, row 1, channel 3\n",
                 "")},
      {{"DutyAfterTheFirstRow"},
       single_pattern_module(rows(3).row({}).row({unpacked(0, 5)}).row({packed({.volume = 9})})),
       summary(1, 1, 1) + "music.asm assembles to 21 bytes (sequence 4, patterns 17)\n\n" +
           kTableHead + "      0     3   #20     17  6           global duty\n" +
           lists("duty byte after the first row: 2 entries, first at pattern 0, row 1, channel 1\n",
                 "")},
      {{"VolumeColumnBecomesTheDuty"},
       single_pattern_module(
           rows(1).row({unpacked(49, 7), empty_entry(), packed({.note = 49, .volume = 0x30})})),
       summary(1, 1, 1) + "music.asm assembles to 17 bytes (sequence 4, patterns 13)\n\n" +
           kTableHead + "      0     1   #30     13  6           channel 3, volume\n" +
           lists("volume column taken as the duty: 1 pattern, first at pattern 0, row 0, channel "
                 "3 (volume #30)\n",
                 "")},
      {{"InstrumentOfAnEntryInFullIsTheDuty"},
       single_pattern_module(rows(1).row({empty_entry(), unpacked(49, 7)})),
       summary(1, 1, 1) + "music.asm assembles to 17 bytes (sequence 4, patterns 13)\n\n" +
           kTableHead + "      0     1    #7     13  6           channel 2, instrument\n" +
           lists("", "")},
      {{"InstrumentOfAPackedEntry"},
       single_pattern_module(rows(1).row({packed({.note = 1, .instrument = 2})})),
       summary(1, 1, 1) + "music.asm assembles to 17 bytes (sequence 4, patterns 13)\n\n" +
           kTableHead + "      0     1   #20     13  6           global duty\n" +
           lists("instrument of a packed entry (the player has one sound): 1 entry, first at "
                 "pattern 0, row 0, channel 1\n",
                 "")},
      {{"SpeedZeroOnARowThatChangesNothing"},
       single_pattern_module(rows(4).row({note(49)}).row({packed({.effect = 0x0F})}).empty_rows(2)),
       summary(1, 1, 1) + "music.asm assembles to 23 bytes (sequence 4, patterns 19)\n\n" +
           kTableHead + "      0     4   #20     19  0,6         global duty\n" +
           lists("",
                 "pattern 0, row 1: speed 0 on a row that changes nothing ends the pattern; "
                 "rows 1 to 3 are never played\n")},
      {{"SpeedZeroOnTheRowBeforeTheLast"},
       single_pattern_module(rows(3).row({}).row({packed({.effect = 0x0F})}).row({})),
       summary(1, 1, 1) + "music.asm assembles to 21 bytes (sequence 4, patterns 17)\n\n" +
           kTableHead + "      0     3   #20     17  0,6         global duty\n" +
           lists("",
                 "pattern 0, row 1: speed 0 on a row that changes nothing ends the pattern; "
                 "rows 1 to 2 are never played\n")},
      {{"SpeedZeroOnTheLastRow"},
       single_pattern_module(rows(2).row({}).row({packed({.effect = 0x0F})})),
       summary(1, 1, 1) + "music.asm assembles to 19 bytes (sequence 4, patterns 15)\n\n" +
           kTableHead + "      0     2   #20     15  0,6         global duty\n" +
           lists("",
                 "pattern 0, row 1: speed 0 on a row that changes nothing ends the pattern; "
                 "row 1 is never played\n")},
      {{"SpeedZeroOnARowThatChangesSomething"},
       single_pattern_module(
           rows(2).row({}).row({packed({.note = 49, .effect = 0x0F, .param = 0})})),
       summary(1, 1, 1) + "music.asm assembles to 21 bytes (sequence 4, patterns 17)\n\n" +
           kTableHead + "      0     2   #20     17  0,6         global duty\n" +
           lists("", "pattern 0, row 1: speed 0 on a row that changes something\n")},
      {{"UnstoredPatterns"},
       with_orders(single_pattern_module(rows(1).row({})), {0, 3, 3, 5}),
       summary(4, 1, 3) + "music.asm assembles to 301 bytes (sequence 10, patterns 291)\n\n" +
           kTableHead + "      0     1   #20     13  6           global duty\n" +
           "      3    64   #20    139  6           global duty\n" +
           "      5    64   #20    139  6           global duty\n" +
           lists("",
                 "pattern 3, named by 2 order entries (first entry 1), is not stored in the "
                 "module: it plays as 64 silent rows\n"
                 "pattern 5, named by 1 order entry (first entry 3), is not stored in the "
                 "module: it plays as 64 silent rows\n")},
      {{"EmptySongAndPatternWithoutRows"},
       with_orders(single_pattern_module(rows(0)), {}),
       summary(0, 1, 0) + "music.asm assembles to 2 bytes (sequence 2, patterns 0)\n\n" +
           kTableHead + lists("", "the song length is 0: the sequence is empty\n")},
      {{"PatternWithoutRows"},
       single_pattern_module(rows(0)),
       summary(1, 1, 1) + "music.asm assembles to 6 bytes (sequence 4, patterns 2)\n\n" +
           kTableHead + "      0     0     -      2              no rows, no duty\n" +
           lists("", "pattern 0 has no rows: its block has no duty line\n")},
      {{"SpeedZeroOnTheFirstRow"},
       single_pattern_module(rows(2).row({Bytes{0x99, 0x31, 0x0F, 0x00}}).row({speed(6)})),
       summary(1, 1, 1) + "music.asm assembles to 19 bytes (sequence 4, patterns 15)\n\n" +
           kTableHead + "      0     2   #20     15  0,6         global duty\n" +
           lists("", "pattern 0, row 0: speed 0 on a row that changes something\n")},
      {{"SpeedZeroOnManyRowsIsOneLine"},
       single_pattern_module(rows(3)
                                 .row({packed({.note = 49, .effect = 0x0F})})
                                 .row({packed({.note = 50, .effect = 0x0F})})
                                 .row({packed({.note = 51, .effect = 0x0F})})),
       summary(1, 1, 1) + "music.asm assembles to 25 bytes (sequence 4, patterns 21)\n\n" +
           kTableHead + "      0     3   #20     21  0           global duty\n" +
           lists("", "pattern 0: speed 0 on 3 rows that change something, first at row 0\n")},
      {{"TempoZero"},
       [] {
         Module module = single_pattern_module(rows(2).row({note(49)}).row({speed(6)}));
         module.tempo = 0;
         return module;
       }(),
       "song length:     1\npatterns stored: 1\npatterns used:   1\ntempo:           0\n"
       "not used by the player: BPM 125, restart position 0 (the song always loops to its "
       "start), 0 instruments\n\n"
       "music.asm assembles to 19 bytes (sequence 4, patterns 15)\n\n" +
           kTableHead + "      0     2   #20     15  0,6         global duty\n" +
           lists("",
                 "the module's tempo is 0: every pattern starts at speed 0\n"
                 "pattern 0, row 0: speed 0 on a row that changes something\n")},
      {{"HeaderEndsAfterTheTempo"},
       with_orders(Module{}, {}),
       "song length:     0\npatterns stored: 0\npatterns used:   0\ntempo:           6\n"
       "not used by the player: restart position 0 (the song always loops to its start), "
       "0 instruments\n\n"
       "music.asm assembles to 2 bytes (sequence 2, patterns 0)\n\n" +
           kTableHead + lists("", "the song length is 0: the sequence is empty\n"),
       0x20,
       78},
      {{"ConverterFault"},
       single_pattern_module(rows(1).row({unpacked(98)})),
       "Error: Invalid note 98 in pattern 0, row 0, channel 1\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(Findings, ReportTest, ::testing::ValuesIn(report_cases()),
                         name_of<ReportCase>);

}  // namespace
}  // namespace xm2t::testing
