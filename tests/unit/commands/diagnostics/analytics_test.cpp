#include "commands/diagnostics/analytics.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fixture_server.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "log_capture.hpp"
#include "recording_app_handle.hpp"

namespace orvalis::commands::analytics {
namespace {

using namespace std::chrono_literals;
using testing::FixtureServer;
using testing::LogCapture;
using testing::Reply;

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The web service on loopback, under the base path "/svc".
class WebService : public ::testing::Test {
protected:
    FixtureServer server;
    ServiceOptions options{server.url("/svc")};
    std::string url(std::string_view path) const { return server.url(std::string("/svc") + std::string(path)); }
};

// ---------------------------------------------------------------------------
// Heartbeats and session end

TEST(HeartbeatBody, IsTheSessionIdAloneAndCompact) {
    struct Case {
        std::string session_id;
        std::string body;
    };
    const Case cases[] = {
        {"3f2a-77", R"({"sessionId":"3f2a-77"})"},
        {"", R"({"sessionId":""})"},
        {" padded ", R"({"sessionId":" padded "})"},
        {"quote\"back\\slash\n", R"({"sessionId":"quote\"back\\slash\n"})"},
        {"h\xC3\xA9", "{\"sessionId\":\"h\xC3\xA9\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(heartbeat_body(c.session_id), c.body);
}

TEST_F(WebService, SessionCallsPostTheSessionIdToTheirPaths) {
    server.route("POST", "/svc/api/playercount/heartbeat", [](const auto&) { return Reply::text("", 204); });
    server.route("POST", "/svc/api/playercount/disconnect", [](const auto&) { return Reply::json("{\"ok\":true}"); });
    struct Case {
        std::string name;
        std::function<Status(const std::string&, const ServiceOptions&)> call;
        std::string path;
        std::string session_id;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"heartbeat", send_heartbeat, "/svc/api/playercount/heartbeat", "s-1",
         {"DEBUG Sending heartbeat for session: s-1", "DEBUG Heartbeat sent successfully for session: s-1"}},
        {"empty heartbeat", send_heartbeat, "/svc/api/playercount/heartbeat", "",
         {"DEBUG Sending heartbeat for session: ", "DEBUG Heartbeat sent successfully for session: "}},
        {"end", end_session, "/svc/api/playercount/disconnect", "s-2",
         {"DEBUG Ending session: s-2", "DEBUG Session ended successfully: s-2"}},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        LogCapture log{kLogTarget};
        const Status sent = c.call(c.session_id, options);
        ASSERT_TRUE(sent) << c.name << ": " << sent.error();
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, c.path);
        EXPECT_EQ(requests[0].body, heartbeat_body(c.session_id));
        EXPECT_EQ(requests[0].header("content-type"), "application/json");
        EXPECT_EQ(requests[0].header("user-agent"), std::string(net::http::kUserAgent));
        EXPECT_FALSE(requests[0].header("authorization"));
        EXPECT_EQ(log.lines(), c.log) << c.name;
    }
}

TEST_F(WebService, SessionCallFailuresNameTheStatusAndTheText) {
    struct Case {
        std::string name;
        bool heartbeat;
        int status;
        std::string body;
        std::string message;
        std::string error_log;
    };
    const Case cases[] = {
        {"heartbeat 500", true, 500, "oops", "Server returned 500 Internal Server Error: oops",
         "ERROR Heartbeat failed with status 500 Internal Server Error: oops"},
        {"heartbeat 599", true, 599, "odd", "Server returned 599 <unknown status code>: odd",
         "ERROR Heartbeat failed with status 599 <unknown status code>: odd"},
        {"heartbeat 404 with an empty body", true, 404, "", "Server returned 404 Not Found: ",
         "ERROR Heartbeat failed with status 404 Not Found: "},
        {"end 503", false, 503, "busy", "Server returned 503 Service Unavailable: busy",
         "ERROR End session failed with status 503 Service Unavailable: busy"},
    };
    for (const auto& c : cases) {
        const std::string path = c.heartbeat ? "/svc/api/playercount/heartbeat" : "/svc/api/playercount/disconnect";
        server.route("POST", path, [&c](const auto&) { return Reply::text(c.body, c.status); });
        LogCapture log{kLogTarget};
        const Status sent = c.heartbeat ? send_heartbeat("s", options) : end_session("s", options);
        ASSERT_FALSE(sent) << c.name;
        EXPECT_EQ(sent.error(), c.message) << c.name;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[1], c.error_log) << c.name;
    }
}

TEST_F(WebService, AnUnreadableErrorBodyLeavesAnEmptyText) {
    testing::Fault cut;
    cut.status = 500;
    cut.body = std::string(4096, 'x');
    cut.drop_after = 10;
    server.set_fault("/svc/api/playercount/heartbeat", cut);
    const Status sent = send_heartbeat("s", options);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "Server returned 500 Internal Server Error: ");
}

TEST(SessionCalls, NoAnswerIsARequestFailure) {
    ServiceOptions options{"http://127.0.0.1:" + std::to_string(testing::closed_port())};
    LogCapture log{kLogTarget};
    const Status sent = end_session("s", options);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(starts_with(sent.error(), "Request failed: ")) << sent.error();
    EXPECT_GT(sent.error().size(), std::string("Request failed: ").size());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "ERROR End session request failed: " + sent.error().substr(16));
}

TEST_F(WebService, ASilentServiceTimesOutAtTheClientLimit) {
    testing::Fault silence;
    silence.delay = 1h;
    server.set_fault("/svc/api/playercount/heartbeat", silence);
    options.http.total_timeout = 200ms;
    const Status sent = send_heartbeat("s", options);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(starts_with(sent.error(), "Request failed: ")) << sent.error();
}

TEST_F(WebService, NoClientMeansNothingIsSent) {
    options.build_client = [](const net::http::HttpClientConfig&) -> Result<net::http::HttpClient> {
        return fail("Failed to create HTTP client: out of handles");
    };
    const Status beat = send_heartbeat("s", options);
    const auto posted = post_api(url("/api/launcher-analytics/events"), Json::array(), options);
    const auto fetched = fetch_api(url("/api/partners"), options);
    for (const std::string& message : {beat.error(), posted.error(), fetched.error()}) {
        EXPECT_EQ(message, "Failed to create HTTP client: out of handles");
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(WebService, CallsUseTheStandardClientSettings) {
    std::vector<net::http::HttpClientConfig> seen;
    options.build_client = [&](const net::http::HttpClientConfig& config) {
        seen.push_back(config);
        return net::http::build_client(config);
    };
    server.route("*", "/svc/api/partners", [](const auto&) { return Reply::json("[]"); });
    server.route("*", "/svc/api/playercount/heartbeat", [](const auto&) { return Reply::text("", 204); });
    ASSERT_TRUE(send_heartbeat("s", options));
    ASSERT_TRUE(fetch_api(url("/api/partners"), options));
    ASSERT_TRUE(post_api(url("/api/partners"), Json::object(), options));
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& config : seen) {
        EXPECT_EQ(config.total_timeout, 30s);
        EXPECT_EQ(config.connect_timeout, 15s);
        EXPECT_EQ(config.pool_idle_timeout, 60s);
        EXPECT_EQ(config.max_idle_per_host, 10u);
        EXPECT_TRUE(config.http1_only);
    }
}

// ---------------------------------------------------------------------------
// Which URLs the pass-through accepts

TEST(UrlUnderBase, AcceptsOnlyPathsBelowTheBase) {
    struct Case {
        std::string base;
        std::string url;
        std::optional<std::string> requested;  // none: refused
    };
    const std::string b = "https://api.orvalis.test";
    const Case cases[] = {
        {b, b + "/api/partners", b + "/api/partners"},
        {b, b + "/api/launcher-analytics/events?batch=2", b + "/api/launcher-analytics/events?batch=2"},
        {b, "HTTPS://API.orvalis.test/api/partners", "https://API.orvalis.test/api/partners"},
        {b, b + ":443/api/partners", b + ":443/api/partners"},
        {b, b, b + "/"},
        {b + "/", b + "/x", b + "/x"},
        {b, b + "/api/./partners", b + "/api/partners"},
        {b, b + "/api/x/../partners", b + "/api/partners"},
        {b, "http://api.orvalis.test/api/partners", std::nullopt},
        {b, b + ":8443/api/partners", std::nullopt},
        {b, "https://evil.test/api/partners", std::nullopt},
        {b, "https://api.orvalis.test.evil.test/api", std::nullopt},
        {b, "https://api.orvalis.test@evil.test/api/partners", std::nullopt},
        {b, "https://user:pw@api.orvalis.test/api/partners", std::nullopt},
        {b, "ftp://api.orvalis.test/api/partners", std::nullopt},
        {b, "javascript:alert(1)", std::nullopt},
        {b, "/api/partners", std::nullopt},
        {b, "api.orvalis.test/api/partners", std::nullopt},
        {b, "", std::nullopt},
        {b, b + "/api/%2e%2e/%2E%2e/admin", std::nullopt},
        {b, b + "/api/..%2fadmin", std::nullopt},
        {b, b + "/api\\..\\admin", std::nullopt},
        // A base with a path: only that path and below it.
        {b + "/api", b + "/api", b + "/api"},
        {b + "/api", b + "/api/partners", b + "/api/partners"},
        {b + "/api/", b + "/api/partners", b + "/api/partners"},
        {b + "/api", b + "/apix", std::nullopt},
        {b + "/api", b + "/api/../admin", std::nullopt},
        {b + "/api", b + "/admin/api", std::nullopt},
        {b + "/api", b + "/", std::nullopt},
        {"http://127.0.0.1:8080/svc", "http://127.0.0.1:8080/svc/api/partners", "http://127.0.0.1:8080/svc/api/partners"},
        {"http://127.0.0.1:8080/svc", "http://127.0.0.1:8081/svc/api/partners", std::nullopt},
        {"http://127.0.0.1:8080/svc", "http://localhost:8080/svc/api/partners", std::nullopt},
        {"http://127.0.0.1/svc", "http://127.0.0.1:80/svc/x", "http://127.0.0.1:80/svc/x"},
    };
    for (const auto& c : cases) {
        const auto checked = url_under_base(c.url, c.base);
        if (c.requested) {
            ASSERT_TRUE(checked) << c.base << " | " << c.url << ": " << checked.error();
            EXPECT_EQ(*checked, *c.requested) << c.base << " | " << c.url;
        } else {
            ASSERT_FALSE(checked) << c.base << " | " << c.url << " -> " << *checked;
            EXPECT_EQ(checked.error(), "URL is not under the web service: " + c.url);
        }
    }
}

TEST_F(WebService, RefusedUrlsNeverReachTheNetwork) {
    server.route_prefix("*", "/", [](const auto&) { return Reply::json("{}"); });
    const std::string other_port = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    const std::string refused[] = {
        server.url("/api/partners"),           // outside the base path
        server.url("/svcx/api/partners"),      // not on a segment boundary
        server.url("/svc/../admin"),           // climbs out after normalisation
        server.url("/svc/%2e%2e/admin"),       // climbs out once decoded
        other_port + "/svc/api/partners",      // another port
        "https://127.0.0.1:" + std::to_string(server.port()) + "/svc/api/partners",  // another scheme
        "http://127.0.0.1:" + std::to_string(server.port()) + "@localhost/svc/x",    // another host
    };
    for (const auto& target : refused) {
        EXPECT_FALSE(fetch_api(target, options)) << target;
        EXPECT_FALSE(post_api(target, Json::object(), options)) << target;
    }
    EXPECT_EQ(server.request_count(), 0u);
}

// ---------------------------------------------------------------------------
// post_api and fetch_api

TEST_F(WebService, PostApiSendsTheBodyAndAnswersTheJson) {
    struct Case {
        std::string name;
        Reply reply;
        Json expected;
    };
    const Case cases[] = {
        {"json object", Reply::json(R"({"b":2,"a":[1,"x"]})"), Json{{"a", {1, "x"}}, {"b", 2}}},
        {"json array", Reply::json("[1,2]", 201), Json{1, 2}},
        {"empty body", Reply::json("", 200), Json::object()},
        {"not json", Reply::text("accepted", 202), Json::object()},
        {"no content", Reply::text("", 204), Json::object()},
    };
    const Json body = {{"events", {{{"name", "launch"}, {"count", 1}}}}, {"batch", "7"}};
    for (const auto& c : cases) {
        server.route("POST", "/svc/api/launcher-analytics/events", [&c](const auto&) { return c.reply; });
        server.clear_requests();
        LogCapture log{kLogTarget};
        const auto answer = post_api(url("/api/launcher-analytics/events"), body, options);
        ASSERT_TRUE(answer) << c.name << ": " << answer.error();
        EXPECT_EQ(*answer, c.expected) << c.name;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body, R"({"batch":"7","events":[{"count":1,"name":"launch"}]})");
        EXPECT_EQ(requests[0].header("content-type"), "application/json");
        EXPECT_EQ(requests[0].header("accept"), "application/json");
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"DEBUG POST API: " + url("/api/launcher-analytics/events"),
                                                         "DEBUG API POST successful for " +
                                                             url("/api/launcher-analytics/events")}))
            << c.name;
    }
}

TEST_F(WebService, PostApiFailures) {
    server.route("POST", "/svc/api/launcher-analytics/events", [](const auto&) { return Reply::text("full", 429); });
    LogCapture log{kLogTarget};
    const auto answer = post_api(url("/api/launcher-analytics/events"), Json::array(), options);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Server returned 429 Too Many Requests: full");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "ERROR API POST failed with status 429 Too Many Requests for " +
                            url("/api/launcher-analytics/events") + ": full");
    EXPECT_EQ(server.requests().at(0).body, "[]");
}

TEST_F(WebService, FetchApiAnswersJsonAndRefusesAnythingElse) {
    struct Case {
        std::string name;
        Reply reply;
        std::optional<Json> value;
        std::string message_prefix;
    };
    const Case cases[] = {
        {"partners", Reply::json(R"([{"name":"A","ip":"play.a.test","port":25565}])"),
         Json::array({{{"ip", "play.a.test"}, {"name", "A"}, {"port", 25565}}}), ""},
        {"empty body", Reply::json(""), std::nullopt, "Failed to parse JSON: "},
        {"html", Reply::text("<html></html>"), std::nullopt, "Failed to parse JSON: "},
        {"trailing bytes", Reply::json("{} x"), std::nullopt, "Failed to parse JSON: "},
        {"missing", Reply::text("no such list", 404), std::nullopt, "Server returned 404 Not Found: no such list"},
        {"odd status", Reply::text("", 599), std::nullopt, "Server returned 599 <unknown status code>: "},
    };
    for (const auto& c : cases) {
        server.route("GET", "/svc/api/partners", [&c](const auto&) { return c.reply; });
        server.clear_requests();
        LogCapture log{kLogTarget};
        const auto answer = fetch_api(url("/api/partners"), options);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].header("accept"), "application/json");
        EXPECT_TRUE(requests[0].body.empty());
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0], "DEBUG Fetching API: " + url("/api/partners"));
        if (c.value) {
            ASSERT_TRUE(answer) << c.name << ": " << answer.error();
            EXPECT_EQ(*answer, *c.value) << c.name;
            EXPECT_EQ(lines[1], "DEBUG API fetch successful for " + url("/api/partners"));
        } else {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_TRUE(starts_with(answer.error(), c.message_prefix)) << c.name << ": " << answer.error();
            EXPECT_TRUE(starts_with(lines[1], "ERROR ")) << lines[1];
            if (starts_with(c.message_prefix, "Failed to parse JSON: ")) {
                EXPECT_GT(answer.error().size(), c.message_prefix.size()) << c.name;
                EXPECT_EQ(lines[1], "ERROR Failed to parse JSON from " + url("/api/partners") + ": " +
                                        answer.error().substr(c.message_prefix.size()));
            } else {
                EXPECT_EQ(answer.error(), c.message_prefix) << c.name;
            }
        }
    }
}

TEST(FetchApi, NoAnswerIsARequestFailure) {
    const std::string base = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    ServiceOptions options{base};
    LogCapture log{kLogTarget};
    const auto answer = fetch_api(base + "/api/partners", options);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(starts_with(answer.error(), "Request failed: ")) << answer.error();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "ERROR API fetch failed for " + base + "/api/partners: " + answer.error().substr(16));
    EXPECT_TRUE(ends_with(answer.error(), answer.error().substr(16)));
}

// ---------------------------------------------------------------------------
// Through the command table, with the base URL from the endpoint settings

class AnalyticsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        endpoints::set("web_service", server.base_url());
        app::bind_all_handlers();
    }
    void TearDown() override { endpoints::reset(); }

    std::pair<bool, OJson> call(std::string_view name, const Json& args) {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<std::pair<bool, OJson>> answer;
        EXPECT_TRUE(lib::dispatch(name, args, std::make_shared<testing::RecordingAppHandle>(),
                                  [&](bool ok, const OJson& value) {
                                      std::lock_guard lock(mutex);
                                      answer.emplace(ok, value);
                                      cv.notify_all();
                                  }));
        std::unique_lock lock(mutex);
        EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return answer.has_value(); }));
        return answer.value_or(std::pair<bool, OJson>{false, OJson("no answer")});
    }

    FixtureServer server;
};

TEST_F(AnalyticsCommands, AnswerAsThePageExpects) {
    server.route("POST", "/api/playercount/heartbeat", [](const auto&) { return Reply::text("", 204); });
    server.route("POST", "/api/playercount/disconnect", [](const auto&) { return Reply::text("oops", 500); });
    server.route("GET", "/api/partners", [](const auto&) { return Reply::json(R"([{"name":"A"}])"); });
    server.route("POST", "/api/launcher-analytics/events", [](const auto&) { return Reply::json(""); });

    EXPECT_EQ(call("send_heartbeat", {{"sessionId", "s-9"}}), std::make_pair(true, OJson(nullptr)));
    EXPECT_EQ(call("end_session", {{"sessionId", "s-9"}}),
              std::make_pair(false, OJson("Server returned 500 Internal Server Error: oops")));
    EXPECT_EQ(call("fetch_api", {{"url", server.url("/api/partners")}}),
              std::make_pair(true, OJson::array({{{"name", "A"}}})));
    EXPECT_EQ(call("post_api", {{"url", server.url("/api/launcher-analytics/events")}, {"body", {1, 2}}}),
              std::make_pair(true, OJson::object()));
    EXPECT_EQ(server.requests_to("/api/playercount/heartbeat").at(0).body, R"({"sessionId":"s-9"})");
    EXPECT_EQ(server.requests_to("/api/launcher-analytics/events").at(0).body, "[1,2]");

    const auto refused = call("fetch_api", {{"url", "http://127.0.0.1:1/api/partners"}});
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, OJson("URL is not under the web service: http://127.0.0.1:1/api/partners"));
    EXPECT_EQ(server.request_count(), 4u);
}

TEST_F(AnalyticsCommands, MissingOrMistypedArgumentsAreRefusedBeforeAnyRequest) {
    const auto missing = call("send_heartbeat", Json::object());
    EXPECT_FALSE(missing.first);
    EXPECT_EQ(missing.second, OJson(lib::missing_key_message("send_heartbeat", "sessionId")));
    const auto mistyped = call("fetch_api", {{"url", 5}});
    EXPECT_FALSE(mistyped.first);
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace orvalis::commands::analytics
