// How the driver's verbose log writes an elapsed time.
#pragma once

#include <chrono>
#include <string>

namespace tarnel::gitdriver {

// FormatDuration rounds to the microsecond and writes below one second in
// microseconds or milliseconds ("850µs", "12.345ms"), otherwise in hours,
// minutes and seconds with up to six decimals ("1.234567s", "2m3.5s",
// "1h0m2s"), and zero as "0s". Negative durations count as zero.
std::string FormatDuration(std::chrono::nanoseconds elapsed);

}  // namespace tarnel::gitdriver
