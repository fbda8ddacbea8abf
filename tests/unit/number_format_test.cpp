/*
 * Checks the number formatters against a table of literal expected strings, then compares
 * formatQuantity with formatQty on 40,000 pseudo-random values. The table calls the formatters
 * while it is being built, so its loop only compares finished strings. The second test writes down
 * no expected text: formatQty is the reference, and a mismatch prints the value that caused it.
 */
#include "base/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "lib/items/pack_units.h"

namespace harvella {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumberFormat, FormatsTheTable) {
  struct Case {
    const char* what;
    // Owned, not a pointer or view: some rows build it from a temporary, such as the substr
    // result, which is gone once the row is initialised.
    std::string got;
    const char* expected;
  };
  const Case cases[] = {
      // fixed decimals
      {"pads", formatFixed(2.5, 2), "2.50"},
      {"no decimals", formatFixed(2.5, 0), "3"},
      {"half away from zero, as typed", formatFixed(2.455, 2), "2.46"},
      {"negative half", formatFixed(-2.455, 2), "-2.46"},
      {"1.005 as typed, not as stored", formatFixed(1.005, 2), "1.01"},
      {"binary noise", formatFixed(0.1 + 0.2, 2), "0.30"},
      {"carry into a new digit", formatFixed(999.995, 2), "1000.00"},
      {"carry from below one", formatFixed(0.996, 2), "1.00"},
      {"no negative zero", formatFixed(-0.001, 2), "0.00"},
      {"negative zero itself", formatFixed(-0.0, 1), "0.0"},
      {"a tiny value", formatFixed(5e-324, 3), "0.000"},
      {"large without an exponent", formatFixed(1e22, 1), "10000000000000000000000.0"},
      {"the largest double", formatFixed(std::numeric_limits<double>::max(), 0).substr(0, 8),
       "17976931"},
      {"infinity", formatFixed(kInf, 2), "—"},
      {"NaN", formatFixed(kNaN, 2), "—"},
      {"grouped", formatFixed(-1234567.891, 2, Grouping::Thousands), "-1,234,567.89"},
      {"grouped after a carry", formatFixed(999999.999, 2, Grouping::Thousands), "1,000,000.00"},
      // at most n decimals
      {"trailing zeros dropped", formatUpTo(2.5, 3), "2.5"},
      {"bare point dropped", formatUpTo(2.0004, 3), "2"},
      {"all places kept", formatUpTo(0.125, 3), "0.125"},
      {"rounded at the last place", formatUpTo(1.23456, 3), "1.235"},
      {"grouped, trimmed", formatUpTo(12345.5, 3, Grouping::Thousands), "12,345.5"},
      {"rounds to negative zero", formatUpTo(-0.0004, 3), "0"},
      // money
      {"an amount", formatSar(12.5), "12.50 SAR"},
      {"a grouped amount", formatSar(1234.5, Grouping::Thousands), "1,234.50 SAR"},
      {"a negative amount", formatSar(-3), "-3.00 SAR"},
      {"no amount", formatSar(kNaN), "—"},
      // quantities, as formatQty shows them
      {"whole within 1e-9", formatQuantity(2.0000000001), "2"},
      {"two places", formatQuantity(2.456), "2.46"},
      {"trailing zero dropped", formatQuantity(1.5), "1.5"},
      {"negative", formatQuantity(-2.456), "-2.46"},
      {"rounds to zero", formatQuantity(-0.004), "0"},
      {"huge", formatQuantity(1e22), "10000000000000000000000"},
      {"not a number", formatQuantity(kNaN), "0"},
      {"infinite", formatQuantity(-kInf), "0"},
      // grouping a text
      {"short", withThousands("999"), "999"},
      {"signed", withThousands("+1234"), "+1,234"},
      {"keeps the tail", withThousands("1234567.891 SAR"), "1,234,567.891 SAR"},
      {"not a number", withThousands("abc"), "abc"},
      {"empty", withThousands(""), ""},
  };
  // EXPECT keeps going after a bad row, so one run lists every wrong format by its name.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// The quantities the screens already show come from formatQty; the two must
// not drift apart while both exist.
TEST(NumberFormat, QuantitiesMatchTheScreensHelper) {
  // The fixed seed repeats the same draws on each run, so a failure can be reproduced.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    // An integer from -1000000 to 1000000 times a power of two from 2^-30 to 2^9: sizes run from
    // about 9.3e-10 up to 512,000,000. The remainder is cast to signed before the subtraction;
    // unsigned, 5 - 1000000 would wrap to a huge number.
    const double v =
        std::ldexp(static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000),
                   static_cast<int>(rng() % 40) - 30);
    ASSERT_EQ(formatQuantity(v), formatQty(v)) << v;
    // Thousandths from -100 to 100, such as 2.455, put many values exactly on a typed half, where
    // rounding to two places has to choose.
    const double typed = static_cast<double>(static_cast<int64_t>(rng() % 200001) - 100000) / 1000;
    ASSERT_EQ(formatQuantity(typed), formatQty(typed)) << typed;
  }
}

}  // namespace
}  // namespace harvella
