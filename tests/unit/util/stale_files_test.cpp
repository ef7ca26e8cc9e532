#include "util/stale_files.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace orvalis::stale_files {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

system_clock::time_point at(std::chrono::nanoseconds since_epoch) {
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(since_epoch));
}

// A file system keeps any 64-bit count of seconds; the nanosecond clock
// reaches only from 1677 to 2262. A file dated outside it is still old or
// young, never an overflow.
TEST(StaleFiles, AModificationTimeIsComparedWithoutOverflowWhereverItLies) {
    const auto now = at(1'750'000'000s + 250ms);
    struct Case {
        std::string name;
        timespec modified;
        std::strong_ordering against_now;
        bool stale;  // five minutes or more before now
    };
    const std::vector<Case> cases = {
        {"now to the nanosecond", {1'750'000'000, 250'000'000}, std::strong_ordering::equal, false},
        {"a nanosecond before", {1'750'000'000, 249'999'999}, std::strong_ordering::less, false},
        {"a nanosecond after", {1'750'000'000, 250'000'001}, std::strong_ordering::greater, false},
        {"exactly five minutes before", {1'750'000'000 - 300, 250'000'000}, std::strong_ordering::less, true},
        {"a nanosecond less than five minutes", {1'750'000'000 - 300, 250'000'001}, std::strong_ordering::less,
         false},
        {"the epoch", {0, 0}, std::strong_ordering::less, true},
        {"the year 3000", {32'503'680'000, 0}, std::strong_ordering::greater, false},
        {"the year 1600", {-11'676'096'000, 0}, std::strong_ordering::less, true},
        {"the last second a file can have", {std::numeric_limits<time_t>::max(), 999'999'999},
         std::strong_ordering::greater, false},
        {"the first", {std::numeric_limits<time_t>::min(), 0}, std::strong_ordering::less, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compare_modified(c.modified, now), c.against_now);
        struct stat info {};
        info.st_mtim = c.modified;
        EXPECT_EQ(is_stale(info, now, 5min), c.stale);
    }
    // A bound before the epoch, between two whole seconds.
    const auto before_epoch = at(-1500ms);
    EXPECT_EQ(compare_modified({-2, 500'000'000}, before_epoch), std::strong_ordering::equal);
    EXPECT_EQ(compare_modified({-2, 499'999'999}, before_epoch), std::strong_ordering::less);
    EXPECT_EQ(compare_modified({-1, 0}, before_epoch), std::strong_ordering::greater);
}

}  // namespace
}  // namespace orvalis::stale_files
