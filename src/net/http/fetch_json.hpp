// The shared JSON GET with retries, with which the launcher reads public
// metadata (the version manifest and version descriptions, Fabric's metadata,
// mod repository data).
//
// Up to `max_retries` + 1 attempts. Time-outs, connection failures, other
// send errors, 429 answers (after their "retry-after" wait), other non-2xx
// statuses and unreadable bodies are retried after `retry_delay_ms`; an HTML
// answer (when `check_html` is set), a body larger than kMaxJsonAnswerSize
// ("{label}: Response too large: response body exceeds {} bytes") or holding
// more than kMaxJsonValues values ("{label}: Response too large: response
// body holds more than {} values") and a body that does not parse end the
// fetch at once. Every message starts with `label`, except the network-filter
// text. Log lines go to the target "orvalis_lib::net::http".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/http/client.hpp"
#include "net/http/retry_delay.hpp"
#include "util/cancel.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::net::http {

inline constexpr std::string_view kFetchLogTarget = "orvalis_lib::net::http";
// The wait after a 429 without a usable "retry-after", and the longest one.
inline constexpr std::uint64_t kDefaultRetryAfterSeconds = 5;
inline constexpr std::uint64_t kMaxRetryAfterSeconds = 60;
// The largest API or metadata answer the launcher reads. The real ones (the
// version manifest, version descriptions, asset indexes, loader lists, mod
// repository answers) stay below one megabyte; a larger one is refused at
// once, before it fills memory or a cache.
inline constexpr std::uint64_t kMaxJsonAnswerSize = 8ull * 1024 * 1024;

// A GET of an API or metadata answer: a body past kMaxJsonAnswerSize bytes,
// or holding more values than util/json_parse's kMaxJsonValues, fails the
// request with ErrorKind::TooLarge; such a body is never parsed.
Request json_answer_request(std::string url);

// Called with (retry number, max_retries) before each retry's wait.
using OnRetry = std::function<void(std::uint32_t attempt, std::uint32_t max_retries)>;

// Where the fetch waits and what its retry delays read. Empty members mean
// the real ones: real_sleeper(), thread_rng() and the process environment.
struct FetchEnvironment {
    Sleeper* sleeper = nullptr;
    Rng* rng = nullptr;
    EnvLookup env;
    // None: the fetch runs to its end. Cancelled: the request or wait it is
    // in ends and the fetch fails with "Download cancelled".
    CancelToken* cancel = nullptr;
    // None: each attempt is bounded by the client's time-out alone. Else the
    // whole fetch, attempts and waits together, ends this long after it
    // began, reckoned on `clock` (none: the system clock), and fails with
    // "{label}: no answer within {} s" (whole seconds) instead of starting a
    // wait or an attempt it has no time left for.
    std::optional<std::chrono::milliseconds> deadline{};
    const Clock* clock = nullptr;
};

// A parsed record together with the body text it was read from (the version
// manifest is cached as received).
template <class T>
struct Fetched {
    T record;
    std::string body;
};

// The seconds a 429 answer asks to wait: the "retry-after" value when it is
// visible ASCII and a whole number (a single leading "+" allowed) that fits
// in 64 bits, else 5; at most 60.
std::uint64_t retry_after_seconds(std::optional<std::string_view> header);

// Reads a whole body as one JSON value; anything but whitespace after it is
// an error. The failure text names the line and column.
Result<Json> parse_json_text(std::string_view text);

namespace detail {
// Reads the answer's body into the caller's record; answers the parser's error text on failure.
using TextParser = std::function<std::optional<std::string>(const Response& answer)>;

// The fetch itself; answers the body text that `parse` accepted.
Result<std::string> fetch_with_retry(const HttpClient& client, const std::string& url, std::string_view label,
                                     std::uint32_t max_retries, bool long_backoff, bool check_html,
                                     const TextParser& parse, const OnRetry& on_retry,
                                     const FetchEnvironment& environment);
}  // namespace detail

// The record read by `parse` and the body text.
template <class T>
Result<Fetched<T>> fetch_record_with_retry(const HttpClient& client, const std::string& url, std::string_view label,
                                           std::uint32_t max_retries, bool long_backoff, bool check_html,
                                           const std::function<Result<T>(std::string_view)>& parse,
                                           const OnRetry& on_retry = {}, const FetchEnvironment& environment = {}) {
    std::optional<T> record;
    auto body = detail::fetch_with_retry(
        client, url, label, max_retries, long_backoff, check_html,
        [&](const Response& answer) -> std::optional<std::string> {
            auto parsed = parse(answer.body);
            if (!parsed) return parsed.error();
            record.emplace(std::move(parsed).value());
            return std::nullopt;
        },
        on_retry, environment);
    if (!body) return body.failure();
    return Fetched<T>{std::move(*record), std::move(body).value()};
}

// The record read by `parse` (a strict record reader).
template <class T>
Result<T> fetch_json_with_retry(const HttpClient& client, const std::string& url, std::string_view label,
                                std::uint32_t max_retries, bool long_backoff, bool check_html,
                                const std::function<Result<T>(std::string_view)>& parse, const OnRetry& on_retry = {},
                                const FetchEnvironment& environment = {}) {
    auto fetched = fetch_record_with_retry<T>(client, url, label, max_retries, long_backoff, check_html, parse,
                                              on_retry, environment);
    if (!fetched) return fetched.failure();
    return std::move(fetched->record);
}

// The answer as an untyped JSON value.
Result<Json> fetch_json_with_retry(const HttpClient& client, const std::string& url, std::string_view label,
                                   std::uint32_t max_retries, bool long_backoff, bool check_html,
                                   const OnRetry& on_retry = {}, const FetchEnvironment& environment = {});

}  // namespace orvalis::net::http
