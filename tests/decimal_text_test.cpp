// Fractional numbers as the report writes them: the very digits printf gives, which the report's
// JSON and its text promised before they were written without printf.
#include "util/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace xm2t::testing {
namespace {

std::string printed(double value, unsigned decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals), value);
  return text;
}

TEST(FixedText, GivesPrintfsDigits) {
  // Ties that rounding must break to even on the exact value, values just off them, zeros, the
  // seconds of a long pass, and tiny ones.
  for (const double value : {0.0,
                             -0.0,
                             0.0625,
                             0.1875,
                             0.0005,
                             0.0015,
                             0.0025,
                             2.5,
                             0.05,
                             0.15,
                             0.25,
                             0.35,
                             99.95,
                             100.0,
                             1.0 / 3,
                             2.0 / 3,
                             125.0 / 7,
                             1e-300,
                             -1e-300,
                             -0.0004,
                             2.6e12 + 0.0625,
                             4503599627370495.5}) {
    for (unsigned decimals = 0; decimals <= 3; ++decimals) {
      EXPECT_EQ(fixed_text(value, decimals), printed(value, decimals)) << value;
    }
  }
  std::mt19937_64 random(15);
  std::uniform_real_distribution<double> seconds(0.0, 1e6);
  for (int k = 0; k < 20000; ++k) {
    const double value = seconds(random);
    // A pass's time: whole ticks of 2.5 / BPM seconds.
    const double ticks = std::floor(value) * 2.5 / static_cast<double>(1 + k % 1000);
    for (const double each : {value, ticks}) {
      ASSERT_EQ(fixed_text(each, 3), printed(each, 3)) << each;
      ASSERT_EQ(fixed_text(each, 1), printed(each, 1)) << each;
    }
  }
}

}  // namespace
}  // namespace xm2t::testing
