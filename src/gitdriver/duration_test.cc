/*
 * Pins FormatDuration with a table of nanosecond inputs and exact texts, chosen around the points
 * where rounding or the unit changes.
 */
#include "gitdriver/duration.h"

#include <gtest/gtest.h>

namespace tarnel::gitdriver {
namespace {

TEST(FormatDuration, UnitsAndRounding) {
  using std::chrono::nanoseconds;
  // Neighbouring inputs straddle a boundary: 499 rounds to zero but 500 to 1µs, and 999'499 stays
  // in microseconds while 999'500 carries into 1ms.
  const struct {
    long long ns;
    std::string text;
  } cases[] = {
      {0, "0s"},
      {-5, "0s"},
      {499, "0s"},
      {500, "1µs"},
      {850'000, "850µs"},
      {999'499, "999µs"},
      {999'500, "1ms"},
      {1'000'000, "1ms"},
      {12'345'000, "12.345ms"},
      {12'345'678, "12.346ms"},
      {12'300'000, "12.3ms"},
      {999'999'600, "1s"},
      {1'234'567'000, "1.234567s"},
      {1'234'567'890, "1.234568s"},
      {123'500'000'000, "2m3.5s"},
      {120'000'000'000, "2m0s"},
      {3'602'000'000'000, "1h0m2s"},
      {3'723'000'001'000, "1h2m3.000001s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(nanoseconds(c.ns)), c.text) << c.ns;
}

}  // namespace
}  // namespace tarnel::gitdriver
