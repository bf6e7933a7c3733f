#include "options.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace xm2t {
namespace {

struct OptionsCase {
  std::vector<std::string_view> args;
  bool accepted;
  bool verbose;
  unsigned duty;
};

class OptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, ReadsDutyAndVerboseSwitch) {
  const OptionsCase& c = GetParam();
  Options options;
  const Status status = parse_options(c.args, options);
  ASSERT_EQ(status.ok(), c.accepted) << status.line();
  if (!c.accepted) {
    EXPECT_EQ(status.line(), "Error: Invalid argument for global duty setting.\n");
    return;
  }
  EXPECT_EQ(options.verbose, c.verbose);
  EXPECT_EQ(options.global_duty, c.duty);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTest,
    ::testing::Values(
        OptionsCase{{}, true, false, 0x20}, OptionsCase{{"-v"}, true, true, 0x20},
        OptionsCase{{"-v", "-v"}, true, true, 0x20}, OptionsCase{{"16", "24"}, true, false, 0x18},
        OptionsCase{{"-v", "16"}, true, true, 0x10}, OptionsCase{{"16", "-v"}, true, true, 0x10},
        OptionsCase{{"16", "-v", "extra"}, true, true, 0x10},
        OptionsCase{{"-v", "16", "abc"}, true, true, 0x10},  // third argument never read
        OptionsCase{{"abc"}, false, false, 0}, OptionsCase{{"0"}, false, false, 0},
        OptionsCase{{"0x20"}, false, false, 0}, OptionsCase{{"-V"}, false, false, 0},
        OptionsCase{{"12abc"}, true, false, 0x0c}, OptionsCase{{" 7"}, true, false, 0x07},
        OptionsCase{{"\t\n\v\f\r 9"}, true, false, 0x09}, OptionsCase{{"+5"}, true, false, 0x05},
        OptionsCase{{"-5"}, true, false, 0xfb}, OptionsCase{{"020"}, true, false, 0x14},
        OptionsCase{{"256"}, true, false, 0x00}, OptionsCase{{"-1"}, true, false, 0xff},
        OptionsCase{{"300"}, true, false, 0x2c}, OptionsCase{{"2147483647"}, true, false, 0xff},
        OptionsCase{{"99999999999999999999999"}, true, false, 0xff},
        OptionsCase{{"-99999999999999999999999"}, true, false, 0x00},
        OptionsCase{{"-2147483648"}, true, false, 0x00}, OptionsCase{{"+"}, false, false, 0},
        OptionsCase{{"- 5"}, false, false, 0}, OptionsCase{{"+-5"}, false, false, 0},
        OptionsCase{{""}, false, false, 0}, OptionsCase{{"   "}, false, false, 0},
        OptionsCase{{"-v", ""}, false, true, 0}, OptionsCase{{"16", ""}, true, false, 0x10},
        OptionsCase{{"16", " "}, true, false, 0x10}, OptionsCase{{"16", "abc"}, false, false, 0},
        OptionsCase{{"", "16"}, false, false, 0}));

TEST(ReadInt32LikeStream, SaturatesAtBothEnds) {
  EXPECT_EQ(read_int32_like_stream("2147483648"), INT_MAX);
  EXPECT_EQ(read_int32_like_stream("-2147483649"), INT_MIN);
  EXPECT_EQ(read_int32_like_stream("-2147483648"), INT_MIN);
  EXPECT_EQ(read_int32_like_stream("00000000000000000000000042"), 42);
  EXPECT_EQ(read_int32_like_stream(" \t"), std::nullopt);
  EXPECT_EQ(read_int32_like_stream("x1"), 0);
}

}  // namespace
}  // namespace xm2t
