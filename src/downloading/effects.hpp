// The side effects the downloaders take from outside: time, sleeping,
// randomness for retry jitter, and the final rename of a finished file.
// Production code leaves every member unset and gets the real ones; tests
// pass a virtual clock whose sleeper advances it, a fixed random source and,
// where a refused rename is the point, a rename that refuses.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "util/clock.hpp"

namespace orvalis::downloading {

// Moves `from` over `to` (replacing it); answers the error, or none.
using RenameFn = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

struct Effects {
    Clock* clock = nullptr;      // none: the system clock
    Sleeper* sleeper = nullptr;  // none: really sleep
    Rng* rng = nullptr;          // none: the calling thread's generator
    RenameFn rename{};           // none: std::filesystem::rename

    Clock& clock_or_default() const { return clock ? *clock : system_clock(); }
    Sleeper& sleeper_or_default() const { return sleeper ? *sleeper : real_sleeper(); }
    Rng& rng_or_default() const { return rng ? *rng : thread_rng(); }
    std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) const;
};

}  // namespace orvalis::downloading
