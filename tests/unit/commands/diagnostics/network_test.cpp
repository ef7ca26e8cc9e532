#include "commands/diagnostics/network.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fixture_server.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "log_capture.hpp"
#include "recording_app_handle.hpp"

namespace orvalis::commands::network {
namespace {

using namespace std::chrono_literals;
using testing::FixtureServer;
using testing::Reply;
using testing::closed_port;

// Answers host names from a table; every other name fails with the text the
// system resolver gives for an unknown name. Names listed in `hanging` block
// until release(); names in `throwing` throw.
class FakeResolver final : public platform::Resolver {
public:
    std::map<std::string, Result<std::vector<std::string>>> answers;
    std::vector<std::string> hanging;
    std::vector<std::string> throwing;

    Result<std::vector<std::string>> lookup(const std::string& host) const override {
        {
            std::unique_lock lock(mutex_);
            asked_.push_back(host);
            if (std::find(throwing.begin(), throwing.end(), host) != throwing.end()) {
                throw std::runtime_error("resolver crashed");
            }
            if (std::find(hanging.begin(), hanging.end(), host) != hanging.end()) {
                released_cv_.wait(lock, [this] { return released_; });
            }
        }
        auto it = answers.find(host);
        if (it == answers.end()) return fail("Name or service not known");
        return it->second;
    }

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        released_cv_.notify_all();
    }

    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable released_cv_;
    mutable std::vector<std::string> asked_;
    bool released_ = false;
};

// A fixed wall clock for report timestamps; monotonic time is real.
class FixedWallClock final : public Clock {
public:
    explicit FixedWallClock(std::chrono::system_clock::time_point at) : at_(at) {}
    std::chrono::system_clock::time_point now() const override { return at_; }
    std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }

private:
    std::chrono::system_clock::time_point at_;
};

// The request limit injected where a test waits for a time-out.
constexpr auto kShortLimit = 300ms;

ProbeOptions loopback_options(std::shared_ptr<FakeResolver> resolver) {
    ProbeOptions options;
    options.resolver = std::move(resolver);
    return options;
}

std::shared_ptr<FakeResolver> resolver_with(std::map<std::string, Result<std::vector<std::string>>> answers) {
    auto resolver = std::make_shared<FakeResolver>();
    resolver->answers = std::move(answers);
    return resolver;
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// ---------------------------------------------------------------------------

TEST(ExtractHost, TakesTheHostPartOfHttpAndHttpsUrlsOnly) {
    struct Case {
        std::string_view url;
        std::string_view host;
    };
    const Case cases[] = {
        {"https://piston-data.mojang.com/v1/objects/abc/client.jar", "piston-data.mojang.com"},
        {"http://example.com/a/b", "example.com"},
        {"https://example.com", "example.com"},
        {"https://example.com:8443/x", "example.com:8443"},
        {"https://user:pw@example.com/x", "user:pw@example.com"},
        {"https://example.com?q=1/2", "example.com?q=1"},
        {"https://", ""},
        {"http://", ""},
        {"HTTPS://example.com/x", "HTTPS://example.com/x"},
        {"ftp://example.com/x", "ftp://example.com/x"},
        {"example.com/path", "example.com/path"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_host(c.url), c.host) << c.url;
}

TEST(TestDns, ResolvesThroughTheResolverAndTakesLiteralsAsTheyAre) {
    auto resolver = resolver_with({
        {"two.test", std::vector<std::string>{"10.1.1.1", "fd00::1", "10.1.1.1"}},
        {"empty.test", std::vector<std::string>{}},
        {"broken.test", fail("Temporary failure in name resolution")},
    });
    ProbeOptions options = loopback_options(resolver);
    struct Case {
        std::string host;
        bool ok;
        std::vector<std::string> ips;
        std::optional<std::string> error;
        std::optional<std::string> looked_up;  // the name the resolver was asked, if any
    };
    const Case cases[] = {
        {"two.test", true, {"10.1.1.1", "fd00::1", "10.1.1.1"}, std::nullopt, "two.test"},
        {"empty.test", false, {}, "No addresses resolved", "empty.test"},
        {"broken.test", false, {}, "Temporary failure in name resolution", "broken.test"},
        {"unknown.test", false, {}, "Name or service not known", "unknown.test"},
        {"127.0.0.1", true, {"127.0.0.1"}, std::nullopt, std::nullopt},
        {"::1", true, {"::1"}, std::nullopt, std::nullopt},
        {"[::1]", true, {"::1"}, std::nullopt, std::nullopt},
        {"::FFFF:127.0.0.1", true, {"::ffff:127.0.0.1"}, std::nullopt, std::nullopt},
        {"2001:DB8:0:0:0:0:0:1", true, {"2001:db8::1"}, std::nullopt, std::nullopt},
        // A host with a port keeps it in the name, which then fails to resolve.
        {"two.test:8443", false, {}, "Name or service not known", "two.test:8443"},
    };
    for (const auto& c : cases) {
        const auto before = resolver->asked().size();
        const DnsProbeResult result = test_dns(c.host, options);
        EXPECT_EQ(result.ok, c.ok) << c.host;
        EXPECT_EQ(result.ips, c.ips) << c.host;
        EXPECT_EQ(result.error, c.error) << c.host;
        const auto asked = resolver->asked();
        if (c.looked_up) {
            ASSERT_EQ(asked.size(), before + 1) << c.host;
            EXPECT_EQ(asked.back(), *c.looked_up) << c.host;
        } else {
            EXPECT_EQ(asked.size(), before) << c.host << " must not be looked up";
        }
    }
}

TEST(TestDns, SystemResolverTakesLiteralsWithoutLookup) {
    ProbeOptions options;  // the real resolver; a literal never leaves the process
    const DnsProbeResult result = test_dns("127.0.0.1", options);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.ips, std::vector<std::string>{"127.0.0.1"});
    EXPECT_FALSE(result.error);
}

// ---------------------------------------------------------------------------
// Endpoint probe against the loopback fixture server

class EndpointProbe : public ::testing::Test {
protected:
    FixtureServer server;
    std::shared_ptr<FakeResolver> resolver = resolver_with({{"meta.test", std::vector<std::string>{"127.0.0.1"}}});
    ProbeOptions options = loopback_options(resolver);
};

TEST_F(EndpointProbe, AnyAnswerMeansTheHostIsReachable) {
    server.serve_json("/ok", "{}");
    server.route("*", "/server-error", [](const auto&) { return Reply::text("boom", 500); });
    server.route("*", "/unavailable", [](const auto&) { return Reply::text("later", 503); });
    struct Case {
        std::string path;
        std::uint16_t status;
    };
    const Case cases[] = {{"/ok", 200}, {"/missing", 404}, {"/server-error", 500}, {"/unavailable", 503}};
    for (const auto& c : cases) {
        const EndpointDiagnostic d = diagnose_endpoint("meta.test", server.url(c.path), options);
        EXPECT_TRUE(d.http_ok) << c.path;
        EXPECT_EQ(d.http_status, c.status) << c.path;
        EXPECT_TRUE(d.http_ms.has_value()) << c.path;
        EXPECT_FALSE(d.http_error) << c.path;
        EXPECT_TRUE(d.dns_ok);
        EXPECT_EQ(d.resolved_ips, std::vector<std::string>{"127.0.0.1"});
    }
    // One HEAD request per probe, with the launcher's user agent.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "HEAD");
        EXPECT_EQ(r.header("user-agent"), std::string(net::http::kUserAgent));
    }
}

TEST_F(EndpointProbe, FailuresAreClassifiedByWhatWentWrong) {
    testing::Fault silence;
    silence.delay = 1h;
    server.set_fault("/silent", silence);
    options.http.total_timeout = kShortLimit;
    // Failures that are neither a time-out, a connection failure nor a send
    // failure keep the client's own text ("" as prefix).
    const std::string_view classified[] = {"Connection timed out", "TCP/TLS connection failed: ", "Request error: "};
    struct Case {
        std::string name;
        std::string url;
        std::string prefix;  // the exact text when it has no client text after it
        bool exact;
    };
    const Case cases[] = {
        {"closed port", "http://127.0.0.1:" + std::to_string(closed_port()) + "/", "TCP/TLS connection failed: ", false},
        {"silent server", server.url("/silent"), "Connection timed out (>10s)", true},
        {"bad port in URL", "http://127.0.0.1:99999/", "", false},
        {"scheme not allowed", "ftp://127.0.0.1/", "", false},
    };
    for (const auto& c : cases) {
        const EndpointDiagnostic d = diagnose_endpoint("meta.test", c.url, options);
        EXPECT_FALSE(d.http_ok) << c.name;
        EXPECT_FALSE(d.http_status) << c.name;
        ASSERT_TRUE(d.http_ms) << c.name;
        ASSERT_TRUE(d.http_error) << c.name;
        const std::string& error = *d.http_error;
        if (c.exact) {
            EXPECT_EQ(error, c.prefix) << c.name;
        } else {
            EXPECT_TRUE(starts_with(error, c.prefix)) << c.name << ": " << error;
            EXPECT_GT(error.size(), c.prefix.size()) << c.name << ": the client's text is missing";
        }
        if (c.prefix.empty()) {
            for (auto other : classified) EXPECT_FALSE(starts_with(error, other)) << c.name << ": " << error;
        }
    }
    // The silent server was asked once; the probe waited for it (about the
    // injected limit) and gave up long before the server would have answered.
    EXPECT_EQ(server.request_count("/silent"), 1u);
    const EndpointDiagnostic again = diagnose_endpoint("meta.test", server.url("/silent"), options);
    EXPECT_EQ(again.http_error, "Connection timed out (>10s)");
    EXPECT_GE(again.http_ms.value_or(0), static_cast<std::uint64_t>(kShortLimit.count() / 2));
}

TEST_F(EndpointProbe, RequestIsMadeEvenWhenTheNameDoesNotResolve) {
    server.serve_json("/v2/versions", "[]");
    const EndpointDiagnostic d = diagnose_endpoint("nowhere.test", server.url("/v2/versions"), options);
    EXPECT_FALSE(d.dns_ok);
    EXPECT_EQ(d.dns_error, "Name or service not known");
    EXPECT_TRUE(d.resolved_ips.empty());
    EXPECT_TRUE(d.http_ok);
    EXPECT_EQ(d.http_status, 200);
    EXPECT_EQ(server.request_count("/v2/versions"), 1u);
}

TEST_F(EndpointProbe, NoClientMeansNoRequestAndNoTime) {
    options.build_client = [](const net::http::HttpClientConfig&) -> Result<net::http::HttpClient> {
        return fail("Failed to create HTTP client: out of handles");
    };
    const EndpointDiagnostic d = diagnose_endpoint("meta.test", server.url("/"), options);
    EXPECT_FALSE(d.http_ok);
    EXPECT_FALSE(d.http_ms);
    EXPECT_FALSE(d.http_status);
    EXPECT_EQ(d.http_error, "Client build error: Failed to create HTTP client: out of handles");
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(quick_diagnosis_text(d),
              "dns:OK(" + std::to_string(d.dns_ms) +
                  "ms)|ipv4:127.0.0.1|http:FAIL(0ms,Client build error: Failed to create HTTP client: out of handles)");
}

TEST_F(EndpointProbe, ProbesUseTheDiagnosticsClientSettings) {
    net::http::HttpClientConfig seen{};
    options = ProbeOptions{};
    options.resolver = resolver;
    options.build_client = [&](const net::http::HttpClientConfig& config) {
        seen = config;
        return net::http::build_client(config);
    };
    server.serve_json("/", "{}");
    EXPECT_TRUE(diagnose_endpoint("meta.test", server.url("/"), options).http_ok);
    EXPECT_EQ(seen.total_timeout, 10s);
    EXPECT_EQ(seen.connect_timeout, 10s);
    EXPECT_EQ(seen.pool_idle_timeout, 10s);
    EXPECT_EQ(seen.max_idle_per_host, 2u);
    EXPECT_TRUE(seen.http1_only);
}

// ---------------------------------------------------------------------------
// Texts built from probe results

EndpointDiagnostic probe_result(std::string host, bool dns_ok, std::uint64_t dns_ms,
                                std::optional<std::string> dns_error, std::vector<std::string> ips, bool http_ok,
                                std::optional<std::uint64_t> http_ms, std::optional<std::uint16_t> status,
                                std::optional<std::string> http_error) {
    EndpointDiagnostic d;
    d.host = std::move(host);
    d.url = "https://" + d.host + "/";
    d.dns_ok = dns_ok;
    d.dns_ms = dns_ms;
    d.dns_error = std::move(dns_error);
    d.resolved_ips = std::move(ips);
    d.http_ok = http_ok;
    d.http_ms = http_ms;
    d.http_status = status;
    d.http_error = std::move(http_error);
    return d;
}

TEST(QuickDiagnosis, JoinsTheProbePartsInOrder) {
    struct Case {
        EndpointDiagnostic d;
        std::string text;
    };
    const Case cases[] = {
        {probe_result("a", true, 12, {}, {"1.2.3.4", "5.6.7.8"}, true, 40, 200, {}),
         "dns:OK(12ms)|ipv4:1.2.3.4,5.6.7.8|http:OK(40ms,200)"},
        {probe_result("a", true, 3, {}, {"2001:db8::1", "1.2.3.4"}, true, 9, 404, {}),
         "dns:OK(3ms)|ipv4:1.2.3.4|ipv6:2001:db8::1|http:OK(9ms,404)"},
        // An IPv4-mapped address contains both a dot and a colon.
        {probe_result("a", true, 1, {}, {"::ffff:1.2.3.4"}, false, 10000, {}, "Connection timed out (>10s)"),
         "dns:OK(1ms)|ipv4:::ffff:1.2.3.4|ipv6:::ffff:1.2.3.4|http:FAIL(10000ms,Connection timed out (>10s))"},
        {probe_result("a", false, 7, "Name or service not known", {}, false, 15, {}, "TCP/TLS connection failed: x"),
         "dns:FAIL(Name or service not known)|http:FAIL(15ms,TCP/TLS connection failed: x)"},
        {probe_result("a", false, 7, {}, {}, false, {}, {}, {}), "dns:FAIL(unknown)|http:FAIL(0ms,unknown)"},
        {probe_result("a", true, 0, {}, {}, true, 5, 204, {}), "dns:OK(0ms)|http:OK(5ms,204)"},
    };
    for (const auto& c : cases) EXPECT_EQ(quick_diagnosis_text(c.d), c.text);
}

TEST(QuickDiagnosis, ProbesTheGivenEndpoint) {
    FixtureServer server;
    server.serve_json("/mc/game/version_manifest_v2.json", "{}");
    auto resolver = resolver_with({{"piston-meta.test", std::vector<std::string>{"127.0.0.1", "::1"}}});
    const std::string text =
        quick_diagnose("piston-meta.test", server.url("/mc/game/version_manifest_v2.json"), loopback_options(resolver));
    // dns:OK({n}ms)|ipv4:127.0.0.1|ipv6:::1|http:OK({n}ms,200)
    ASSERT_TRUE(starts_with(text, "dns:OK(")) << text;
    EXPECT_NE(text.find("ms)|ipv4:127.0.0.1|ipv6:::1|http:OK("), std::string::npos) << text;
    EXPECT_TRUE(text.size() > 7 && text.compare(text.size() - 7, 7, "ms,200)") == 0) << text;
}

TEST(DiagnosticsTexts, SummaryAndProgressLines) {
    const std::vector<EndpointDiagnostic> endpoints = {
        probe_result("meta.test", true, 12, {}, {"1.2.3.4"}, true, 40, 200, {}),
        probe_result("api.test", false, 3, "Name or service not known", {}, false, 8, {},
                     "TCP/TLS connection failed: refused"),
        probe_result("cdn.test", true, 1, {}, {"1.2.3.4"}, false, {}, {}, "Client build error: x"),
    };
    EXPECT_EQ(diagnostics_summary(endpoints),
              "meta.test[dns:12ms,http:40ms/200] | "
              "api.test[dns:FAIL(Name or service not known),http:FAIL(TCP/TLS connection failed: refused)] | "
              "cdn.test[dns:1ms,http:FAIL(Client build error: x)]");
    EXPECT_EQ(diagnostics_summary({}), "");

    struct Case {
        EndpointDiagnostic d;
        std::string line;
    };
    const Case cases[] = {
        // A fully good endpoint ends in a blank: the empty error text.
        {endpoints[0], "  meta.test — DNS: OK (12ms), HTTP: OK (40ms) "},
        // The HTTP error wins over the DNS error.
        {endpoints[1], "  api.test — DNS: FAIL (3ms), HTTP: FAIL (8ms) TCP/TLS connection failed: refused"},
        {endpoints[2], "  cdn.test — DNS: OK (1ms), HTTP: FAIL (0ms) Client build error: x"},
        {probe_result("d.test", false, 2, "gone", {}, true, 4, 301, {}), "  d.test — DNS: FAIL (2ms), HTTP: OK (4ms) gone"},
    };
    for (const auto& c : cases) EXPECT_EQ(endpoint_log_line(c.d), c.line);
}

TEST(DiagnosticsRecords, WriteEveryKeyInDeclaredOrder) {
    const auto failed = probe_result("api.test", false, 3, "nope", {}, false, {}, {}, "Client build error: x");
    EXPECT_EQ(to_compact(to_json(failed)),
              R"({"host":"api.test","url":"https://api.test/","dnsOk":false,"dnsMs":3,"dnsError":"nope",)"
              R"("resolvedIps":[],"httpOk":false,"httpMs":null,"httpStatus":null,"httpError":"Client build error: x"})");
    const auto good = probe_result("meta.test", true, 12, {}, {"1.2.3.4", "::1"}, true, 40, 404, {});
    EXPECT_EQ(to_compact(to_json(good)),
              R"({"host":"meta.test","url":"https://meta.test/","dnsOk":true,"dnsMs":12,"dnsError":null,)"
              R"("resolvedIps":["1.2.3.4","::1"],"httpOk":true,"httpMs":40,"httpStatus":404,"httpError":null})");

    NetworkDiagnosticsReport report{"2025-03-01T13:02:07.120+00:00", {good}, true, "s"};
    const OJson json = to_json(report);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "endpoints", "allOk", "summary"}));
}

// ---------------------------------------------------------------------------
// The five-endpoint run

TEST(RunNetworkDiagnostics, ProbesEachEndpointInOrderAndReports) {
    FixtureServer server;
    server.serve_json("/mc/game/version_manifest_v2.json", "{}");
    server.serve_json("/v2/versions", "[]");
    server.route("*", "/api/health", [](const auto&) { return Reply::text("down", 503); });
    // "/" and the project page are not served: 404 still means the host answers.
    auto resolver = resolver_with({});
    ProbeOptions options = loopback_options(resolver);
    FixedWallClock clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(1740834127120)));
    options.clock = &clock;
    const std::vector<DiagnosticEndpoint> endpoints = {
        {"127.0.0.1", server.url("/mc/game/version_manifest_v2.json")},
        {"127.0.0.1", server.url("/v2/versions")},
        {"127.0.0.1", server.url("/api/health")},
        {"127.0.0.1", server.url("/")},
        {"127.0.0.1", server.url("/v2/project/4das1Fjq")},
    };
    testing::LogCapture log{kLogTarget};
    const NetworkDiagnosticsReport report = run_network_diagnostics(endpoints, options);

    EXPECT_EQ(report.timestamp, "2025-03-01T13:02:07.120+00:00");
    ASSERT_EQ(report.endpoints.size(), 5u);
    const std::uint16_t statuses[] = {200, 200, 503, 404, 404};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(report.endpoints[i].url, endpoints[i].url);
        EXPECT_EQ(report.endpoints[i].http_status, statuses[i]) << i;
    }
    EXPECT_TRUE(report.all_ok);
    EXPECT_EQ(report.summary, diagnostics_summary(report.endpoints));

    // Requests arrived in probe order.
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/mc/game/version_manifest_v2.json", "/v2/versions", "/api/health", "/",
                                               "/v2/project/4das1Fjq"}));

    std::vector<std::string> expected_log = {"Running network diagnostics..."};
    for (const auto& d : report.endpoints) expected_log.push_back(endpoint_log_line(d));
    expected_log.push_back("Network diagnostics complete: " + report.summary);
    std::vector<std::string> messages;  // the captured "LEVEL message" lines without their level
    for (const auto& line : log.lines()) messages.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(messages, expected_log);
}

TEST(RunNetworkDiagnostics, OneUnreachableEndpointClearsAllOk) {
    FixtureServer server;
    auto resolver = resolver_with({});
    const std::vector<DiagnosticEndpoint> endpoints = {
        {"127.0.0.1", server.url("/")},
        {"down.test", "http://127.0.0.1:" + std::to_string(closed_port()) + "/"},
    };
    const auto report = run_network_diagnostics(endpoints, loopback_options(resolver));
    EXPECT_FALSE(report.all_ok);
    EXPECT_TRUE(report.endpoints[0].dns_ok && report.endpoints[0].http_ok);
    EXPECT_FALSE(report.endpoints[1].dns_ok);
    EXPECT_FALSE(report.endpoints[1].http_ok);
    EXPECT_NE(report.summary.find(" | down.test[dns:FAIL(Name or service not known),http:FAIL(TCP/TLS connection failed: "),
              std::string::npos)
        << report.summary;
}

// The command reads its five endpoints from the endpoint settings.
class DiagnosticsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        endpoints::set("diagnostics_game_metadata", server.base_url());
        endpoints::set("diagnostics_fabric_meta", server.base_url() + "/");
        endpoints::set("web_service", server.url("/svc"));
        endpoints::set("diagnostics_modrinth_cdn", server.base_url());
        endpoints::set("diagnostics_modrinth_api", server.base_url());
    }
    void TearDown() override { endpoints::reset(); }
    FixtureServer server;
};

TEST_F(DiagnosticsCommand, EndpointsComeFromTheSettings) {
    const auto list = diagnostic_endpoints();
    ASSERT_EQ(list.size(), 5u);
    const std::string paths[] = {"/mc/game/version_manifest_v2.json", "/v2/versions", "/svc/api/health", "/",
                                 "/v2/project/4das1Fjq"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(list[i].host, "127.0.0.1");
        EXPECT_EQ(list[i].url, server.url(paths[i]));
    }
}

TEST_F(DiagnosticsCommand, AnswersTheReportThroughTheRegistry) {
    server.serve_json("/mc/game/version_manifest_v2.json", "{}");
    app::bind_all_handlers();
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::pair<bool, OJson>> answer;
    ASSERT_TRUE(lib::dispatch("run_network_diagnostics", Json::object(), std::make_shared<testing::RecordingAppHandle>(),
                              [&](bool ok, const OJson& value) {
                                  std::lock_guard lock(mutex);
                                  answer.emplace(ok, value);
                                  cv.notify_all();
                              }));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->first) << answer->second.dump();
    const OJson& report = answer->second;
    std::vector<std::string> keys;
    for (const auto& item : report.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "endpoints", "allOk", "summary"}));
    EXPECT_TRUE(report["timestamp"].get<std::string>().ends_with("+00:00"));
    ASSERT_EQ(report["endpoints"].size(), 5u);
    EXPECT_EQ(report["endpoints"][0]["httpStatus"], 200);
    EXPECT_EQ(report["endpoints"][2]["url"], server.url("/svc/api/health"));
    EXPECT_EQ(report["endpoints"][2]["httpStatus"], 404);
    EXPECT_EQ(report["allOk"], true);
    EXPECT_EQ(server.request_count(), 5u);
}

// ---------------------------------------------------------------------------
// Connectivity snapshot

Json probe(std::optional<Json> ok) {
    Json object = Json::object();
    if (ok) object["ok"] = *ok;
    return object;
}

TEST(ConnectivitySignal, FirstMatchingRuleWins) {
    const Json yes = probe(true), no = probe(false);
    struct Case {
        Json dns, api, tcp, internet;
        std::string_view signal;
    };
    const Case cases[] = {
        {no, yes, yes, yes, "dns_selective_failure"},
        {no, yes, no, no, "dns_selective_failure"},
        {no, no, yes, yes, "dns_total_failure"},
        {no, no, no, no, "dns_total_failure"},
        {yes, no, no, yes, "host_blocked_or_down"},
        {yes, yes, no, yes, "host_blocked_or_down"},
        {yes, no, yes, yes, "network_ok"},
        {yes, yes, yes, no, "no_internet"},
        {yes, yes, no, no, "no_internet"},
        // Only the JSON boolean true counts as good.
        {probe(Json("true")), yes, yes, yes, "dns_selective_failure"},
        {probe(1), probe(std::nullopt), yes, yes, "dns_total_failure"},
        {yes, yes, probe(Json("yes")), yes, "host_blocked_or_down"},
        {yes, yes, yes, probe(Json(nullptr)), "no_internet"},
        {yes, yes, yes, Json::array(), "no_internet"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(connectivity_signal(c.dns, c.api, c.tcp, c.internet), c.signal) << "case " << i;
    }
}

class TcpProbe : public ::testing::Test {
protected:
    void TearDown() override { resolver->release(); }
    FixtureServer server;
    std::shared_ptr<FakeResolver> resolver = resolver_with({{"target.test", std::vector<std::string>{"127.0.0.1"}}});
};

TEST_F(TcpProbe, ConnectsRefusesAndTimesOut) {
    resolver->hanging = {"slow.test"};
    const std::uint16_t open_port = static_cast<std::uint16_t>(server.port());
    const std::uint16_t shut_port = static_cast<std::uint16_t>(closed_port());
    struct Case {
        std::string host;
        std::uint16_t port;
        bool ok;
        std::optional<std::string> error;
        std::chrono::milliseconds limit = 10s;
    };
    const Case cases[] = {
        {"target.test", open_port, true, std::nullopt},
        {"127.0.0.1", open_port, true, std::nullopt},
        {"target.test", shut_port, false, "TCP connect failed: Connection refused"},
        {"nowhere.test", open_port, false, "TCP connect failed: Name or service not known"},
        // The limit covers name resolution: a resolver that never answers times out.
        {"slow.test", open_port, false, "TCP connect timed out (>2s)", 200ms},
    };
    for (const auto& c : cases) {
        const TcpProbeResult result = test_tcp(c.host, c.port, resolver, c.limit);
        EXPECT_EQ(result.ok, c.ok) << c.host;
        EXPECT_EQ(result.error, c.error) << c.host;
        ASSERT_TRUE(result.ms) << c.host;
        if (c.host == "slow.test") {
            EXPECT_GE(*result.ms, 100u);  // it waited for the resolver, then gave up
        }
    }
}

class Snapshot : public ::testing::Test {
protected:
    void TearDown() override { resolver->release(); }

    ConnectivityOptions options(std::uint16_t target_port, std::uint16_t resolver_port) {
        ConnectivityOptions o;
        o.resolver = resolver;
        o.web_service_host = "api.orvalis.test";
        o.public_resolver = "127.0.0.1";
        o.public_resolver_name = "Loopback DNS";
        o.target_port = target_port;
        o.public_resolver_port = resolver_port;
        o.tcp_limit = 10s;  // loopback connections succeed or fail at once
        return o;
    }

    FixtureServer target;         // stands in for the download host's port 443
    FixtureServer public_dns;     // stands in for the public resolver's port 53
    std::uint16_t open_target = static_cast<std::uint16_t>(target.port());
    std::uint16_t open_dns = static_cast<std::uint16_t>(public_dns.port());
    std::uint16_t shut = static_cast<std::uint16_t>(closed_port());
    std::shared_ptr<FakeResolver> resolver = resolver_with({
        {"files.test", std::vector<std::string>{"127.0.0.1"}},
        {"api.orvalis.test", std::vector<std::string>{"127.0.0.1", "::1"}},
    });
};

TEST_F(Snapshot, VerdictFollowsTheProbes) {
    struct Case {
        std::string name;
        std::string url;
        std::uint16_t target_port, resolver_port;
        bool api_resolves;
        std::string_view signal;
    };
    const Case cases[] = {
        {"all good", "https://files.test/a/b.jar", open_target, open_dns, true, "network_ok"},
        {"target refuses", "https://files.test/a/b.jar", shut, open_dns, true, "host_blocked_or_down"},
        {"port 53 blocked", "https://files.test/a/b.jar", open_target, shut, true, "no_internet"},
        {"target name unknown", "https://gone.test/a", open_target, open_dns, true, "dns_selective_failure"},
        {"no names at all", "https://gone.test/a", open_target, open_dns, false, "dns_total_failure"},
        {"url with port", "https://files.test:8443/a", open_target, open_dns, true, "dns_selective_failure"},
        {"bare host", "files.test", open_target, open_dns, true, "network_ok"},
        {"no scheme, with path", "files.test/a", open_target, open_dns, true, "dns_selective_failure"},
        {"ip literal", "http://127.0.0.1/x", open_target, open_dns, true, "network_ok"},
    };
    for (const auto& c : cases) {
        if (!c.api_resolves) resolver->answers.erase("api.orvalis.test");
        const Json snapshot = connectivity_snapshot(c.url, options(c.target_port, c.resolver_port));
        if (!c.api_resolves) resolver->answers.insert_or_assign("api.orvalis.test", std::vector<std::string>{"127.0.0.1", "::1"});
        EXPECT_EQ(snapshot["signal"], c.signal) << c.name << ": " << snapshot.dump();
        EXPECT_EQ(snapshot["host"], std::string(extract_host(c.url))) << c.name;
        // Both TCP probes always run and are recorded.
        EXPECT_TRUE(snapshot["tcp_443"].contains("ms")) << c.name;
        EXPECT_TRUE(snapshot["internet"].contains("ms")) << c.name;
    }
}

TEST_F(Snapshot, ObjectListsItsProbesWithSortedKeys) {
    const Json snapshot = connectivity_snapshot("https://files.test/a", options(shut, open_dns));
    const std::string expected_prefix =
        R"({"dns":{"ips":["127.0.0.1"],"ms":)";
    const std::string text = to_compact(snapshot);
    EXPECT_TRUE(starts_with(text, expected_prefix)) << text;

    std::vector<std::string> keys;
    for (const auto& item : snapshot.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"dns", "dns_orvalis_api", "host", "internet", "signal", "tcp_443"}));

    EXPECT_EQ(snapshot["dns_orvalis_api"]["ips"], Json({"127.0.0.1", "::1"}));
    EXPECT_EQ(snapshot["dns_orvalis_api"]["ok"], true);
    EXPECT_FALSE(snapshot["dns"].contains("error"));

    const Json& tcp = snapshot["tcp_443"];
    EXPECT_EQ(tcp["ok"], false);
    EXPECT_EQ(tcp["error"], "TCP connect failed: Connection refused");
    keys.clear();
    for (const auto& item : tcp.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"error", "ms", "ok"}));

    const Json& internet = snapshot["internet"];
    EXPECT_EQ(internet["ok"], true);
    EXPECT_EQ(internet["note"], "TCP connect to 127.0.0.1:" + std::to_string(open_dns) +
                                    " (Loopback DNS) — if this fails, no internet at all");
    keys.clear();
    for (const auto& item : internet.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ms", "note", "ok"}));
}

TEST_F(Snapshot, FailedNameProbesKeepTheirErrorAndNoAddresses) {
    resolver->answers.insert_or_assign("empty.test", std::vector<std::string>{});
    const Json snapshot = connectivity_snapshot("https://empty.test/x", options(open_target, open_dns));
    const Json& dns = snapshot["dns"];
    EXPECT_EQ(dns["ok"], false);
    EXPECT_EQ(dns["error"], "No addresses resolved");
    EXPECT_FALSE(dns.contains("ips"));
    EXPECT_TRUE(dns.contains("ms"));
    EXPECT_EQ(snapshot["signal"], "dns_selective_failure");
}

TEST_F(Snapshot, ACrashedNameProbeIsRecordedAsSuch) {
    resolver->throwing = {"files.test"};
    const Json snapshot = connectivity_snapshot("https://files.test/x", options(open_target, open_dns));
    EXPECT_EQ(snapshot["dns"], Json({{"error", "spawn_blocking panicked"}, {"ok", false}}));
    EXPECT_EQ(snapshot["signal"], "dns_selective_failure");
}

TEST(SnapshotDefaults, ComeFromTheEndpointSettings) {
    endpoints::set("web_service", "https://api.example.test:8443/base");
    endpoints::set("public_dns_resolver", "192.0.2.53");
    endpoints::set("public_dns_resolver_name", "Example DNS");
    const ConnectivityOptions o = connectivity_defaults();
    endpoints::reset();
    EXPECT_EQ(o.web_service_host, "api.example.test");
    EXPECT_EQ(o.public_resolver, "192.0.2.53");
    EXPECT_EQ(o.public_resolver_name, "Example DNS");
    EXPECT_EQ(o.target_port, 443);
    EXPECT_EQ(o.public_resolver_port, 53);
    EXPECT_EQ(o.tcp_limit, 2s);
}

}  // namespace
}  // namespace orvalis::commands::network
