#include "net/http/fetch_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "lib/logging.hpp"
#include "util/http_status.hpp"
#include "util/json_parse.hpp"

namespace orvalis::net::http {
namespace {

// A header value counts only when every byte is visible ASCII or a tab.
bool is_visible_ascii(std::string_view value) {
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

std::string network_filter_message(const std::string& url) {
    return fmt::format(
        "Network filter detected: Your network may be blocking access to {}. Try using a different network or "
        "contact your network administrator.",
        url);
}

std::string send_failure_message(const HttpError& error, std::string_view label, std::uint64_t attempt,
                                 std::uint64_t attempts) {
    switch (error.kind) {
        case ErrorKind::Timeout:
            return fmt::format("{}: Connection timed out (attempt {}/{})", label, attempt, attempts);
        case ErrorKind::Connect:
            return fmt::format("{}: Failed to connect (attempt {}/{})", label, attempt, attempts);
        default:
            return fmt::format("{} failed: {}", label, error.message);
    }
}

}  // namespace

std::uint64_t retry_after_seconds(std::optional<std::string_view> header) {
    std::uint64_t seconds = kDefaultRetryAfterSeconds;
    if (header && is_visible_ascii(*header)) {
        std::string_view digits = *header;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::uint64_t value = 0;
        const char* end = digits.data() + digits.size();
        // from_chars takes no sign and stops at the first non-digit; both
        // must be ruled out, and an overflow reports result_out_of_range.
        if (!digits.empty() && digits.front() != '-') {
            auto [ptr, ec] = std::from_chars(digits.data(), end, value);
            if (ec == std::errc() && ptr == end) seconds = value;
        }
    }
    return std::min(seconds, kMaxRetryAfterSeconds);
}

Result<Json> parse_json_text(std::string_view text) { return try_parse_json(text); }

Request json_answer_request(std::string url) {
    Request request;
    request.url = std::move(url);
    request.max_body_size = kMaxJsonAnswerSize;
    request.json_answer = true;
    return request;
}

namespace detail {

Result<std::string> fetch_with_retry(const HttpClient& client, const std::string& url, std::string_view label,
                                     std::uint32_t max_retries, bool long_backoff, bool check_html,
                                     const TextParser& parse, const OnRetry& on_retry,
                                     const FetchEnvironment& environment) {
    Sleeper& sleeper = environment.sleeper ? *environment.sleeper : real_sleeper();
    Rng& rng = environment.rng ? *environment.rng : thread_rng();
    const EnvLookup& env = environment.env ? environment.env : EnvLookup(process_env);
    const std::uint64_t attempts = std::uint64_t{max_retries} + 1;

    CancelToken* const cancel = environment.cancel;
    const auto cancelled = [&] { return cancel && cancel->cancelled(); };
    // A wait that ends early when the fetch is cancelled; an injected
    // sleeper (virtual time) is used as it is.
    const auto wait_or_cancelled = [&](std::chrono::milliseconds duration) {
        if (cancel && !environment.sleeper) return cancel->wait_for(duration);
        sleeper.sleep_for(duration);
        return cancelled();
    };
    const auto cancelled_failure = [&] {
        logging::info(kFetchLogTarget, "{}: cancelled", label);
        return fail(std::string(kDownloadCancelledText));
    };

    // The time left of the fetch's deadline; none without one.
    const Clock& clock = environment.clock ? *environment.clock : system_clock();
    const auto started = clock.steady_now();
    const auto time_left = [&]() -> std::optional<std::chrono::milliseconds> {
        if (!environment.deadline) return std::nullopt;
        return *environment.deadline -
               std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started);
    };
    const auto no_time_for = [&](std::chrono::milliseconds wait) {
        const auto left = time_left();
        return left && *left <= wait;
    };
    const auto out_of_time = [&] {
        std::string message = fmt::format(
            "{}: no answer within {} s", label,
            std::chrono::duration_cast<std::chrono::seconds>(*environment.deadline).count());
        logging::warn(kFetchLogTarget, "{}", message);
        return fail(std::move(message));
    };

    std::string last_error;
    for (std::uint64_t n = 0; n < attempts; ++n) {
        if (n > 0) {
            const auto attempt = static_cast<std::uint32_t>(n);
            const std::uint64_t delay = retry_delay_ms(long_backoff, attempt, env, rng);
            if (no_time_for(std::chrono::milliseconds(delay))) return out_of_time();
            logging::info(kFetchLogTarget, "{}: Retry {}/{} after {}ms", label, attempt, max_retries, delay);
            if (on_retry) on_retry(attempt, max_retries);
            if (wait_or_cancelled(std::chrono::milliseconds(delay))) return cancelled_failure();
        }
        if (cancelled()) return cancelled_failure();
        if (no_time_for(std::chrono::milliseconds(0))) return out_of_time();

        Request request = json_answer_request(url);
        request.cancel = cancel;
        if (const auto left = time_left()) request.total_timeout = std::min(*left, client.config().total_timeout);
        auto sent = client.send(request);
        if (cancelled()) return cancelled_failure();
        if (!sent && sent.error().kind == ErrorKind::TooLarge) {
            // The same answer would come again: no retry.
            std::string message = fmt::format("{}: Response too large: {}", label, sent.error().message);
            logging::warn(kFetchLogTarget, "{}", message);
            return fail(std::move(message));
        }
        // A failure after the head arrived is a body that could not be read;
        // the head still decides first, as for any answer.
        if (!sent && !sent.error().head) {
            last_error = send_failure_message(sent.error(), label, n + 1, attempts);
            logging::warn(kFetchLogTarget, "{}", last_error);
            if (sent.error().kind == ErrorKind::Timeout && no_time_for(std::chrono::milliseconds(0))) {
                return out_of_time();
            }
            continue;
        }
        const ResponseHead& head = sent ? static_cast<const ResponseHead&>(sent.value()) : *sent.error().head;

        if (head.status == 429) {
            const std::uint64_t wait = retry_after_seconds(head.header("retry-after"));
            last_error = fmt::format("{}: Rate limited (HTTP 429), retry-after {}s", label, wait);
            logging::warn(kFetchLogTarget, "{}", last_error);
            if (n + 1 < attempts && no_time_for(std::chrono::seconds(wait))) return out_of_time();
            if (wait > 0 && wait_or_cancelled(std::chrono::seconds(wait))) return cancelled_failure();
            continue;
        }

        if (check_html) {
            const auto content_type = head.header("content-type");
            if (content_type && is_visible_ascii(*content_type) &&
                content_type->find("text/html") != std::string_view::npos) {
                return fail(network_filter_message(url));
            }
        }

        if (head.status < 200 || head.status > 299) {
            last_error = fmt::format("{}: HTTP {}", label, status_text(static_cast<int>(head.status)));
            logging::warn(kFetchLogTarget, "{}", last_error);
            continue;
        }

        if (!sent) {
            last_error = fmt::format("{}: Failed to read response body: {}", label, sent.error().message);
            logging::warn(kFetchLogTarget, "{}", last_error);
            continue;
        }

        std::string& text = sent.value().body;
        if (auto parse_error = parse(sent.value())) {
            std::string message = fmt::format("{}: Failed to parse response: {}", label, *parse_error);
            logging::warn(kFetchLogTarget, "{}", message);
            return fail(std::move(message));
        }
        return std::move(text);
    }
    return fail(std::move(last_error));
}

}  // namespace detail

Result<Json> fetch_json_with_retry(const HttpClient& client, const std::string& url, std::string_view label,
                                   std::uint32_t max_retries, bool long_backoff, bool check_html,
                                   const OnRetry& on_retry, const FetchEnvironment& environment) {
    std::optional<Json> value;
    auto body = detail::fetch_with_retry(
        client, url, label, max_retries, long_backoff, check_html,
        [&](const Response& answer) -> std::optional<std::string> {
            // The client's scan of the body stands for the parse's own.
            auto parsed = try_parse_json(answer.body, answer.json_scan);
            if (!parsed) return parsed.error();
            value.emplace(std::move(parsed).value());
            return std::nullopt;
        },
        on_retry, environment);
    if (!body) return body.failure();
    return std::move(*value);
}

}  // namespace orvalis::net::http
