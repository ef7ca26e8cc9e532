// The launcher's HTTP client for API and metadata requests.
//
// Every client comes from `build_client` and shares a few fixed settings: one
// desktop-browser user agent, TCP keep-alive of 30 s, no Nagle delay, and only
// http and https (also when following redirects). The rest comes from an
// `HttpClientConfig`, usually one of the presets below. A caller builds a
// client for one operation and drops it afterwards; within that operation the
// client keeps idle connections open and reuses them, from any thread.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/cancel.hpp"
#include "util/json_parse.hpp"
#include "util/result.hpp"

namespace orvalis::net::http {

// Sent on every backend request, whatever the platform.
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/143.0.0.0 Safari/537.36";
inline constexpr std::chrono::seconds kTcpKeepAlive{30};
// The only schemes a transfer may use, for the first request and every redirect.
inline constexpr const char* kAllowedProtocols = "http,https";
inline constexpr long kMaxRedirects = 10;

struct HttpClientConfig {
    std::chrono::milliseconds total_timeout;    // a whole request, connecting to the end of the body
    std::chrono::milliseconds connect_timeout;  // establishing the connection
    std::chrono::milliseconds pool_idle_timeout;  // how long an idle connection stays open
    std::uint32_t max_idle_per_host;            // idle connections kept for reuse
    bool http1_only;                            // HTTP/1.1, never HTTP/2
};

namespace presets {
using std::chrono::seconds;
// The version manifest fetch and the version install.
inline constexpr HttpClientConfig kVersionMetadata{seconds(60), seconds(15), seconds(30), 10, true};
// The sign-in chain, the web-service calls, the Fabric queries and installs,
// the mod version-support query and the preset install.
inline constexpr HttpClientConfig kStandard{seconds(30), seconds(15), seconds(60), 10, true};
// The error report post.
inline constexpr HttpClientConfig kErrorReport{seconds(10), seconds(10), seconds(20), 2, true};
// The manual diagnostic report post.
inline constexpr HttpClientConfig kTestReport{seconds(15), seconds(10), seconds(20), 2, true};
// The endpoint probes and the quick diagnosis.
inline constexpr HttpClientConfig kDiagnostics{seconds(10), seconds(10), seconds(10), 2, true};
// The Fabric status's query of the mod repository.
inline constexpr HttpClientConfig kFabricStatus{seconds(15), seconds(10), seconds(60), 5, true};
// The Fabric loader and Fabric API update.
inline constexpr HttpClientConfig kFabricUpdate{seconds(30), seconds(15), seconds(60), 5, true};
// The compatibility query for the preset mods.
inline constexpr HttpClientConfig kModCompatibility{seconds(15), seconds(15), seconds(60), 10, true};
}  // namespace presets

// Header fields in the order they arrived (or are to be sent). Names of
// received headers are lower-cased; values are trimmed of surrounding blanks.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";  // GET, HEAD, POST, PUT, PATCH, DELETE, ...
    std::string url{};
    Headers headers{};           // extra request headers, sent as given
    std::string body{};          // sent when not empty (and always for POST, PUT, PATCH)
    std::string content_type{};  // the Content-Type of `body`; none when empty
    // Replace the client's limits for this one request.
    std::optional<std::chrono::milliseconds> total_timeout{};
    std::optional<std::chrono::milliseconds> connect_timeout{};
    // Fail as a time-out when no body byte arrives for this long.
    std::optional<std::chrono::milliseconds> stall_timeout{};
    bool follow_redirects = true;
    // A larger body fails the request with ErrorKind::TooLarge.
    std::optional<std::uint64_t> max_body_size{};
    // A JSON answer: a body holding more than kMaxJsonValues values
    // (util/json_parse) fails the request with ErrorKind::TooLarge too
    // ("response body holds more than 1000000 values"). Read by send() only.
    bool json_answer = false;
    // Once cancelled, the request stops within about a second with
    // ErrorKind::Aborted.
    const CancelToken* cancel = nullptr;
};

struct ResponseHead {
    long status = 0;
    Headers headers;        // lower-cased names
    std::string url;        // the URL that answered, after redirects

    // The first value of a header (any case of `name`), or nothing.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct Response : ResponseHead {
    std::string body;  // raw bytes
    // A JSON answer's scan for the limits of util/json_parse, made once by
    // send(): parse the body with it (parse_json(body, json_scan)) so that
    // the body is not read a second time.
    std::optional<JsonLimitScan> json_scan;
};

enum class ErrorKind {
    Timeout,   // the total, connect or stall limit ran out
    Connect,   // no connection: refused, unreachable, unresolvable host, failed TLS handshake
    TooLarge,  // the body went past Request::max_body_size, or a JSON answer holds too many values
    Aborted,   // a streaming callback asked to stop
    Other,     // anything else; `message` tells what
};

struct HttpError {
    ErrorKind kind = ErrorKind::Other;
    std::string message;  // libcurl's error text
    int curl_code = 0;    // the CURLcode, for callers that tell finer cases apart
    // Set when the final response head had arrived and the body then failed.
    std::optional<ResponseHead> head;
};

// A value of T or an HttpError.
template <class T>
class [[nodiscard]] HttpResult {
public:
    HttpResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    HttpResult(HttpError error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const HttpError& error() const { return std::get<1>(data_); }

private:
    std::variant<T, HttpError> data_;
};

// Callbacks of a streamed request. `on_head` sees the final response head
// once, before the first chunk (or at the end when there is no body);
// `on_chunk` sees the body piece by piece. Returning false from either stops
// the transfer with ErrorKind::Aborted.
struct StreamHandlers {
    std::function<bool(const ResponseHead&)> on_head;
    std::function<bool(std::string_view chunk)> on_chunk;
};

class HttpClient {
public:
    // Sends the request and collects the whole body.
    HttpResult<Response> send(const Request& request) const;
    // A plain GET.
    HttpResult<Response> get(std::string url) const;
    // Sends the request and hands the body to `handlers` as it arrives.
    HttpResult<ResponseHead> stream(const Request& request, const StreamHandlers& handlers) const;

    const HttpClientConfig& config() const;

    // Copies share one connection pool.
    class Impl;

private:
    friend Result<HttpClient> build_client(const HttpClientConfig& config);
    explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

// A new client with the fixed settings and `config`, or
// "Failed to create HTTP client: {}". Callable from any thread.
Result<HttpClient> build_client(const HttpClientConfig& config);

// libcurl's one-time global set-up, done on the first call from any thread;
// every later call answers the same. Fails with
// "Failed to create HTTP client: {}" when libcurl could not be set up.
Status global_init();

// Sets the fixed settings on an easy handle that another module drives itself
// (the downloaders): the user agent, http/https only (redirects included), TCP
// keep-alive 30 s, TCP no-delay, no signals.
void apply_fixed_options(CURL* easy);

}  // namespace orvalis::net::http
