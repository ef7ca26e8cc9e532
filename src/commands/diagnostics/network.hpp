// Network diagnostics: can the launcher reach the services it depends on?
//
//  - `test_dns`: resolves one host name (as "{host}:443");
//  - `diagnose_endpoint`: the DNS probe, then one HEAD request of a URL on
//    that host with a fresh client;
//  - `run_network_diagnostics`: the five fixed endpoints one after another,
//    with a report and a one-line summary (the command of the same name, and
//    the network section of the manual diagnostic report);
//  - `quick_diagnose`: one endpoint probe as the one-line text that failed
//    downloads put into their error reports;
//  - `connectivity_snapshot`: why a download's host could not be reached
//    (its name, every name, its port 443, or the whole internet), as the
//    untyped object that failed downloads put into their error reports.
//
// None of these fail: every failure is recorded in the result. Everything
// external (the resolver, the HTTP client, the clock, the addresses and the
// time limits) can be replaced, so tests probe loopback servers only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http/client.hpp"
#include "platform/resolver.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::network {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::network";

// ---------------------------------------------------------------------------
// Records

struct DnsProbeResult {
    bool ok = false;
    std::uint64_t ms = 0;
    std::optional<std::string> error;  // present exactly when !ok
    std::vector<std::string> ips;      // in resolver order; empty when !ok
};

struct EndpointDiagnostic {
    std::string host;
    std::string url;
    bool dns_ok = false;
    std::uint64_t dns_ms = 0;
    std::optional<std::string> dns_error;
    std::vector<std::string> resolved_ips;
    bool http_ok = false;
    std::optional<std::uint64_t> http_ms;  // none only when no client could be built
    std::optional<std::uint16_t> http_status;
    std::optional<std::string> http_error;
};

struct NetworkDiagnosticsReport {
    std::string timestamp;  // report style, "+00:00"
    std::vector<EndpointDiagnostic> endpoints;
    bool all_ok = false;
    std::string summary;
};

// Every key always written, absent values as null, in this order: host, url,
// dnsOk, dnsMs, dnsError, resolvedIps, httpOk, httpMs, httpStatus, httpError.
OJson to_json(const EndpointDiagnostic& diagnostic);
// timestamp, endpoints, allOk, summary.
OJson to_json(const NetworkDiagnosticsReport& report);

// One endpoint of the fixed list: the host name to resolve and the URL to request.
struct DiagnosticEndpoint {
    std::string host;
    std::string url;
};

// ---------------------------------------------------------------------------
// What the probes use. The defaults are the real ones.

using ClientBuilder = std::function<Result<net::http::HttpClient>(const net::http::HttpClientConfig&)>;

struct ProbeOptions {
    std::shared_ptr<const platform::Resolver> resolver = platform::system_resolver();
    net::http::HttpClientConfig http = net::http::presets::kDiagnostics;
    ClientBuilder build_client = net::http::build_client;
    const Clock* clock = &system_clock();
};

// ---------------------------------------------------------------------------
// Endpoint probes

// Blocking. Resolves "{host}:443"; an IP literal is taken as it is.
DnsProbeResult test_dns(const std::string& host, const ProbeOptions& options = {});

// The DNS probe of `host`, then one HEAD request of `url` (made whether or not
// the name resolved; the client resolves it again itself).
EndpointDiagnostic diagnose_endpoint(const std::string& host, const std::string& url,
                                     const ProbeOptions& options = {});

// The five endpoints, in probe order, from the endpoint settings: the game
// vendor's metadata host, Fabric's metadata service, the maker's web service,
// Modrinth's file CDN and Modrinth's API.
std::vector<DiagnosticEndpoint> diagnostic_endpoints();

// Probes `endpoints` one after another and reports on them; logs a line per
// endpoint and the summary.
NetworkDiagnosticsReport run_network_diagnostics(const std::vector<DiagnosticEndpoint>& endpoints,
                                                 const ProbeOptions& options = {});
// The same over diagnostic_endpoints().
NetworkDiagnosticsReport run_network_diagnostics();

// "{host}[{dns part},{http part}]" per endpoint, joined with " | ".
std::string diagnostics_summary(const std::vector<EndpointDiagnostic>& endpoints);
// The progress line logged after each endpoint:
// "  {host} — DNS: {OK|FAIL} ({ms}ms), HTTP: {OK|FAIL} ({ms}ms) {error}".
std::string endpoint_log_line(const EndpointDiagnostic& diagnostic);

// diagnose_endpoint, as one line: "dns:OK(12ms)|ipv4:...|ipv6:...|http:OK(40ms,200)".
std::string quick_diagnose(const std::string& host, const std::string& url, const ProbeOptions& options = {});
// The line for an existing probe result.
std::string quick_diagnosis_text(const EndpointDiagnostic& diagnostic);

// What follows the scheme of an http or https URL (lower-case scheme only),
// or nothing for any other text.
std::optional<std::string_view> after_http_scheme(std::string_view url);

// The host part of an http or https URL: what follows the scheme up to the
// first "/" (a port, user information or query stays in it). Any other text,
// an upper-case scheme included, comes back whole.
std::string_view extract_host(std::string_view url);

// ---------------------------------------------------------------------------
// Connectivity snapshot

struct TcpProbeResult {
    bool ok = false;
    std::optional<std::uint64_t> ms;
    std::optional<std::string> error;
};

inline constexpr std::chrono::milliseconds kTcpProbeLimit{2000};

// Connects to "{host}:{port}" (resolving the name through `resolver`, trying
// each address in turn) and closes the connection at once. The limit covers
// the whole attempt, name resolution included.
TcpProbeResult test_tcp(const std::string& host, std::uint16_t port,
                        std::shared_ptr<const platform::Resolver> resolver = platform::system_resolver(),
                        std::chrono::milliseconds limit = kTcpProbeLimit);

struct ConnectivityOptions {
    std::shared_ptr<const platform::Resolver> resolver = platform::system_resolver();
    std::string web_service_host;     // the maker's web service (host of its base URL)
    std::string public_resolver;      // IPv4 address of a public DNS resolver
    std::string public_resolver_name; // its display name, for the note
    std::uint16_t target_port = 443;
    std::uint16_t public_resolver_port = 53;
    std::chrono::milliseconds tcp_limit = kTcpProbeLimit;
};

// The options from the endpoint settings.
ConnectivityOptions connectivity_defaults();

// Resolves the URL's host and the web service's host in parallel, then
// connects to the host's port 443 and the public resolver's port 53 in
// parallel. Keys (sorted): dns, dns_orvalis_api, host, internet, signal, tcp_443.
Json connectivity_snapshot(const std::string& url);
Json connectivity_snapshot(const std::string& url, const ConnectivityOptions& options);

// The verdict from the four probe objects; a probe is good only when its
// "ok" member is the JSON boolean true. "dns_selective_failure",
// "dns_total_failure", "host_blocked_or_down", "network_ok" or "no_internet".
std::string_view connectivity_signal(const Json& dns, const Json& dns_orvalis_api, const Json& tcp_443,
                                     const Json& internet);

// Binds "run_network_diagnostics".
void register_network_commands();

}  // namespace orvalis::commands::network
