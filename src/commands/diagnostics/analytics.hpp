// The page's traffic to the maker's web service, carried by the backend:
//  - `send_heartbeat`: a launcher session is alive (every 60 s from the page);
//  - `end_session`: that session has ended;
//  - `post_api`: a JSON body posted to a URL of the service (usage events);
//  - `fetch_api`: a JSON document read from a URL of the service (partners).
//
// Each call is one request with a fresh client, made once: retrying, batching
// and buffering are the page's business. `post_api` and `fetch_api` accept
// only URLs under the service's base URL (the endpoint setting
// "web_service"); any other URL is refused before a client exists.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "net/http/client.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::analytics {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::analytics";

inline constexpr std::string_view kHeartbeatPath = "/api/playercount/heartbeat";
inline constexpr std::string_view kDisconnectPath = "/api/playercount/disconnect";

using ClientBuilder = std::function<Result<net::http::HttpClient>(const net::http::HttpClientConfig&)>;

// Where the calls go and how. Empty `base_url` means the "web_service" setting.
struct ServiceOptions {
    std::string base_url;
    net::http::HttpClientConfig http = net::http::presets::kStandard;
    ClientBuilder build_client = net::http::build_client;
};

// The body of a heartbeat and of a session end: {"sessionId":"..."}, compact.
std::string heartbeat_body(const std::string& session_id);

// `url` as it will be requested (dot segments resolved), when it lies under
// `base_url`: an absolute http or https URL with the base's scheme, host and
// port, no user information, and a path that equals the base path or
// continues it after a "/". Encoded dots and slashes in a path segment are
// refused too, so no server can read a way out of the base path.
Result<std::string> url_under_base(const std::string& url, const std::string& base_url);

// Null on success; "Request failed: {}" or "Server returned {}: {}".
Status send_heartbeat(const std::string& session_id, const ServiceOptions& options = {});
Status end_session(const std::string& session_id, const ServiceOptions& options = {});

// The answer's JSON ({} when a 2xx body is empty or not JSON).
Result<Json> post_api(const std::string& url, const Json& body, const ServiceOptions& options = {});
// The answer's JSON; "Failed to parse JSON: {}" when a 2xx body is not JSON.
Result<Json> fetch_api(const std::string& url, const ServiceOptions& options = {});

// Binds "send_heartbeat", "end_session", "post_api" and "fetch_api".
void register_analytics_commands();

}  // namespace orvalis::commands::analytics
