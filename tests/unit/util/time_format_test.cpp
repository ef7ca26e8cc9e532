#include "util/time_format.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvalis::time_format {
namespace {

using namespace std::chrono;

// 2025-03-01T13:02:07Z plus a number of nanoseconds.
TimePoint at(long long nanos_after = 0) {
    return TimePoint{duration_cast<TimePoint::duration>(sys_days{2025y / March / 1}.time_since_epoch() + 13h +
                                                        2min + 7s + nanoseconds{nanos_after})};
}

TEST(TimeFormat, StoreAndReportStylesShowTheFewestExactFractionDigits) {
    struct Case {
        TimePoint when;
        std::string store;
        std::string report;
    };
    const Case cases[] = {
        {at(), "2025-03-01T13:02:07Z", "2025-03-01T13:02:07+00:00"},
        {at(120'000'000), "2025-03-01T13:02:07.120Z", "2025-03-01T13:02:07.120+00:00"},
        {at(1'000'000), "2025-03-01T13:02:07.001Z", "2025-03-01T13:02:07.001+00:00"},
        {at(123'456'000), "2025-03-01T13:02:07.123456Z", "2025-03-01T13:02:07.123456+00:00"},
        {at(1'000), "2025-03-01T13:02:07.000001Z", "2025-03-01T13:02:07.000001+00:00"},
        {at(123'456'789), "2025-03-01T13:02:07.123456789Z", "2025-03-01T13:02:07.123456789+00:00"},
        {at(1), "2025-03-01T13:02:07.000000001Z", "2025-03-01T13:02:07.000000001+00:00"},
        {at(999'999'999), "2025-03-01T13:02:07.999999999Z", "2025-03-01T13:02:07.999999999+00:00"},
        {TimePoint{}, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00+00:00"},
        {TimePoint{} - nanoseconds{1}, "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999999+00:00"},
        {TimePoint{sys_days{2024y / February / 29}.time_since_epoch() + 23h + 59min + 59s},
         "2024-02-29T23:59:59Z", "2024-02-29T23:59:59+00:00"},
        {TimePoint{sys_days{2000y / January / 9}.time_since_epoch() + 5h + 4min + 3s},
         "2000-01-09T05:04:03Z", "2000-01-09T05:04:03+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store_time(c.when), c.store);
        EXPECT_EQ(report_time(c.when), c.report);
    }
}

TEST(TimeFormat, ParsesZoneAndOffsetForms) {
    struct Case {
        std::string text;
        TimePoint expected;
    };
    const Case cases[] = {
        {"2025-03-01T13:02:07Z", at()},
        {"2025-03-01T13:02:07+00:00", at()},
        {"2025-03-01T13:02:07-00:00", at()},
        {"2025-03-01t13:02:07z", at()},
        {"2025-03-01 13:02:07Z", at()},
        {"2025-03-01T15:32:07+02:30", at()},
        {"2025-03-01T08:02:07-05:00", at()},
        {"2025-03-02T00:02:07+11:00", at()},
        {"2025-03-01T13:02:07.120Z", at(120'000'000)},
        {"2025-03-01T13:02:07.1Z", at(100'000'000)},
        {"2025-03-01T13:02:07.123456+00:00", at(123'456'000)},
        {"2025-03-01T13:02:07.123456789Z", at(123'456'789)},
        {"2025-03-01T13:02:07.1234567891234Z", at(123'456'789)},
        {"1970-01-01T00:00:00Z", TimePoint{}},
        {"2024-02-29T00:00:00Z", TimePoint{sys_days{2024y / February / 29}.time_since_epoch()}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_rfc3339(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(TimeFormat, RejectsMalformedTimesWithTheReason) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "premature end of input"},
        {"2025-03-01", "premature end of input"},
        {"2025-03-01T13:02:07", "premature end of input"},
        {"2025-03-01T13:02:07.", "premature end of input"},
        {"2025-03-01T13:02:07+01", "premature end of input"},
        {"2025-03-01T13:02:07.Z", "input contains invalid characters"},
        {"2025-3-01T13:02:07Z", "input contains invalid characters"},
        {"2025/03/01T13:02:07Z", "input contains invalid characters"},
        {"2025-03-01X13:02:07Z", "input contains invalid characters"},
        {"2025-03-01T13:02:07 UTC", "input contains invalid characters"},
        {"2025-03-01T13:02:07+0100", "input contains invalid characters"},
        {"2025-03-01T13:02:07Zjunk", "trailing input"},
        {"2025-03-01T13:02:07+00:00 ", "trailing input"},
        {"2025-02-29T00:00:00Z", "input is out of range"},
        {"2025-13-01T00:00:00Z", "input is out of range"},
        {"2025-00-10T00:00:00Z", "input is out of range"},
        {"2025-04-31T00:00:00Z", "input is out of range"},
        {"2025-03-01T24:00:00Z", "input is out of range"},
        {"2025-03-01T23:60:00Z", "input is out of range"},
        {"2025-03-01T23:59:60Z", "input is out of range"},
        {"2025-03-01T13:02:07+24:00", "input is out of range"},
        {"2025-03-01T13:02:07+01:60", "input is out of range"},
        {"9999-12-31T23:59:59Z", "input is out of range"},
        {"0001-01-01T00:00:00Z", "input is out of range"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_rfc3339(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error(), c.message) << c.text;
    }
}

TEST(TimeFormat, WrittenTimesReadBackExactly) {
    for (long long nanos : {0LL, 1LL, 1'000LL, 120'000'000LL, 123'456'789LL, 999'999'999LL}) {
        TimePoint when = at(nanos);
        auto from_store = parse_rfc3339(store_time(when));
        auto from_report = parse_rfc3339(report_time(when));
        ASSERT_TRUE(from_store.ok() && from_report.ok()) << nanos;
        EXPECT_EQ(*from_store, when) << store_time(when);
        EXPECT_EQ(*from_report, when) << report_time(when);
    }
}

}  // namespace
}  // namespace orvalis::time_format
