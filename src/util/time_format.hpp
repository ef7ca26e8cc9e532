// RFC 3339 times as the launcher writes and reads them, always in UTC.
//
// Two written styles exist side by side:
//  - store style, used in "accounts.json" and "profiles.json":
//    2025-03-01T13:02:07Z, 2025-03-01T13:02:07.120Z
//  - report style, used in error reports and diagnostics:
//    2025-03-01T13:02:07+00:00, 2025-03-01T13:02:07.120+00:00
// Both show the fraction of the second with 3, 6 or 9 digits, the fewest
// that show the value exactly, and leave it out when it is zero.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace orvalis::time_format {

using TimePoint = std::chrono::system_clock::time_point;

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z".
std::string store_time(TimePoint when);

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00".
std::string report_time(TimePoint when);

// Reads "YYYY-MM-DDTHH:MM:SS[.f...](Z|+HH:MM|-HH:MM)". The date and time may
// also be separated by 't' or a blank, and "Z" may be written "z". Fraction
// digits beyond nanoseconds are read and dropped. Leap seconds (":60") are
// refused. Failures: "premature end of input", "input contains invalid
// characters", "input is out of range", "trailing input".
Result<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace orvalis::time_format
