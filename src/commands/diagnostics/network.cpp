#include "commands/diagnostics/network.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/executor.hpp"
#include "util/text.hpp"
#include "util/time_format.hpp"

namespace orvalis::commands::network {
namespace {

using text::join;

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::uint16_t kDnsProbePort = 443;

// The fixed paths of the five probed endpoints, by endpoint setting.
struct EndpointSetting {
    std::string_view base_url_key;
    std::string_view path;
};
constexpr EndpointSetting kDiagnosticEndpoints[] = {
    {"diagnostics_game_metadata", "/mc/game/version_manifest_v2.json"},
    {"diagnostics_fabric_meta", "/v2/versions"},
    {"web_service", "/api/health"},
    {"diagnostics_modrinth_cdn", "/"},
    {"diagnostics_modrinth_api", "/v2/project/4das1Fjq"},
};

constexpr std::string_view kClientBuildError = "Client build error: {}";
constexpr std::string_view kHttpTimedOut = "Connection timed out (>10s)";
constexpr std::string_view kHttpConnectFailed = "TCP/TLS connection failed: {}";
constexpr std::string_view kHttpRequestError = "Request error: {}";
constexpr std::string_view kNoAddresses = "No addresses resolved";
constexpr std::string_view kTcpFailed = "TCP connect failed: {}";
constexpr std::string_view kTcpTimedOut = "TCP connect timed out (>2s)";
constexpr std::string_view kTaskFailed = "spawn_blocking panicked";
constexpr std::string_view kInternetNote = "TCP connect to {}:{} ({}) — if this fails, no internet at all";

std::uint64_t elapsed_ms(steady_clock::time_point start, steady_clock::time_point end) {
    if (end < start) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(end - start).count());
}

template <class T>
OJson optional_json(const std::optional<T>& value) {
    return value ? OJson(*value) : OJson(nullptr);
}

// The host of an absolute URL as libcurl reads it (IPv6 in brackets); the
// text up to the first "/" after the scheme when libcurl cannot read it.
std::string url_host(const std::string& url) {
    std::string host;
    if (CURLU* handle = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
            host = part;
        }
        curl_free(part);
        curl_url_cleanup(handle);
    }
    if (host.empty()) host = std::string(extract_host(url));
    return host;
}

std::string join_url(std::string base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + std::string(path);
}

// Runs `job` on the blocking pool. The future holds the job's exception, or
// std::future_error when the job was dropped without running.
template <class F>
auto spawn_blocking(F job) -> std::future<decltype(job())> {
    auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
    auto future = task->get_future();
    Executor::blocking().spawn([task] { (*task)(); });
    return future;
}

// The outcome of one HEAD request, the DNS part left alone.
void probe_http(EndpointDiagnostic& diagnostic, const ProbeOptions& options) {
    auto client = options.build_client(options.http);
    if (!client) {
        diagnostic.http_ok = false;
        diagnostic.http_error = fmt::format(fmt::runtime(kClientBuildError), client.error());
        return;
    }
    net::http::Request request;
    request.method = "HEAD";
    request.url = diagnostic.url;
    const auto start = options.clock->steady_now();
    auto response = client->send(request);
    diagnostic.http_ms = elapsed_ms(start, options.clock->steady_now());

    std::optional<long> status;
    if (response) {
        status = response->status;
    } else if (response.error().head) {
        status = response.error().head->status;  // the answer arrived; only its end failed
    }
    if (status) {
        diagnostic.http_ok = true;
        diagnostic.http_status = static_cast<std::uint16_t>(*status);
        return;
    }
    const auto& error = response.error();
    diagnostic.http_ok = false;
    if (error.kind == net::http::ErrorKind::Timeout) {
        diagnostic.http_error = std::string(kHttpTimedOut);
    } else if (error.kind == net::http::ErrorKind::Connect) {
        diagnostic.http_error = fmt::format(fmt::runtime(kHttpConnectFailed), error.message);
    } else if (error.curl_code == CURLE_SEND_ERROR) {
        diagnostic.http_error = fmt::format(fmt::runtime(kHttpRequestError), error.message);
    } else {
        diagnostic.http_error = error.message;
    }
}

// --- TCP connect probe -------------------------------------------------------

// Closes a socket on every exit path.
struct Socket {
    int fd = -1;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

enum class ConnectOutcome { Connected, Failed, TimedOut };

// One non-blocking connect to an address text, until `deadline`.
ConnectOutcome connect_once(const std::string& address, std::uint16_t port, steady_clock::time_point deadline,
                            int& error_number) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        error_number = EINVAL;
        return ConnectOutcome::Failed;
    }
    Socket socket(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd < 0) {
        error_number = errno;
        return ConnectOutcome::Failed;
    }
    if (::connect(socket.fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) return ConnectOutcome::Connected;
    if (errno != EINPROGRESS) {
        error_number = errno;
        return ConnectOutcome::Failed;
    }
    for (;;) {
        const auto now = steady_clock::now();
        if (now >= deadline) return ConnectOutcome::TimedOut;
        const auto remaining = std::chrono::ceil<milliseconds>(deadline - now).count();
        pollfd entry{socket.fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(remaining));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            error_number = errno;
            return ConnectOutcome::Failed;
        }
        if (ready == 0) continue;  // the deadline check above ends the wait
        int socket_error = 0;
        socklen_t size = sizeof socket_error;
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &socket_error, &size) < 0) socket_error = errno;
        if (socket_error == 0) return ConnectOutcome::Connected;
        error_number = socket_error;
        return ConnectOutcome::Failed;
    }
}

// A resolution on the blocking pool that the caller may stop waiting for.
struct PendingResolution {
    std::mutex mutex;  // guards result; written once by the resolving task
    std::condition_variable done;
    std::optional<Result<std::vector<std::string>>> result;
};

// --- snapshot objects -----------------------------------------------------------

Json dns_object(const DnsProbeResult& probe) {
    Json object = Json::object();
    object["ok"] = probe.ok;
    object["ms"] = probe.ms;
    if (probe.error) object["error"] = *probe.error;
    if (!probe.ips.empty()) object["ips"] = probe.ips;
    return object;
}

Json failed_task_object() {
    Json object = Json::object();
    object["ok"] = false;
    object["error"] = std::string(kTaskFailed);
    return object;
}

Json tcp_object(const TcpProbeResult& probe) {
    Json object = Json::object();
    object["ok"] = probe.ok;
    if (probe.ms) object["ms"] = *probe.ms;
    if (probe.error) object["error"] = *probe.error;
    return object;
}

Json dns_object_from(std::future<DnsProbeResult>& future) {
    try {
        return dns_object(future.get());
    } catch (...) {
        return failed_task_object();
    }
}

bool good(const Json& probe) {
    if (!probe.is_object()) return false;
    auto it = probe.find("ok");
    return it != probe.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

OJson to_json(const EndpointDiagnostic& d) {
    OJson out = OJson::object();
    out["host"] = d.host;
    out["url"] = d.url;
    out["dnsOk"] = d.dns_ok;
    out["dnsMs"] = d.dns_ms;
    out["dnsError"] = optional_json(d.dns_error);
    out["resolvedIps"] = d.resolved_ips;
    out["httpOk"] = d.http_ok;
    out["httpMs"] = optional_json(d.http_ms);
    out["httpStatus"] = optional_json(d.http_status);
    out["httpError"] = optional_json(d.http_error);
    return out;
}

OJson to_json(const NetworkDiagnosticsReport& report) {
    OJson endpoints = OJson::array();
    for (const auto& endpoint : report.endpoints) endpoints.push_back(to_json(endpoint));
    OJson out = OJson::object();
    out["timestamp"] = report.timestamp;
    out["endpoints"] = std::move(endpoints);
    out["allOk"] = report.all_ok;
    out["summary"] = report.summary;
    return out;
}

// ---------------------------------------------------------------------------
// Endpoint probes

DnsProbeResult test_dns(const std::string& host, const ProbeOptions& options) {
    const std::string address = fmt::format("{}:{}", host, kDnsProbePort);
    const auto start = options.clock->steady_now();
    auto resolved = platform::resolve_socket_address(address, *options.resolver);
    DnsProbeResult result;
    result.ms = elapsed_ms(start, options.clock->steady_now());
    if (!resolved) {
        result.error = resolved.error();
        return result;
    }
    result.ips = std::move(resolved).value();
    if (result.ips.empty()) {
        result.error = std::string(kNoAddresses);
        return result;
    }
    result.ok = true;
    return result;
}

EndpointDiagnostic diagnose_endpoint(const std::string& host, const std::string& url, const ProbeOptions& options) {
    const DnsProbeResult dns = test_dns(host, options);
    EndpointDiagnostic diagnostic;
    diagnostic.host = host;
    diagnostic.url = url;
    diagnostic.dns_ok = dns.ok;
    diagnostic.dns_ms = dns.ms;
    diagnostic.dns_error = dns.error;
    diagnostic.resolved_ips = dns.ips;
    probe_http(diagnostic, options);
    return diagnostic;
}

std::vector<DiagnosticEndpoint> diagnostic_endpoints() {
    std::vector<DiagnosticEndpoint> endpoints;
    for (const auto& setting : kDiagnosticEndpoints) {
        const std::string base = endpoints::get(setting.base_url_key);
        endpoints.push_back({url_host(base), join_url(base, setting.path)});
    }
    return endpoints;
}

std::string endpoint_log_line(const EndpointDiagnostic& d) {
    const std::string& error = d.http_error ? *d.http_error : d.dns_error ? *d.dns_error : std::string();
    return fmt::format("  {} — DNS: {} ({}ms), HTTP: {} ({}ms) {}", d.host, d.dns_ok ? "OK" : "FAIL", d.dns_ms,
                       d.http_ok ? "OK" : "FAIL", d.http_ms.value_or(0), error);
}

std::string diagnostics_summary(const std::vector<EndpointDiagnostic>& endpoints) {
    std::vector<std::string> pieces;
    for (const auto& d : endpoints) {
        const std::string dns = d.dns_ok ? fmt::format("dns:{}ms", d.dns_ms)
                                         : fmt::format("dns:FAIL({})", d.dns_error.value_or(""));
        const std::string http =
            d.http_ok ? fmt::format("http:{}ms/{}", d.http_ms.value_or(0), d.http_status.value_or(0))
                      : fmt::format("http:FAIL({})", d.http_error.value_or(""));
        pieces.push_back(fmt::format("{}[{},{}]", d.host, dns, http));
    }
    return join(pieces, " | ");
}

NetworkDiagnosticsReport run_network_diagnostics(const std::vector<DiagnosticEndpoint>& endpoints,
                                                 const ProbeOptions& options) {
    logging::info(kLogTarget, "Running network diagnostics...");
    NetworkDiagnosticsReport report;
    for (const auto& endpoint : endpoints) {
        report.endpoints.push_back(diagnose_endpoint(endpoint.host, endpoint.url, options));
        logging::info(kLogTarget, "{}", endpoint_log_line(report.endpoints.back()));
    }
    report.all_ok = true;
    for (const auto& d : report.endpoints) report.all_ok = report.all_ok && d.dns_ok && d.http_ok;
    report.summary = diagnostics_summary(report.endpoints);
    report.timestamp = time_format::report_time(options.clock->now());
    logging::info(kLogTarget, "Network diagnostics complete: {}", report.summary);
    return report;
}

NetworkDiagnosticsReport run_network_diagnostics() { return run_network_diagnostics(diagnostic_endpoints()); }

std::string quick_diagnosis_text(const EndpointDiagnostic& d) {
    std::vector<std::string> parts;
    if (d.dns_ok) {
        parts.push_back(fmt::format("dns:OK({}ms)", d.dns_ms));
        std::vector<std::string> v4, v6;
        for (const auto& ip : d.resolved_ips) {
            if (ip.find('.') != std::string::npos) v4.push_back(ip);
            if (ip.find(':') != std::string::npos) v6.push_back(ip);
        }
        if (!v4.empty()) parts.push_back("ipv4:" + join(v4, ","));
        if (!v6.empty()) parts.push_back("ipv6:" + join(v6, ","));
    } else {
        parts.push_back(fmt::format("dns:FAIL({})", d.dns_error.value_or("unknown")));
    }
    if (d.http_ok) {
        parts.push_back(fmt::format("http:OK({}ms,{})", d.http_ms.value_or(0), d.http_status.value_or(0)));
    } else {
        parts.push_back(fmt::format("http:FAIL({}ms,{})", d.http_ms.value_or(0), d.http_error.value_or("unknown")));
    }
    return join(parts, "|");
}

std::string quick_diagnose(const std::string& host, const std::string& url, const ProbeOptions& options) {
    return quick_diagnosis_text(diagnose_endpoint(host, url, options));
}

std::optional<std::string_view> after_http_scheme(std::string_view url) {
    if (url.substr(0, 8) == "https://") return url.substr(8);
    if (url.substr(0, 7) == "http://") return url.substr(7);
    return std::nullopt;
}

std::string_view extract_host(std::string_view url) {
    const auto rest = after_http_scheme(url);
    if (!rest) return url;
    return rest->substr(0, rest->find('/'));
}

// ---------------------------------------------------------------------------
// Connectivity snapshot

TcpProbeResult test_tcp(const std::string& host, std::uint16_t port, std::shared_ptr<const platform::Resolver> resolver,
                        std::chrono::milliseconds limit) {
    const std::string address = fmt::format("{}:{}", host, port);
    const auto start = steady_clock::now();
    const auto deadline = start + limit;
    TcpProbeResult result;
    auto finish = [&](bool ok, std::optional<std::string> error) {
        result.ok = ok;
        result.ms = elapsed_ms(start, steady_clock::now());
        result.error = std::move(error);
        return result;
    };
    auto timed_out = [&] { return finish(false, std::string(kTcpTimedOut)); };
    auto failed = [&](const std::string& cause) { return finish(false, fmt::format(fmt::runtime(kTcpFailed), cause)); };

    // The name is resolved on the blocking pool so that a hanging resolver
    // still ends the probe at the deadline.
    auto pending = std::make_shared<PendingResolution>();
    Executor::blocking().spawn([pending, resolver, address] {
        std::optional<Result<std::vector<std::string>>> outcome;
        try {
            outcome.emplace(platform::resolve_socket_address(address, *resolver));
        } catch (const std::exception& e) {
            outcome.emplace(fail(e.what()));
        } catch (...) {
            outcome.emplace(fail("name resolution failed"));
        }
        std::lock_guard lock(pending->mutex);
        pending->result = std::move(outcome);
        pending->done.notify_all();
    });
    std::vector<std::string> addresses;
    {
        std::unique_lock lock(pending->mutex);
        if (!pending->done.wait_until(lock, deadline, [&] { return pending->result.has_value(); })) return timed_out();
        if (!*pending->result) return failed(pending->result->error());
        addresses = pending->result->value();
    }
    if (addresses.empty()) return failed("could not resolve to any address");

    int last_error = 0;
    for (const auto& ip : addresses) {
        switch (connect_once(ip, port, deadline, last_error)) {
            case ConnectOutcome::Connected: return finish(true, std::nullopt);
            case ConnectOutcome::TimedOut: return timed_out();
            case ConnectOutcome::Failed: break;
        }
    }
    return failed(std::strerror(last_error));
}

ConnectivityOptions connectivity_defaults() {
    ConnectivityOptions options;
    options.web_service_host = url_host(endpoints::get("web_service"));
    options.public_resolver = endpoints::get("public_dns_resolver");
    options.public_resolver_name = endpoints::get("public_dns_resolver_name");
    return options;
}

std::string_view connectivity_signal(const Json& dns, const Json& dns_orvalis_api, const Json& tcp_443,
                                     const Json& internet) {
    if (!good(dns)) return good(dns_orvalis_api) ? "dns_selective_failure" : "dns_total_failure";
    if (!good(tcp_443) && good(internet)) return "host_blocked_or_down";
    if (good(internet)) return "network_ok";
    return "no_internet";
}

Json connectivity_snapshot(const std::string& url) { return connectivity_snapshot(url, connectivity_defaults()); }

Json connectivity_snapshot(const std::string& url, const ConnectivityOptions& options) {
    const std::string host(extract_host(url));
    ProbeOptions probe;
    probe.resolver = options.resolver;

    auto target_dns = spawn_blocking([host, probe] { return test_dns(host, probe); });
    auto api_dns = spawn_blocking([api = options.web_service_host, probe] { return test_dns(api, probe); });
    Json dns = dns_object_from(target_dns);
    Json dns_api = dns_object_from(api_dns);

    auto internet_probe = spawn_blocking([options] {
        return test_tcp(options.public_resolver, options.public_resolver_port, options.resolver, options.tcp_limit);
    });
    const TcpProbeResult target_tcp = test_tcp(host, options.target_port, options.resolver, options.tcp_limit);
    Json tcp_443 = tcp_object(target_tcp);
    Json internet;
    try {
        internet = tcp_object(internet_probe.get());
    } catch (...) {
        internet = Json::object();
        internet["ok"] = false;
        internet["error"] = std::string(kTaskFailed);
    }
    internet["note"] = fmt::format(fmt::runtime(kInternetNote), options.public_resolver, options.public_resolver_port,
                                   options.public_resolver_name);

    Json snapshot = Json::object();
    snapshot["host"] = host;
    snapshot["signal"] = std::string(connectivity_signal(dns, dns_api, tcp_443, internet));
    snapshot["dns"] = std::move(dns);
    snapshot["dns_orvalis_api"] = std::move(dns_api);
    snapshot["tcp_443"] = std::move(tcp_443);
    snapshot["internet"] = std::move(internet);
    return snapshot;
}

// ---------------------------------------------------------------------------

void register_network_commands() {
    lib::bind("run_network_diagnostics", [](const lib::Args&) -> Result<OJson> {
        return to_json(run_network_diagnostics());
    });
}

}  // namespace orvalis::commands::network
