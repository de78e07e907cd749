/*
 * Renders a nanosecond count as short text, rounding to whole microseconds before choosing the
 * unit, so 999'999'600 ns becomes 1000000 µs and prints as "1s", not "1000ms".
 */
#include "gitdriver/duration.h"

#include <cstdio>

namespace tarnel::gitdriver {

namespace {

// whole.frac with the fraction's trailing zeros, and then the point, dropped:
// (12, 345000, 6) -> "12.345".
std::string withFraction(long long whole, long long frac, int digits) {
  std::string text = std::to_string(whole);
  if (frac == 0) return text;
  char buf[24];
  // Zero-padding keeps the place value: 5 with 3 digits becomes "005", giving .005 rather than .5.
  std::snprintf(buf, sizeof buf, "%0*lld", digits, frac);
  std::string f = buf;
  while (!f.empty() && f.back() == '0') f.pop_back();
  return text + "." + f;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds elapsed) {
  const long long ns = elapsed.count();
  const long long us = ns <= 0 ? 0 : (ns + 500) / 1000;
  if (us == 0) return "0s";
  if (us < 1000) return std::to_string(us) + "µs";
  if (us < 1000000) return withFraction(us / 1000, us % 1000, 3) + "ms";
  const long long seconds = us / 1000000;
  const long long hours = seconds / 3600;
  const long long minutes = seconds / 60 % 60;
  std::string text;
  if (hours > 0) text += std::to_string(hours) + "h";
  // Once hours are shown, zero minutes are too, as in "1h0m2s".
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
  return text + withFraction(seconds % 60, us % 1000000, 6) + "s";
}

}  // namespace tarnel::gitdriver
