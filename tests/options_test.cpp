/*
 * Runs parse_options over a table of command lines and compares the outcome, the verbose switch
 * and the global duty with what each case expects. The number reader beneath it is then checked
 * directly, at the limits of int and on text that holds no number.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "test_support.h"

namespace xm2t::testing {
namespace {

// The NamedCase base is initialised first, which is why each case opens with a braced name before
// its arguments. The argument views point at string literals, so they stay valid however often a
// case is copied.
struct OptionsCase : NamedCase {
  std::vector<std::string_view> args;
  bool accepted;
  bool verbose;
  // Expected low byte of the number read: 300 is 0x12c, which leaves 0x2c. Neither this nor
  // verbose is compared when the case is refused.
  unsigned duty;
};

class OptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, ReadsDutyAndVerboseSwitch) {
  const OptionsCase& c = GetParam();
  Options options;
  const Status status = parse_options(c.args, options);
  // Stops the case on a mismatch, since the checks below take the outcome as settled.
  ASSERT_EQ(status.ok(), c.accepted) << status.line();
  if (!c.accepted) {
    EXPECT_EQ(status.line(), "Error: Invalid argument for global duty setting.\n");
    return;
  }
  EXPECT_EQ(options.verbose, c.verbose);
  EXPECT_EQ(options.global_duty, c.duty);
}

// Zero is judged on the whole number, before it is cut to a byte: "0" is refused, while "256"
// passes and gives 0x00. Numbers out of range clamp first, so a huge one becomes 0x7fffffff and
// gives 0xff, a hugely negative one 0x80000000 and gives 0x00. A blank second argument keeps the
// first duty, but letters there are refused.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTest,
    ::testing::Values(
        OptionsCase{{"NoArguments"}, {}, true, false, 0x20},
        OptionsCase{{"VerboseAlone"}, {"-v"}, true, true, 0x20},
        OptionsCase{{"VerboseTwice"}, {"-v", "-v"}, true, true, 0x20},
        OptionsCase{{"SecondDutyWins"}, {"16", "24"}, true, false, 0x18},
        OptionsCase{{"VerboseThenDuty"}, {"-v", "16"}, true, true, 0x10},
        OptionsCase{{"DutyThenVerbose"}, {"16", "-v"}, true, true, 0x10},
        OptionsCase{{"ThirdArgumentIgnored"}, {"16", "-v", "extra"}, true, true, 0x10},
        OptionsCase{{"InvalidThirdArgumentNeverRead"}, {"-v", "16", "abc"}, true, true, 0x10},
        OptionsCase{{"Letters"}, {"abc"}, false, false, 0},
        OptionsCase{{"Zero"}, {"0"}, false, false, 0},
        OptionsCase{{"HexadecimalPrefixStopsAtX"}, {"0x20"}, false, false, 0},
        OptionsCase{{"CapitalVIsNoSwitch"}, {"-V"}, false, false, 0},
        OptionsCase{{"DigitsBeforeLetters"}, {"12abc"}, true, false, 0x0c},
        OptionsCase{{"LeadingBlank"}, {" 7"}, true, false, 0x07},
        OptionsCase{{"EveryLeadingWhiteSpace"}, {"\t\n\v\f\r 9"}, true, false, 0x09},
        OptionsCase{{"PlusSign"}, {"+5"}, true, false, 0x05},
        OptionsCase{{"NegativeTakesLowBits"}, {"-5"}, true, false, 0xfb},
        OptionsCase{{"LeadingZeroIsNoOctal"}, {"020"}, true, false, 0x14},
        OptionsCase{{"LowBitsZeroButValueNot"}, {"256"}, true, false, 0x00},
        OptionsCase{{"MinusOne"}, {"-1"}, true, false, 0xff},
        OptionsCase{{"AboveOneByte"}, {"300"}, true, false, 0x2c},
        OptionsCase{{"LargestInt32"}, {"2147483647"}, true, false, 0xff},
        OptionsCase{{"SaturatesHigh"}, {"99999999999999999999999"}, true, false, 0xff},
        OptionsCase{{"SaturatesLow"}, {"-99999999999999999999999"}, true, false, 0x00},
        OptionsCase{{"SmallestInt32"}, {"-2147483648"}, true, false, 0x00},
        OptionsCase{{"SignAlone"}, {"+"}, false, false, 0},
        OptionsCase{{"BlankAfterSign"}, {"- 5"}, false, false, 0},
        OptionsCase{{"TwoSigns"}, {"+-5"}, false, false, 0},
        OptionsCase{{"EmptyFirst"}, {""}, false, false, 0},
        OptionsCase{{"BlankFirst"}, {"   "}, false, false, 0},
        OptionsCase{{"EmptyAfterVerbose"}, {"-v", ""}, false, true, 0},
        OptionsCase{{"EmptySecondRepeatsFirst"}, {"16", ""}, true, false, 0x10},
        OptionsCase{{"BlankSecondRepeatsFirst"}, {"16", " "}, true, false, 0x10},
        OptionsCase{{"InvalidSecondAfterValidFirst"}, {"16", "abc"}, false, false, 0},
        OptionsCase{{"EmptyFirstThenDuty"}, {"", "16"}, false, false, 0}),
    name_of<OptionsCase>);

TEST(ReadInt32LikeStream, SaturatesAtBothEnds) {
  EXPECT_EQ(read_int32_like_stream("2147483648"), INT_MAX);
  EXPECT_EQ(read_int32_like_stream("-2147483649"), INT_MIN);
  EXPECT_EQ(read_int32_like_stream("-2147483648"), INT_MIN);
  // Clamping depends on the value, not on the count of digits, so leading zeros do no harm.
  EXPECT_EQ(read_int32_like_stream("00000000000000000000000042"), 42);
  // Blank text gives no value, while text that is not a number gives 0. The table above needs that
  // difference: after "16", a blank is accepted and "abc" is refused.
  EXPECT_EQ(read_int32_like_stream(" \t"), std::nullopt);
  EXPECT_EQ(read_int32_like_stream("x1"), 0);
}

}  // namespace
}  // namespace xm2t::testing
