// The side effects the downloaders take from outside: time, sleeping,
// randomness for retry jitter, and the final rename of a finished file.
// Production code leaves every member unset and gets the real ones; tests
// pass a virtual clock whose sleeper advances it, a fixed random source and,
// where a refused rename is the point, a rename that refuses.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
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

// How a transfer that went wrong is told apart, from libcurl's result code.
enum class TransferErrorKind {
    Timeout,  // connect or total time-out ran out
    Connect,  // no connection: refused, unreachable, unresolvable host, failed TLS handshake
    Request,  // the request itself could not be made or sent (bad URL, scheme, redirects, send)
    Decode,   // the body could not be decoded
    Other,
};

struct TransferError {
    TransferErrorKind kind = TransferErrorKind::Other;
    std::string message;  // libcurl's text for the failure
};

// `curl_code` is a CURLcode; `detail` the handle's error buffer (may be empty).
TransferError classify_transfer_error(int curl_code, std::string_view detail);

}  // namespace orvalis::downloading
