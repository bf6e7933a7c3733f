// Header checks, the pattern directory, the order list and the sequence block, run through the
// whole conversion in memory.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "example_module.h"
#include "stress_modules.h"
#include "test_support.h"

namespace xm2t::testing {
namespace {

using xmfixture::Bytes;
using xmfixture::Module;
using xmfixture::Pattern;

// One empty row; its block is empty_block(label, 1, tempo, duty).
Pattern one_row() {
  // In a built module this pattern takes 13 bytes, a header of 9 and row data of 4. Many expected
  // offsets rest on that, such as 349 for a second pattern after a first one at 336.
  return Pattern{.rows = 1}.row({});
}

Module basic_module() {
  // With its default header size of 276, counted from offset 60, the only pattern starts at 336
  // and the file ends at 349.
  return single_pattern_module(one_row());
}

// Works on its own copy, so one built module can serve many cases. An offset past the end throws
// from at() instead of growing the file.
Bytes with_byte(Bytes bytes, std::size_t offset, std::uint8_t value) {
  bytes.at(offset) = value;
  return bytes;
}

// Patches a header field after the build, so the value can contradict the layout that the rest of
// the bytes still have.
Bytes with_u32(Bytes bytes, std::size_t offset, std::uint32_t value) {
  xmfixture::put_u32(bytes, offset, value);
  return bytes;
}

// Fields not set here keep the defaults of Module. The order list may name patterns that are not
// in `patterns`, and patterns may go unnamed.
Module with_patterns(std::vector<std::uint8_t> orders, std::vector<Pattern> patterns) {
  Module module;
  module.orders = std::move(orders);
  module.patterns = std::move(patterns);
  return module;
}

// `start` is the file offset of the pattern header and is 64 bits wide.
std::string pattern_line(unsigned number, std::uint64_t start, unsigned rows) {
  return "pattern " + std::to_string(number) + " starts at " + std::to_string(start) + ", length " +
         std::to_string(rows) + " rows\n";
}

// The tempo is a signed int because the report shows the byte as signed: 0x90 appears as -112.
// Runs that stop partway through these three lines spell out their shorter report by hand.
std::string header_report(unsigned song_length, unsigned patterns, int tempo) {
  return "song length:     " + std::to_string(song_length) +
         "\nunique patterns: " + std::to_string(patterns) +
         "\nglobal tempo:    " + std::to_string(tempo) + "\n";
}

// The cases fill these fields by position, after the name in the base, so reordering them changes
// what each case means. The module is a function, so its bytes are built when the test calls it.
struct RunCase : NamedCase {
  std::function<Bytes()> module;
  std::vector<std::string> args;
  int exit_status;
  // The whole console text, banner included, compared exactly.
  std::string console;
  std::string asm_text;  // a failed run writes none
  // Where reading starts to fail as an input/output error would; nowhere when unset.
  std::optional<std::uint64_t> unreadable_from = std::nullopt;
};

class ModuleRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(ModuleRunTest, ConsoleAndAsmText) {
  const RunCase& c = GetParam();
  const Bytes bytes = c.module();
  MemoryRun run;
  // The source is made from `bytes`, which stays alive in this scope until the run is over.
  if (c.unreadable_from) {
    UnreadableTail source(bytes, *c.unreadable_from);
    run = run_in_memory(c.args, source);
  } else {
    run = convert(bytes, c.args);
  }
  EXPECT_EQ(run.console, c.console);
  EXPECT_EQ(run.exit_status, c.exit_status);
  // Holds for failed runs too: the output is created even when the module is rejected, and then
  // its text stays empty.
  EXPECT_TRUE(run.output_created);
  EXPECT_EQ(run.asm_text, c.asm_text);
}

// `error` is given without the leading "Error: ". `report` is what the run had already printed
// under -v when it failed, so it stays empty for runs without that option.
RunCase failure(std::string name, std::function<Bytes()> module, std::string error,
                std::string report = "", std::vector<std::string> args = {}) {
  return RunCase{std::move(name),
                 std::move(module),
                 std::move(args),
                 kExitFailure,
                 failure_console(error, report),
                 ""};
}

// A module whose bytes from `offset` on cannot be read.
RunCase read_failure(std::string name, std::uint64_t offset, std::string error) {
  // The module itself is complete and valid, so only the unreadable bytes can cause the failure.
  RunCase run = failure(
      std::move(name), [] { return basic_module().build(); }, std::move(error));
  run.unreadable_from = offset;
  return run;
}

// 0x20 is the duty in the blocks when no duty argument is given, and 6 is the tempo of the default
// module.
const std::string kBasicAsm = sequence_block({"0"}) + empty_block("0", 1, 6, 0x20);

std::vector<RunCase> header_cases() {
  // Each lambda captures a copy of these bytes, as it runs long after this function has returned.
  // The minor version is at offset 58, the header size at 60, the channel count at 68 and the
  // pattern count at 70. A missing version byte counts as 0, hence "1.00" for short files.
  // Otherwise the error names the first missing byte of the read: a cut at 69 gives 70, but a cut
  // at 71, in the middle of the pattern count, gives 71.
  const Bytes basic = basic_module().build();
  return {
      failure(
          "EmptyFile", [] { return Bytes{}; }, "Obsolete XM version 1.00, v1.04 required"),
      failure(
          "FileOf58Bytes", [=] { return cut(basic, 58); },
          "Obsolete XM version 1.00, v1.04 required"),
      failure(
          "FileOf59BytesWithVersion4", [=] { return cut(basic, 59); },
          "Unexpected end of music.xm at offset 68"),
      failure(
          "Version3", [=] { return with_byte(basic, 58, 3); },
          "Obsolete XM version 1.03, v1.04 required"),
      failure(
          "VersionPrintedSigned", [=] { return with_byte(basic, 58, 0x85); },
          "Obsolete XM version 1.0-123, v1.04 required"),
      failure(
          "EightChannels", [=] { return with_byte(basic, 68, 8); },
          "XM has 8 channels instead of 4"),
      failure(
          "ChannelsPrintedSigned", [=] { return with_byte(basic, 68, 0x90); },
          "XM has -112 channels instead of 4"),
      failure(
          "VersionCheckedBeforeChannels", [=] { return with_byte(with_byte(basic, 68, 8), 58, 3); },
          "Obsolete XM version 1.03, v1.04 required"),
      failure("CutBeforeChannelCount", [=] { return cut(basic, 66); },
              "Unexpected end of music.xm at offset 68", "", {"-v"}),
      failure("CutInsidePatternCount", [=] { return cut(basic, 69); },
              "Unexpected end of music.xm at offset 70", "song length:     1\n", {"-v"}),
      failure("CutBeforePatternCount", [=] { return cut(basic, 71); },
              "Unexpected end of music.xm at offset 71", "song length:     1\n", {"-v"}),
      failure("CutBeforeTempo", [=] { return cut(basic, 76); },
              "Unexpected end of music.xm at offset 76", "song length:     1\nunique patterns: 1\n",
              {"-v"}),
      failure(
          "SongLongerThanHeader",
          [] {
            Module module = basic_module();
            // The header size counts 20 bytes before the order list, so 276 leaves room for 256
            // orders and 257 is the first length that is too long.
            module.song_length = 257;
            return module.build();
          },
          "XM song length 257 does not fit in header size 276"),
      failure(
          "HeaderSizeZero", [=] { return with_u32(basic, 60, 0); },
          "XM song length 1 does not fit in header size 0"),
      failure(
          "HeaderSizeAtItsLimit", [=] { return with_u32(basic, 60, 0xFFFFFFFF); },
          "Unexpected end of music.xm at offset 4294967355"),
  };
}

// Two patterns played in order, the first with the pattern header length `length`.
Module first_header_length(std::uint32_t length) {
  Pattern first = one_row();
  // Changes only where the next pattern is found. With length 10 the second one starts at 336 + 10
  // + 4 = 350; with 5, which is read as 9, it starts at 349.
  first.header_length = length;
  return with_patterns({0, 1}, {first, Pattern{.rows = 2}});
}

// Shared by cases that differ only in layout, which must leave no trace in the assembly text.
const std::string kTwoPatternAsm =
    sequence_block({"0", "1"}) + empty_block("0", 1, 6, 0x20) + empty_block("1", 2, 6, 0x20);

std::vector<RunCase> success_cases() {
  return {
      {"BasicModule",
       [] { return basic_module().build(); },
       {},
       kExitSuccess,
       success_console(),
       kBasicAsm},
      {"VerboseReport",
       [] {
         // The orders are reversed to show that the sequence follows the order list while the
         // blocks follow the pattern numbers.
         return with_patterns({1, 0}, {one_row(), Pattern{.rows = 64}}).build();
       },
       {"-v"},
       kExitSuccess,
       success_console(header_report(2, 2, 6) + pattern_line(0, 336, 1) + pattern_line(1, 349, 64)),
       sequence_block({"1", "0"}) + empty_block("0", 1, 6, 0x20) + empty_block("1", 64, 6, 0x20)},
      {"TempoPrintedSignedUsedUnsigned",
       [] {
         Module module = basic_module();
         // One byte is read in two ways: the report prints -112, while the block gets 0x90, or
         // 144.
         module.tempo = 0x90;
         return module.build();
       },
       {"-v"},
       kExitSuccess,
       success_console(header_report(1, 1, -112) + pattern_line(0, 336, 1)),
       sequence_block({"0"}) + empty_block("0", 1, 0x90, 0x20)},
      {"NoPatternsNoOrders",
       [] { return Module{}.build(); },
       {},
       kExitSuccess,
       success_console(),
       sequence_block({})},
      // OpenMPT writes the header size as 20 + the orders, so the patterns start right after them.
      {"OpenMptHeaderSize",
       [] {
         Module module = with_patterns({0, 1}, {one_row(), Pattern{.rows = 2}});
         // 20 plus two orders. The first pattern then starts at 60 + 22 = 82 and the second at 82
         // + 13 = 95.
         module.header_size = 22;
         return module.build();
       },
       {"-v"},
       kExitSuccess,
       success_console(header_report(2, 2, 6) + pattern_line(0, 82, 1) + pattern_line(1, 95, 2)),
       kTwoPatternAsm},
      {"SongOf256Orders",
       [] { return with_patterns(std::vector<std::uint8_t>(256, 0), {one_row()}).build(); },
       {"-v"},
       kExitSuccess,
       success_console(header_report(256, 1, 6) + pattern_line(0, 336, 1)),
       sequence_block(std::vector<std::string>(256, "0")) + empty_block("0", 1, 6, 0x20)},
      {"PatternUsedTwiceGetsOneBlockUnusedNone",
       [] {
         // Pattern 0 is stored but not played: it shows up in the report and gets no block.
         return with_patterns({1, 1}, {one_row(), one_row()}).build();
       },
       {"-v"},
       kExitSuccess,
       success_console(header_report(2, 2, 6) + pattern_line(0, 336, 1) + pattern_line(1, 349, 1)),
       sequence_block({"1", "1"}) + empty_block("1", 1, 6, 0x20)},
      // FastTracker 2 leaves trailing empty patterns out; they play as 64 empty rows.
      {"UnstoredPatternsGetEmptyBlocksAfterStoredOnes",
       [] {
         // Only pattern 0 is stored. Labels are hexadecimal, and block 2 comes before block 85
         // although 85 is played first. The argument 48 is decimal and appears as duty 0x30.
         return with_patterns({0x85, 0, 2, 0x85}, {one_row()}).build();
       },
       {"48"},
       kExitSuccess,
       success_console(),
       sequence_block({"85", "0", "2", "85"}) + empty_block("0", 1, 6, 0x30) +
           empty_block("2", 64, 6, 0x30) + empty_block("85", 64, 6, 0x30)},
      {"HeaderLengthAboveNine",
       [] { return first_header_length(10).build(); },
       {"-v"},
       kExitSuccess,
       success_console(header_report(2, 2, 6) + pattern_line(0, 336, 1) + pattern_line(1, 350, 2)),
       kTwoPatternAsm},
      {"HeaderLengthBelowNineReadsAsNine",
       [] { return first_header_length(5).build(); },
       {"-v"},
       kExitSuccess,
       success_console(header_report(2, 2, 6) + pattern_line(0, 336, 1) + pattern_line(1, 349, 2)),
       kTwoPatternAsm},
  };
}

// These modules pass the header checks and fail later, in the order list or on the walk from one
// pattern header to the next. Lines already reported for earlier patterns stay on the console.
std::vector<RunCase> directory_failure_cases() {
  return {
      failure("PatternHeaderPastTheEnd",
              [] {
                Module module = basic_module();
                // Promises a second pattern whose header would start at 349, exactly where the
                // file ends.
                module.pattern_count = 2;
                return module.build();
              },
              "Unexpected end of music.xm at offset 349",
              header_report(1, 2, 6) + pattern_line(0, 336, 1), {"-v"}),
      failure(
          "PatternCountAtItsLimit",
          [] {
            Module module = basic_module();
            // The walk stops at the first header that is missing, so the offset is the same as for
            // a count of 2.
            module.pattern_count = 0xFFFF;
            return module.build();
          },
          "Unexpected end of music.xm at offset 349"),
      failure("HugePatternHeaderLengthDoesNotWrap",
              [] {
                Module module = with_patterns({0}, {one_row(), one_row()});
                Bytes bytes = module.build();
                // The next header is expected at 336 + 4294967295 + 4 = 4294967635. A 32-bit sum
                // would wrap to 339, inside the file, and the walk would go on from there.
                xmfixture::put_u32(bytes, 336, 0xFFFFFFFF);
                return bytes;
              },
              "Unexpected end of music.xm at offset 4294967635",
              header_report(1, 2, 6) + pattern_line(0, 336, 1), {"-v"}),
      failure(
          "HugePackedSizeDoesNotWrap",
          [] {
            Pattern first = one_row();
            // The next header is expected at 336 + 9 + 65535 = 65880, so the sum must be wider
            // than the 16-bit size field.
            first.packed_size = 0xFFFF;
            return with_patterns({0}, {first, one_row()}).build();
          },
          "Unexpected end of music.xm at offset 65880"),
      failure(
          "HeaderEndsInsideTheOrderList",
          [] {
            Module module = with_patterns({0, 0, 0}, {});
            // The order list starts at 80, so this cut keeps one of three orders and 81 is the
            // first missing byte.
            return cut(module.build(), 81);
          },
          "Unexpected end of music.xm at offset 81"),
      failure(
          "HeaderEndsBeforeTheFirstPattern", [] { return cut(basic_module().build(), 200); },
          "Unexpected end of music.xm at offset 336"),
  };
}

// The same test body runs under several suite prefixes, which must differ from each other.
// ValuesIn copies the cases, so passing a temporary vector is fine.
INSTANTIATE_TEST_SUITE_P(HeaderChecks, ModuleRunTest, ::testing::ValuesIn(header_cases()),
                         name_of<RunCase>);
INSTANTIATE_TEST_SUITE_P(SongsAndDirectories, ModuleRunTest, ::testing::ValuesIn(success_cases()),
                         name_of<RunCase>);
INSTANTIATE_TEST_SUITE_P(BrokenDirectories, ModuleRunTest,
                         ::testing::ValuesIn(directory_failure_cases()), name_of<RunCase>);
// A byte that is in the file but cannot be read is no end of the file; the text written before
// the fault (here the sequence block) is discarded with the rest.
INSTANTIATE_TEST_SUITE_P(ReadFailures, ModuleRunTest,
                         ::testing::Values(read_failure("InTheHeader", 68,
                                                        "Could not read music.xm at offset 68"),
                                           read_failure("InThePatternData", 346,
                                                        "Could not read music.xm at offset 345")),
                         name_of<RunCase>);

// Pattern numbers above 255 cannot be named by a byte-wide order entry, but the walk still
// passes them to reach nothing further; the report lists them.
TEST(PatternDirectory, PatternsFrom256OnAreWalkedAndReportedButNeverUsed) {
  Module module;
  module.orders = {0};
  // 257 patterns give the numbers 0 to 256, and 256 is the first that does not fit in an order
  // byte.
  for (int i = 0; i < 257; ++i) module.patterns.push_back(one_row());
  const MemoryRun run = convert(module, {"-v"});
  std::string report = header_report(1, 257, 6);
  // Each pattern takes 13 bytes, so the last header, number 256, is at 336 + 3328 = 3664.
  for (unsigned i = 0; i < 257; ++i) report += pattern_line(i, 336 + 13 * i, 1);
  EXPECT_EQ(run.console, success_console(report));
  EXPECT_EQ(run.asm_text, kBasicAsm);
}

}  // namespace
}  // namespace xm2t::testing

namespace xm2t::testing {
namespace {

// A module cut anywhere before the end of its last pattern fails with one error line and no text;
// cut in the instrument bytes, which the conversion never reads, it converts as a whole.
TEST(Truncation, EveryCutFailsCleanlyOrLosesNothingRead) {
  Module module = xmfixture::busy_module(3, 16);
  // Mixes the kinds of pattern: 0 and 2 are stored and played, 1 is stored but unused, and 5 is
  // played but not stored.
  module.orders = {0, 2, 5};
  module.instrument_count = 1;
  module.instruments = xmfixture::square_wave_instrument("square");
  const Bytes whole = module.build();
  // The patterns are numbered from 0, so the offset for number 3 is the end of the last stored
  // one.
  const std::size_t patterns_end = xmfixture::pattern_header_offset(module, 3);
  const MemoryRun complete = convert(whole);
  // Stops the test at once, because every later comparison needs this complete run.
  ASSERT_EQ(complete.exit_status, kExitSuccess);

  // Tries every length, from the empty file up to and including the uncut one.
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    const MemoryRun run = convert(cut(whole, length));
    if (length >= patterns_end) {
      EXPECT_EQ(run.exit_status, kExitSuccess);
      EXPECT_EQ(run.asm_text, complete.asm_text);
      continue;
    }
    EXPECT_EQ(run.exit_status, kExitFailure);
    EXPECT_EQ(run.asm_text, "");
    // Below 59 bytes the version byte is missing and the whole message is known. From 59 on, the
    // offset varies with the cut, so only the text before it is compared.
    const std::string expected_start =
        length < 59 ? failure_console("Obsolete XM version 1.00, v1.04 required")
                    : std::string(kBanner) + "Error: Unexpected end of music.xm at offset ";
    EXPECT_EQ(run.console.substr(0, expected_start.size()), expected_start);
    // The first newline after the banner must be the last character of the console, which proves
    // that exactly one error line was printed.
    EXPECT_EQ(run.console.find('\n', kBanner.size()), run.console.size() - 1);
  }
}

// Matches the labels in the assembly text: lower case, no prefix and no padding, so 10 gives "a"
// and 133 gives "85". The callers pass byte values, which need two digits at most.
std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// The largest pattern count and order list the header can declare: every order entry is written,
// and each of the 256 pattern numbers that an order entry can name gets one block.
TEST(Limits, LargestPatternCountAndOrderList) {
  const Module module = xmfixture::largest_counts_module();
  const MemoryRun run = convert(module);

  std::vector<std::string> labels;
  for (std::uint8_t order : module.orders) labels.push_back(hex(order));
  std::string expected = sequence_block(labels);
  // Blocks are expected in rising pattern number, once each however often the order list repeats a
  // number. Patterns above 255 add nothing here.
  for (unsigned p = 0; p < 256; ++p) expected += empty_block(hex(p), 1, 6, 0x20);
  EXPECT_EQ(run.exit_status, kExitSuccess);
  EXPECT_EQ(run.asm_text, expected);
}

}  // namespace
}  // namespace xm2t::testing
