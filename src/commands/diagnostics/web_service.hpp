// The maker's web service: where error reports, diagnostic reports and
// heartbeats go, what the network probes test, and the only place the page's
// pass-through requests may reach.
//
// Its base URL is the endpoint setting "web_service" (an absolute https URL
// by default; tests point it at the loopback fixture server). The paths below
// are fixed by the service and appended to the base URL as they are.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::commands::web_service {

// The endpoint setting that holds the base URL.
inline constexpr std::string_view kBaseUrlSetting = "web_service";

// POST, an ExceptionPayload, no authentication.
inline constexpr std::string_view kExceptionsPath = "/api/exceptions";
// HEAD; any answer means reachable.
inline constexpr std::string_view kHealthPath = "/api/health";
// POST, a HeartbeatRequest.
inline constexpr std::string_view kHeartbeatPath = "/api/playercount/heartbeat";
inline constexpr std::string_view kDisconnectPath = "/api/playercount/disconnect";
// Paths the page names through the pass-through commands.
inline constexpr std::string_view kPartnersPath = "/api/partners";
inline constexpr std::string_view kAnalyticsEventsPath = "/api/launcher-analytics/events";

// The configured base URL without a final '/'.
std::string base_url();

// The base URL followed by `path` ("/api/exceptions").
std::string url(std::string_view path);

// The host name of the base URL (no port, no brackets around an IPv6
// address); empty when the setting does not parse as an absolute URL.
std::string host();

// The service took the request: a status from 200 to 299.
constexpr bool accepted(long status) { return status >= 200 && status <= 299; }

// True when `candidate` parses as an absolute URL whose scheme, host and
// port equal those of `base` and whose path begins with the base's path
// (compared component-wise, so "/api" does not admit "/apix"). Default
// ports count: "https://h" and "https://h:443" are the same origin.
bool is_under(std::string_view base, std::string_view candidate);
// The same against the configured base URL.
bool is_under_base_url(std::string_view candidate);

}  // namespace orvalis::commands::web_service
