// How long the launcher waits before retrying a metadata request: a short
// table of delays per retry, stretched when the locale points to a region
// where networks are often slow, plus up to 349 ms of random jitter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.hpp"

namespace orvalis::net::http {

// The region part of locale names such as en_IN.UTF-8, upper-cased.
inline constexpr std::array<std::string_view, 8> kSlowRegionMarkers = {"_IN", "_BD", "_PK", "_NP",
                                                                       "_LK", "_ID", "_PH", "_BR"};
inline constexpr std::uint16_t kJitterModulus = 350;

// Reads one environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_env(const char* name);

// LC_ALL when set and valid UTF-8 (even when empty), else LANG under the same
// condition, else the empty text; upper-cased.
std::string locale_text(const EnvLookup& env);

// True when the upper-cased locale text contains any slow-region marker.
bool is_slow_region(std::string_view upper_locale);

// The delay before retry `attempt` without jitter: retries 1, 2 and 3 have
// their own column, every other number (0, 4 and above) the last one.
std::uint64_t base_retry_delay_ms(bool slow_region, bool long_backoff, std::uint32_t attempt);

// The delay before retry `attempt`, from the process environment and the
// thread's random generator. Reads the environment on every call.
std::uint64_t retry_delay_ms(bool long_backoff, std::uint32_t attempt);
std::uint64_t retry_delay_ms(bool long_backoff, std::uint32_t attempt, const EnvLookup& env, Rng& rng);

}  // namespace orvalis::net::http
