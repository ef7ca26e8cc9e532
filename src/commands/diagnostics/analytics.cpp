#include "commands/diagnostics/analytics.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "net/http/fetch_json.hpp"
#include "util/http_status.hpp"
#include "util/secret_mask.hpp"

namespace orvalis::commands::analytics {
namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kRequestFailed = "Request failed: {}";
constexpr std::string_view kServerReturned = "Server returned {}: {}";
constexpr std::string_view kParseFailed = "Failed to parse JSON: {}";
constexpr std::string_view kOutsideService = "URL is not under the web service: {}";

// The log texts of the two session calls, which differ only in wording.
struct SessionCall {
    std::string_view path;
    std::string_view starting;   // Debug, session id
    std::string_view no_answer;  // Error, client error
    std::string_view succeeded;  // Debug, session id
    std::string_view refused;    // Error, status and response text
};

constexpr SessionCall kHeartbeat{kHeartbeatPath, "Sending heartbeat for session: {}", "Heartbeat request failed: {}",
                                 "Heartbeat sent successfully for session: {}", "Heartbeat failed with status {}: {}"};
constexpr SessionCall kSessionEnd{kDisconnectPath, "Ending session: {}", "End session request failed: {}",
                                  "Session ended successfully: {}", "End session failed with status {}: {}"};

// What came back from one request: a status and the body text (empty when
// the body could not be read), or the client's description of why nothing did.
struct Answer {
    long status = 0;
    std::string text;
    std::optional<std::string> body_error;  // why the body could not be read

    bool success() const { return status >= 200 && status <= 299; }
};

Result<Answer> perform(const net::http::HttpClient& client, const net::http::Request& request) {
    auto response = client.send(request);
    if (response) return Answer{response->status, std::move(response->body), std::nullopt};
    if (const auto& head = response.error().head) return Answer{head->status, std::string(), response.error().message};
    return fail(response.error().message);
}

std::string base_url_of(const ServiceOptions& options) {
    return options.base_url.empty() ? endpoints::get("web_service") : options.base_url;
}

std::string join_url(std::string base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + std::string(path);
}

std::string status_line(long status) { return status_text(static_cast<int>(status)); }

Status session_call(const SessionCall& call, const std::string& session_id, const ServiceOptions& options) {
    logging::debug(kLogTarget, fmt::runtime(call.starting), session_id);
    auto client = options.build_client(options.http);
    if (!client) return client.failure();

    net::http::Request request;
    request.method = "POST";
    request.url = join_url(base_url_of(options), call.path);
    request.content_type = std::string(kJson);
    request.body = heartbeat_body(session_id);
    auto answer = perform(*client, request);
    if (!answer) {
        logging::error(kLogTarget, fmt::runtime(call.no_answer), answer.error());
        return fail(fmt::format(fmt::runtime(kRequestFailed), answer.error()));
    }
    if (answer->success()) {
        logging::debug(kLogTarget, fmt::runtime(call.succeeded), session_id);
        return {};
    }
    logging::error(kLogTarget, fmt::runtime(call.refused), status_line(answer->status), answer->text);
    return fail(fmt::format(fmt::runtime(kServerReturned), status_line(answer->status), answer->text));
}

// --- URL containment ---------------------------------------------------------

struct UrlParts {
    std::string url;  // normalised, as it will be requested
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
    bool has_user_info = false;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Reads one absolute URL with libcurl's parser, which also resolves "." and
// ".." segments of the path.
std::optional<UrlParts> parse_url(const std::string& text) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    struct Guard {
        CURLU* h;
        ~Guard() { curl_url_cleanup(h); }
    } guard{handle};
    if (curl_url_set(handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    };
    UrlParts parts;
    auto url = part(CURLUPART_URL, 0);
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = part(CURLUPART_PATH, 0);
    if (!url || !scheme || !host || !port || !path) return std::nullopt;
    parts.url = *url;
    parts.scheme = lower(*scheme);
    parts.host = lower(*host);
    parts.port = *port;
    parts.path = *path;
    parts.has_user_info = part(CURLUPART_USER, 0).has_value() || part(CURLUPART_PASSWORD, 0).has_value();
    return parts;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when a server that decodes percent escapes could read a segment of
// `path` as "." or "..", or as more than one segment.
bool has_hidden_segments(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto segment = path.substr(start, end - start);
        std::string decoded;
        for (std::size_t i = 0; i < segment.size(); ++i) {
            if (segment[i] == '%' && i + 2 < segment.size() && hex_value(segment[i + 1]) >= 0 &&
                hex_value(segment[i + 2]) >= 0) {
                decoded += static_cast<char>(hex_value(segment[i + 1]) * 16 + hex_value(segment[i + 2]));
                i += 2;
            } else {
                decoded += segment[i];
            }
        }
        if (decoded == "." || decoded == ".." || decoded.find('/') != std::string::npos ||
            decoded.find('\\') != std::string::npos) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool path_within(std::string_view path, std::string_view base_path) {
    while (!base_path.empty() && base_path.back() == '/') base_path.remove_suffix(1);
    if (base_path.empty()) return true;
    if (path.substr(0, base_path.size()) != base_path) return false;
    return path.size() == base_path.size() || path[base_path.size()] == '/';
}

Result<std::string> checked_url(const std::string& url, const ServiceOptions& options) {
    auto checked = url_under_base(url, base_url_of(options));
    if (!checked) logging::warn(kLogTarget, "Refused a request outside the web service: {}", url);
    return checked;
}

Json parse_or_empty(const std::string& text) {
    auto parsed = net::http::parse_json_text(text);
    return parsed ? std::move(parsed).value() : Json::object();
}

}  // namespace

std::string heartbeat_body(const std::string& session_id) {
    OJson body = OJson::object();
    body["sessionId"] = session_id;
    return to_compact(body);
}

Result<std::string> url_under_base(const std::string& url, const std::string& base_url) {
    const auto refused = fail(fmt::format(fmt::runtime(kOutsideService), url));
    const auto base = parse_url(base_url);
    const auto target = parse_url(url);
    if (!base || !target) return refused;
    if (target->scheme != "http" && target->scheme != "https") return refused;
    if (target->scheme != base->scheme || target->host != base->host || target->port != base->port) return refused;
    if (target->has_user_info) return refused;
    if (target->path.find('\\') != std::string::npos || has_hidden_segments(target->path)) return refused;
    if (!path_within(target->path, base->path)) return refused;
    return target->url;
}

Status send_heartbeat(const std::string& session_id, const ServiceOptions& options) {
    return session_call(kHeartbeat, session_id, options);
}

Status end_session(const std::string& session_id, const ServiceOptions& options) {
    return session_call(kSessionEnd, session_id, options);
}

Result<Json> post_api(const std::string& url, const Json& body, const ServiceOptions& options) {
    auto target = checked_url(url, options);
    if (!target) return target.failure();
    logging::debug(kLogTarget, "POST API: {}", url);
    auto client = options.build_client(options.http);
    if (!client) return client.failure();

    net::http::Request request;
    request.method = "POST";
    request.url = *target;
    request.headers = {{"Accept", std::string(kJson)}};
    request.content_type = std::string(kJson);
    // The page's texts (error messages among them) leave the machine with
    // their credentials masked, like every report.
    Json masked = body;
    secrets::mask_strings(masked);
    request.body = to_compact(masked);
    auto answer = perform(*client, request);
    if (!answer) {
        logging::error(kLogTarget, "API POST failed for {}: {}", url, answer.error());
        return fail(fmt::format(fmt::runtime(kRequestFailed), answer.error()));
    }
    if (!answer->success()) {
        logging::error(kLogTarget, "API POST failed with status {} for {}: {}", status_line(answer->status), url,
                       answer->text);
        return fail(fmt::format(fmt::runtime(kServerReturned), status_line(answer->status), answer->text));
    }
    Json value = answer->body_error ? Json::object() : parse_or_empty(answer->text);
    logging::debug(kLogTarget, "API POST successful for {}", url);
    return value;
}

Result<Json> fetch_api(const std::string& url, const ServiceOptions& options) {
    auto target = checked_url(url, options);
    if (!target) return target.failure();
    logging::debug(kLogTarget, "Fetching API: {}", url);
    auto client = options.build_client(options.http);
    if (!client) return client.failure();

    net::http::Request request;
    request.method = "GET";
    request.url = *target;
    request.headers = {{"Accept", std::string(kJson)}};
    auto answer = perform(*client, request);
    if (!answer) {
        logging::error(kLogTarget, "API fetch failed for {}: {}", url, answer.error());
        return fail(fmt::format(fmt::runtime(kRequestFailed), answer.error()));
    }
    if (!answer->success()) {
        logging::error(kLogTarget, "API fetch failed with status {} for {}: {}", status_line(answer->status), url,
                       answer->text);
        return fail(fmt::format(fmt::runtime(kServerReturned), status_line(answer->status), answer->text));
    }
    auto parsed = answer->body_error ? Result<Json>(fail(*answer->body_error)) : net::http::parse_json_text(answer->text);
    if (!parsed) {
        logging::error(kLogTarget, "Failed to parse JSON from {}: {}", url, parsed.error());
        return fail(fmt::format(fmt::runtime(kParseFailed), parsed.error()));
    }
    logging::debug(kLogTarget, "API fetch successful for {}", url);
    return std::move(parsed).value();
}

void register_analytics_commands() {
    lib::bind("send_heartbeat", [](const lib::Args& args) -> Result<OJson> {
        if (auto sent = send_heartbeat(args.str(0)); !sent) return sent.failure();
        return OJson(nullptr);
    });
    lib::bind("end_session", [](const lib::Args& args) -> Result<OJson> {
        if (auto ended = end_session(args.str(0)); !ended) return ended.failure();
        return OJson(nullptr);
    });
    lib::bind("post_api", [](const lib::Args& args) -> Result<OJson> {
        auto answer = post_api(args.str(0), args.json(1));
        if (!answer) return answer.failure();
        return OJson(std::move(answer).value());
    });
    lib::bind("fetch_api", [](const lib::Args& args) -> Result<OJson> {
        auto answer = fetch_api(args.str(0));
        if (!answer) return answer.failure();
        return OJson(std::move(answer).value());
    });
}

}  // namespace orvalis::commands::analytics
