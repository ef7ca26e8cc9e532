#include "util/time_format.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace orvalis::time_format {
namespace {

using namespace std::chrono;

constexpr std::string_view kPrematureEnd = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kTrailing = "trailing input";

std::string format_utc(TimePoint when, std::string_view zone) {
    auto since_epoch = duration_cast<nanoseconds>(when.time_since_epoch());
    auto day = floor<days>(since_epoch);
    auto in_day = since_epoch - day;
    year_month_day date{sys_days{day}};
    hh_mm_ss<nanoseconds> clock_time{in_day};
    long long nanos = clock_time.subseconds().count();

    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   clock_time.hours().count(), clock_time.minutes().count(),
                                   clock_time.seconds().count());
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) {
            text += fmt::format(".{:03}", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            text += fmt::format(".{:06}", nanos / 1'000);
        } else {
            text += fmt::format(".{:09}", nanos);
        }
    }
    text += zone;
    return text;
}

// Reads the text left to right. The first failure sticks: later reads do
// nothing, so a parse reads as a plain sequence and checks once per step.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool failed() const { return !error_.empty(); }
    Failure failure() const { return fail(std::string(error_)); }
    bool at_end() const { return pos_ >= text_.size(); }
    bool next_is(std::string_view accepted) const {
        return !failed() && !at_end() && accepted.find(text_[pos_]) != std::string_view::npos;
    }

    // Exactly `count` decimal digits.
    int digits(int count) {
        int value = 0;
        for (int i = 0; i < count && !failed(); ++i) {
            if (at_end()) {
                error_ = kPrematureEnd;
            } else if (!next_is("0123456789")) {
                error_ = kInvalid;
            } else {
                value = value * 10 + (text_[pos_++] - '0');
            }
        }
        return value;
    }

    // A fraction's digits after the dot, as nanoseconds; digits beyond the
    // ninth are read and dropped.
    std::int64_t fraction_nanos() {
        std::int64_t nanos = 0;
        std::int64_t scale = 100'000'000;
        int count = 0;
        while (next_is("0123456789")) {
            nanos += (text_[pos_++] - '0') * scale;
            scale /= 10;
            ++count;
        }
        if (count == 0 && !failed()) error_ = at_end() ? kPrematureEnd : kInvalid;
        return nanos;
    }

    // One character out of `accepted`; answers which one.
    char expect(std::string_view accepted) {
        if (failed()) return '\0';
        if (at_end()) {
            error_ = kPrematureEnd;
            return '\0';
        }
        if (!next_is(accepted)) {
            error_ = kInvalid;
            return '\0';
        }
        return text_[pos_++];
    }

    void expect_end() {
        if (!failed() && !at_end()) error_ = kTrailing;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string_view error_;
};

}  // namespace

std::string store_time(TimePoint when) { return format_utc(when, "Z"); }

std::string report_time(TimePoint when) { return format_utc(when, "+00:00"); }

Result<TimePoint> parse_rfc3339(std::string_view text) {
    Reader in(text);
    int year = in.digits(4);
    in.expect("-");
    int month = in.digits(2);
    in.expect("-");
    int day = in.digits(2);
    in.expect("Tt ");
    int hour = in.digits(2);
    in.expect(":");
    int minute = in.digits(2);
    in.expect(":");
    int second = in.digits(2);
    std::int64_t nanos = 0;
    if (in.next_is(".")) {
        in.expect(".");
        nanos = in.fraction_nanos();
    }
    int offset_minutes = 0;
    char zone = in.expect("Zz+-");
    if (zone == '+' || zone == '-') {
        int offset_hours = in.digits(2);
        in.expect(":");
        int offset_mins = in.digits(2);
        if (!in.failed() && (offset_hours > 23 || offset_mins > 59)) return fail(std::string(kOutOfRange));
        offset_minutes = (offset_hours * 60 + offset_mins) * (zone == '-' ? -1 : 1);
    }
    in.expect_end();
    if (in.failed()) return in.failure();

    year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return fail(std::string(kOutOfRange));

    // Whole seconds first, in a wide type, so dates beyond the clock's
    // nanosecond range are caught before anything overflows.
    std::int64_t utc_seconds = static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86'400 +
                               hour * 3'600 + minute * 60 + second - offset_minutes * 60;
    constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
    if (utc_seconds > kMaxSeconds || utc_seconds < -kMaxSeconds) return fail(std::string(kOutOfRange));

    return TimePoint{duration_cast<TimePoint::duration>(seconds{utc_seconds} + nanoseconds{nanos})};
}

}  // namespace orvalis::time_format
