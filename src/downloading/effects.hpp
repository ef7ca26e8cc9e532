// The side effects the downloaders take from outside: time, sleeping,
// randomness for retry jitter, writing the received bytes, the final rename
// of a finished file, and the player's request to stop.
// Production code leaves every member unset and gets the real ones; tests
// pass a virtual clock whose sleeper advances it, a fixed random source and,
// where a refused rename or a full disk is the point, a rename that refuses
// or a writer that fails.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "util/cancel.hpp"
#include "util/clock.hpp"

namespace orvalis::downloading {

// Moves `from` over `to` (replacing it); answers the error, or none.
using RenameFn = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Writes all of `bytes` to the open file `fd`, the partial file at `file`;
// answers 0 or the errno that stopped it.
using WriteFn = std::function<int(int fd, std::string_view bytes, const std::filesystem::path& file)>;

inline constexpr std::string_view kCancelledText = kDownloadCancelledText;

struct Effects {
    Clock* clock = nullptr;      // none: the system clock
    Sleeper* sleeper = nullptr;  // none: really sleep
    Rng* rng = nullptr;          // none: the calling thread's generator
    WriteFn write{};             // none: write(2) until every byte is written
    RenameFn rename{};           // none: std::filesystem::rename
    // None: the download runs to its end. Cancelled: the running transfer
    // stops, a back-off wait ends, no further attempt starts.
    CancelToken* cancel = nullptr;

    Clock& clock_or_default() const { return clock ? *clock : system_clock(); }
    Sleeper& sleeper_or_default() const { return sleeper ? *sleeper : real_sleeper(); }
    Rng& rng_or_default() const { return rng ? *rng : thread_rng(); }
    int write_file(int fd, std::string_view bytes, const std::filesystem::path& file) const;
    std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) const;

    bool cancelled() const { return cancel && cancel->cancelled(); }
    // Waits `duration` (through the injected sleeper when there is one) and
    // answers whether the download was cancelled meanwhile; a real wait ends
    // as soon as it is.
    bool wait_or_cancelled(std::chrono::milliseconds duration) const;
};

}  // namespace orvalis::downloading
