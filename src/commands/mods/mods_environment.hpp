// The outside effects of the mod commands: the time the response cache
// stamps and ages its entries by, the sleeps of the repository fetch and of
// downloads, the connectivity facts and the failure report of a failed
// download. Every empty member means the real one; tests set virtual time
// and record reports instead of posting them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "commands/diagnostics/exceptions.hpp"
#include "downloading/effects.hpp"
#include "net/http/fetch_json.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace orvalis::commands::mods {

// A connectivity snapshot of a URL's host as a JSON object.
using SnapshotFn = std::function<Json(const std::string& url)>;
// Files one failure report (message, component, action, context).
using ReportFn = std::function<void(std::string_view message, std::string_view component, std::string_view action,
                                    exceptions::ExceptionContext context)>;

// The longest a preset install waits for one mod's version list, its
// retries and their pauses included: a slow repository fails the install
// naming that mod instead of holding it for minutes.
inline constexpr std::chrono::milliseconds kModVersionsDeadline{40'000};

struct Environment {
    net::http::FetchEnvironment fetch{};  // the repository fetch: its pause, retry waits and jitter
    downloading::Effects downloads{};     // mod file downloads and the wait for a busy destination
    const Clock* clock = nullptr;         // none: the system clock (cache stamps, install times)
    SnapshotFn snapshot{};                // none: commands::network::connectivity_snapshot
    ReportFn report{};                    // none: commands::exceptions::report_exception
    std::chrono::milliseconds versions_deadline = kModVersionsDeadline;

    const Clock& clock_or_default() const { return clock ? *clock : system_clock(); }
    Sleeper& sleeper_or_default() const { return fetch.sleeper ? *fetch.sleeper : real_sleeper(); }
};

// The environment the commands run with: the real one, unless a test set
// another (set_environment_for_test; nullptr goes back to the real one).
const Environment& environment();
void set_environment_for_test(const Environment* environment);

}  // namespace orvalis::commands::mods
