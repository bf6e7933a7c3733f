// Row decoding and pattern blocks: what each kind of entry does to the rows written.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "module/row_decoder.h"
#include "test_support.h"

namespace xm2t::testing {
namespace {

using xmfixture::Bytes;
using xmfixture::empty_entry;
using xmfixture::packed;
using xmfixture::Pattern;
using xmfixture::unpacked;

struct BlockCase : NamedCase {
  Pattern pattern;
  std::string block;  // the whole block of pattern 0, label to end word
  std::vector<std::string> args = {};
};

class PatternBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(PatternBlockTest, WritesBlock) {
  const BlockCase& c = GetParam();
  const MemoryRun run = convert(single_pattern_module(c.pattern), c.args);
  EXPECT_EQ(run.console, success_console());
  EXPECT_EQ(run.exit_status, kExitSuccess);
  EXPECT_EQ(run.asm_text, sequence_block({"0"}) + c.block);
}

std::string block(std::string_view lines) {
  return "ptn0\n" + std::string(lines) + "\tdw #0000\n\n";
}

std::vector<BlockCase> note_cases() {
  return {
      {"ThreeRowExample", three_row_pattern(),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#c00\n\tdw #600\n\tdw #604,#1800,#c00\n")},
      {"KeyOffSilences", rows(2).row({note(49)}).row({note(97)}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#c00\n\tdw #680,#0\n")},
      {"UnpackedNoteZeroSilences", rows(2).row({note(96)}).row({unpacked(0)}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#b539\n\tdw #680,#0\n")},
      {"PackedNoteZeroSilences", rows(2).row({note(57)}).row({note(0)}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#130d\n\tdw #680,#0\n")},
      {"InstrumentOnlyEntryChangesNothing", rows(2).row({note(1)}).row({packed({.instrument = 3})}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#c0\n\tdw #600\n")},
      {"NoteHeldUntilChanged", rows(3).row({empty_entry(), note(49)}).row({}).row({}),
       block("\tdb #20\n\tdw #640,#0,#0,#c00,#0\n\tdw #600\n\tdw #600\n")},
      {"HighestChangedChannelDecidesFlags",
       rows(6)
           .row({})
           .row({note(1)})
           .row({empty_entry(), note(2)})
           .row({empty_entry(), empty_entry(), note(3)})
           .row({empty_entry(), empty_entry(), empty_entry(), note(4)})
           .row({note(5), empty_entry(), note(6)}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#0\n\tdw #680,#c0\n\tdw #604,#cb,#c0\n"
             "\tdw #601,#d8,#cb,#c0\n\tdw #640,#e4,#d8,#cb,#c0\n\tdw #601,#100,#cb,#f2\n")},
      {"SameNoteAgainIsNoChange", rows(2).row({note(49)}).row({note(49)}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#c00\n\tdw #600\n")},
      {"NoRows", rows(0), block("")},
      {"OneRow", rows(1).row({empty_entry(), empty_entry(), empty_entry(), note(13)}),
       block("\tdb #20\n\tdw #640,#180,#0,#0,#0\n")},
  };
}

std::vector<BlockCase> duty_cases() {
  return {
      {"PackedVolumeAfterUnpackedInstrument",
       rows(1).row({unpacked(0, 0x30), empty_entry(), packed({.volume = 0x25})}),
       block("\tdb #25\n\tdw #640,#0,#0,#0,#0\n")},
      {"UnpackedInstrumentAfterPackedVolume",
       rows(1).row({packed({.volume = 0x25}), empty_entry(), unpacked(0, 0x30)}),
       block("\tdb #30\n\tdw #640,#0,#0,#0,#0\n")},
      {"PackedInstrumentIsNoDuty",
       rows(1).row({packed({.note = 49, .instrument = 0x30})}),
       block("\tdb #7\n\tdw #640,#0,#0,#0,#c00\n"),
       {"7"}},
      {"CapturedZeroMeansGlobalDuty",
       rows(1).row({unpacked(0, 5), empty_entry(), empty_entry(), unpacked(0, 0)}),
       block("\tdb #7\n\tdw #640,#0,#0,#0,#0\n"),
       {"7"}},
      {"CaptureAfterTheFirstRowComesTooLate", rows(2).row({}).row({packed({.volume = 0x33})}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#0\n\tdw #600\n")},
  };
}

std::vector<BlockCase> speed_cases() {
  return {
      {"SpeedParamZeroSetsSpeedZero", rows(2).row({speed(0x00)}).row({}),
       block("\tdb #20\n\tdw #040,#0,#0,#0,#0\n\tdw #000\n")},
      {"SpeedParam1FSetsSpeed", rows(1).row({speed(0x1F)}),
       block("\tdb #20\n\tdw #1f40,#0,#0,#0,#0\n")},
      {"SpeedParam20IsIgnored", rows(1).row({speed(0x20)}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#0\n")},
      {"SpeedParamFFIsIgnored", rows(1).row({speed(0xFF)}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#0\n")},
      {"UnpackedSpeedEffect", rows(1).row({unpacked(0, 0, 0, 0x0F, 0x03)}),
       block("\tdb #20\n\tdw #340,#0,#0,#0,#0\n")},
      {"OtherEffectIsIgnored", rows(1).row({packed({.effect = 0x0E, .param = 0x03})}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#0\n")},
      {"ParamWithoutEffectTypeIsIgnored", rows(1).row({packed({.param = 0x03})}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#0\n")},
      {"EffectTypeWithoutParamSetsSpeedZero", rows(1).row({Bytes{0x88, 0x0F}, note(49)}),
       block("\tdb #20\n\tdw #040,#0,#0,#c00,#0\n")},
      {"HigherChannelSpeedWins", rows(1).row({speed(3), empty_entry(), speed(5)}),
       block("\tdb #20\n\tdw #540,#0,#0,#0,#0\n")},
      {"SpeedOnlyChangeHasNoFlags", rows(3).row({}).row({speed(3)}).row({}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#0\n\tdw #300\n\tdw #300\n")},
  };
}

// Packed data bounds: entries come only from the pattern's own packed bytes.
std::vector<BlockCase> data_bound_cases() {
  return {
      {"EmptyPatternStoredWithoutData", rows(64), empty_block("0", 64, 6, 0x20)},
      {"RowsAfterTheDataKeepTheirValues", rows(3).row({note(49)}),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#c00\n\tdw #600\n\tdw #600\n")},
      {"DataEndingInsideARowEmptiesTheRest",
       [] {
         Pattern p = rows(2).row({note(49)});
         p.data.push_back(0x80);  // row 2 holds channel 1 only
         return p;
       }(),
       block("\tdb #20\n\tdw #640,#0,#0,#0,#c00\n\tdw #600\n")},
  };
}

INSTANTIATE_TEST_SUITE_P(Notes, PatternBlockTest, ::testing::ValuesIn(note_cases()),
                         name_of<BlockCase>);
INSTANTIATE_TEST_SUITE_P(Duty, PatternBlockTest, ::testing::ValuesIn(duty_cases()),
                         name_of<BlockCase>);
INSTANTIATE_TEST_SUITE_P(Speed, PatternBlockTest, ::testing::ValuesIn(speed_cases()),
                         name_of<BlockCase>);
INSTANTIATE_TEST_SUITE_P(DataBounds, PatternBlockTest, ::testing::ValuesIn(data_bound_cases()),
                         name_of<BlockCase>);

struct FaultCase : NamedCase {
  Pattern pattern;
  std::string error;
};

class PatternFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PatternFaultTest, FailsWithoutAsmText) {
  const FaultCase& c = GetParam();
  const MemoryRun run = convert(single_pattern_module(c.pattern));
  EXPECT_EQ(run.console, failure_console(c.error));
  EXPECT_EQ(run.exit_status, kExitFailure);
  EXPECT_EQ(run.asm_text, "");
}

Pattern with_data(Pattern pattern, Bytes extra, std::optional<std::uint16_t> declared = {}) {
  pattern.data.insert(pattern.data.end(), extra.begin(), extra.end());
  pattern.packed_size = declared;
  return pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PatternFaultTest,
    ::testing::Values(
        FaultCase{"PackedEntryCutByEndOfData", with_data(rows(2).row({note(49)}), {0x81}),
                  "Pattern 0 data is corrupt"},
        FaultCase{"UnpackedEntryCutByEndOfData", with_data(rows(2).row({}), {49, 1}),
                  "Pattern 0 data is corrupt"},
        // Five bytes of an entry that has six: too short for reading the fields unchecked.
        FaultCase{"FullPackedEntryCutByItsLastByte", with_data(rows(1), {0x9F, 49, 1, 0x40, 0x0F}),
                  "Pattern 0 data is corrupt"},
        // The missing note byte lies inside the declared data but past the end of the file.
        FaultCase{"DataPastTheEndOfTheFile", with_data(rows(2).row({note(49)}), {0x81}, 10),
                  "Unexpected end of music.xm at offset 351"},
        FaultCase{"InvalidNoteInUnpackedEntry", rows(2).row({}).row({empty_entry(), unpacked(98)}),
                  "Invalid note 98 in pattern 0, row 1, channel 2"},
        FaultCase{"InvalidNoteInPackedEntry",
                  rows(1).row({empty_entry(), empty_entry(), empty_entry(), note(255)}),
                  "Invalid note 255 in pattern 0, row 0, channel 4"},
        // The note byte shows the fault before the rest of the entry is missed.
        FaultCase{"InvalidNoteReportedBeforeCutEntry", with_data(rows(1), {127, 1}),
                  "Invalid note 127 in pattern 0, row 0, channel 1"}),
    name_of<FaultCase>);

TEST(PatternBlocks, EveryPatternStartsFromSilenceAndTheGlobalTempo) {
  xmfixture::Module module;
  module.tempo = 4;
  module.orders = {0, 1};
  module.patterns = {rows(1).row({note(49), empty_entry(), speed(2), packed({.volume = 0x11})}),
                     rows(1).row({})};
  const MemoryRun run = convert(module);
  EXPECT_EQ(run.asm_text, sequence_block({"0", "1"}) +
                              "ptn0\n\tdb #11\n\tdw #240,#0,#0,#0,#c00\n\tdw #0000\n\n" +
                              empty_block("1", 1, 4, 0x20));
}

TEST(PatternBlocks, FaultNamesThePatternItIsIn) {
  xmfixture::Module module;
  module.orders = {1, 0};
  module.patterns = {rows(1).row({}), with_data(rows(2).row({}), {0x83, 49})};
  const MemoryRun run = convert(module);
  EXPECT_EQ(run.console, failure_console("Pattern 1 data is corrupt"));
  EXPECT_EQ(run.asm_text, "");
}

// The row count is a whole word: all 256 rows of a full-length pattern are written.
TEST(PatternBlocks, PatternOf256RowsIsConvertedWhole) {
  Pattern pattern = rows(256).empty_rows(255).row({note(49)});
  const MemoryRun run = convert(single_pattern_module(pattern), {"-v"});
  EXPECT_NE(run.console.find("pattern 0 starts at 336, length 256 rows\n"), std::string::npos);
  std::string expected = "ptn0\n\tdb #20\n\tdw #640,#0,#0,#0,#0\n";
  for (int row = 1; row < 255; ++row) expected += "\tdw #600\n";
  expected += "\tdw #680,#c00\n\tdw #0000\n\n";
  EXPECT_EQ(run.asm_text, sequence_block({"0"}) + expected);
}

// What a row decoder makes of a first row whose channel 1 entry starts the data.
struct DecodedEntry {
  bool decoded = false;
  RowState state;
  std::string fault;
  // Channel 1's fields, as the decoder tells them: whether it is packed, which fields it carries,
  // their values, and the column that gives the duty.
  struct Fields {
    bool packed = false;
    std::uint8_t present = 0;
    std::array<std::uint8_t, EntryFields::kFieldCount> values{};
    std::optional<EntryFields::Field> duty_column;
  };
  std::optional<Fields> fields;
  std::uint8_t duty = 0;
  DutySource duty_source;
};

class FirstEntryFields final : public EntryWatcher {
 public:
  explicit FirstEntryFields(std::uint32_t row) : row_(row) {}
  void entry(std::uint32_t row, unsigned channel, const EntryFields& told) override {
    if (row != row_ || channel != 1) return;
    fields.emplace();
    fields->packed = told.packed();
    fields->present = told.present();
    for (unsigned field = 0; field < EntryFields::kFieldCount; ++field) {
      fields->values[field] = told.value(static_cast<EntryFields::Field>(field));
    }
    fields->duty_column = told.duty_column;
  }
  std::optional<DecodedEntry::Fields> fields;

 private:
  std::uint32_t row_;
};

// Decodes rows 0 to `row` of `data`, whose row `row` starts with the entry wanted: the state after
// it, and what the decoder says of that entry.
DecodedEntry decode_entry_of_row(const Bytes& data, std::uint32_t row) {
  const PatternLocation location{0, 0, static_cast<std::uint16_t>(row + 1),
                                 static_cast<std::uint16_t>(data.size())};
  RowDecoder decoder(0, location, data);
  FirstEntryFields watcher(row);
  decoder.watch(&watcher);
  DecodedEntry decoded;
  decoded.state = RowDecoder::initial_state(6);
  for (std::uint32_t r = 0; r <= row; ++r) decoded.decoded = decoder.decode_row(r, decoded.state);
  decoded.fault = decoder.fault().line();
  decoded.fields = watcher.fields;
  decoded.duty = decoder.pattern_duty();
  decoded.duty_source = decoder.duty_source();
  return decoded;
}

// The same, read by read_row(), which gives every entry's fields, without their duty column or a
// state.
DecodedEntry read_entry_of_row(const Bytes& data, std::uint32_t row) {
  const PatternLocation location{0, 0, static_cast<std::uint16_t>(row + 1),
                                 static_cast<std::uint16_t>(data.size())};
  RowDecoder decoder(0, location, data);
  DecodedEntry decoded;
  RowDecoder::RowFields fields;
  for (std::uint32_t r = 0; r <= row; ++r) decoded.decoded = decoder.read_row(r, fields);
  decoded.fault = decoder.fault().line();
  if (decoded.decoded) {
    const EntryFields& given = fields[0];
    decoded.fields.emplace();
    decoded.fields->packed = given.packed();
    decoded.fields->present = given.present();
    for (unsigned field = 0; field < EntryFields::kFieldCount; ++field) {
      decoded.fields->values[field] = given.value(static_cast<EntryFields::Field>(field));
    }
  }
  decoded.duty = decoder.pattern_duty();
  decoded.duty_source = decoder.duty_source();
  return decoded;
}

// Every first byte an entry can have, its fields filled from a fixed run of bytes: read with room
// to spare (no byte checked) and as the last entry of the data (every byte checked), it gives the
// same row, fields, duty and fault, decoded with its state or read alone.
class EntryReadersTest : public ::testing::TestWithParam<int> {};

TEST_P(EntryReadersTest, FastAndCarefulReadersAgree) {
  const auto first = static_cast<std::uint8_t>(GetParam());
  std::size_t length = 5;
  if (first & 0x80) {
    length = 1;
    for (unsigned bit = 1; bit < 0x20; bit <<= 1) length += (first & bit) != 0;
  }
  Bytes alone = {first, 0x31, 0x05, 0x20, 0x0F, 0x03};
  alone.resize(length);
  // The fields as the format lays them out: in full, the five bytes from the first; packed, the
  // bytes after the mask, one for each bit set, in field order.
  std::array<std::optional<std::uint8_t>, 5> expected;
  std::size_t next = 1;
  for (std::size_t field = 0; field < expected.size(); ++field) {
    if (!(first & 0x80)) expected[field] = field == 0 ? first : alone[field];
    if ((first & 0x80) && (first & (1u << field))) expected[field] = alone[next++];
  }
  const bool besides_note = expected[1] || expected[2] || expected[3] || expected[4];
  // A note byte above key off is a fault on both roads; any other entry decodes.
  const bool invalid_note = (first & 0x80) ? false : first > 97;
  // The fields given are those the format lays out.
  const auto expect_laid_out = [&](const DecodedEntry::Fields& fields) {
    EXPECT_EQ(fields.packed, (first & 0x80) != 0);
    for (unsigned field = 0; field < expected.size(); ++field) {
      const bool present = ((unsigned{fields.present} >> field) & 1u) != 0;
      EXPECT_EQ(present, expected[field].has_value()) << "field " << field;
      EXPECT_EQ(fields.values[field], expected[field].value_or(0)) << "field " << field;
    }
  };

  for (const std::uint32_t row : {0u, 1u}) {
    SCOPED_TRACE("row " + std::to_string(row));
    // Row 0 of four empty entries before an entry of row 1.
    Bytes data = row == 0 ? Bytes{} : Bytes{0x80, 0x80, 0x80, 0x80};
    data.insert(data.end(), alone.begin(), alone.end());
    Bytes with_room = data;
    with_room.insert(with_room.end(), 32, 0x80);  // empty entries for the other channels and more
    const DecodedEntry careful = decode_entry_of_row(data, row);
    const DecodedEntry fast = decode_entry_of_row(with_room, row);
    EXPECT_EQ(fast.decoded, careful.decoded);
    EXPECT_EQ(fast.state, careful.state);
    EXPECT_EQ(fast.fault, careful.fault);
    EXPECT_EQ(fast.duty, careful.duty);
    EXPECT_EQ(fast.duty_source, careful.duty_source);
    ASSERT_EQ(fast.fields.has_value(), careful.fields.has_value());
    if (fast.fields) {
      EXPECT_EQ(fast.fields->packed, careful.fields->packed);
      EXPECT_EQ(fast.fields->present, careful.fields->present);
      EXPECT_EQ(fast.fields->values, careful.fields->values);
      EXPECT_EQ(fast.fields->duty_column, careful.fields->duty_column);
    }
    EXPECT_EQ(careful.decoded, !invalid_note) << careful.fault;
    for (const Bytes* read_from : {&data, &with_room}) {
      const DecodedEntry read = read_entry_of_row(*read_from, row);
      EXPECT_EQ(read.decoded, careful.decoded);
      EXPECT_EQ(read.fault, careful.fault);
      EXPECT_EQ(read.duty, careful.duty);
      EXPECT_EQ(read.duty_source, careful.duty_source);
      // Every entry's fields, whatever it carries.
      ASSERT_EQ(read.fields.has_value(), !invalid_note);
      if (read.fields) expect_laid_out(*read.fields);
    }
    if (invalid_note) continue;
    // The watcher hears of every entry of a first row, and of a later one that carries more than
    // its note.
    ASSERT_EQ(careful.fields.has_value(), row == 0 || besides_note);
    if (!careful.fields) continue;
    expect_laid_out(*careful.fields);
    // A first row's duty byte: the instrument of an entry in full, the volume of a packed one;
    // a later row's entries give none.
    const auto duty_column = (first & 0x80) ? EntryFields::kVolume : EntryFields::kInstrument;
    const bool gives_duty = row == 0 && expected[duty_column].has_value();
    EXPECT_EQ(careful.fields->duty_column, gives_duty ? std::optional(duty_column) : std::nullopt);
    EXPECT_EQ(careful.duty, gives_duty ? *expected[duty_column] : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFirstBytes, EntryReadersTest, ::testing::Range(0, 256));

}  // namespace
}  // namespace xm2t::testing
