#include "net/http/fetch_json.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "fixture_server.hpp"
#include "lib/logging.hpp"
#include "util/json_parse.hpp"
#include "virtual_time.hpp"

namespace orvalis::net::http {
namespace {

using std::chrono::milliseconds;
using testing::Fault;
using testing::FixtureServer;

constexpr const char* kLabel = "Version manifest";
constexpr std::uint64_t kJitter = 7;

// Everything the fetch does that a user would notice, in order: log lines of
// its target, retry callbacks and sleeps.
class Observed {
public:
    Observed() {
        sink_ = logging::add_sink([this](const std::string& line, logging::Level level) {
            const std::string tag = "][" + std::string(kFetchLogTarget) + "] ";
            const auto at = line.find(tag);
            if (at == std::string::npos) return;
            add(std::string(logging::level_name(level)) + " " + line.substr(at + tag.size()));
        });
    }
    ~Observed() { logging::remove_sink(sink_); }

    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> events_starting(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& e : events()) {
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        }
        return out;
    }

private:
    int sink_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class RecordingSleeper final : public Sleeper {
public:
    explicit RecordingSleeper(Observed& observed) : observed_(observed) {}
    void sleep_for(milliseconds duration) override {
        durations.push_back(duration.count());
        observed_.add("SLEEP " + std::to_string(duration.count()));
    }
    std::vector<long long> durations;

private:
    Observed& observed_;
};

class FixedRng final : public Rng {
public:
    std::uint64_t next_u64() override { return kJitter; }
};

class FetchJson : public ::testing::Test {
protected:
    FetchJson() : sleeper_(observed_) {
        auto client = build_client(presets::kVersionMetadata);
        if (!client) throw std::runtime_error(client.error());
        client_.emplace(std::move(client).value());
        environment_.sleeper = &sleeper_;
        environment_.rng = &rng_;
        environment_.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };  // normal region
    }

    Result<Json> fetch(const std::string& path, std::uint32_t max_retries, bool check_html = true) {
        return fetch_json_with_retry(
            *client_, server_.url(path), kLabel, max_retries, true, check_html,
            [this](std::uint32_t n, std::uint32_t max) {
                observed_.add("RETRY " + std::to_string(n) + "/" + std::to_string(max));
            },
            environment_);
    }

    void expect_user_agent_on_every_request() {
        for (const auto& r : server_.requests()) EXPECT_EQ(r.header("user-agent"), std::string(kUserAgent));
    }

    FixtureServer server_;
    Observed observed_;
    RecordingSleeper sleeper_;
    FixedRng rng_;
    FetchEnvironment environment_;
    std::optional<HttpClient> client_;
};

TEST_F(FetchJson, AnswersTheParsedValueAtOnce) {
    server_.serve_json("/manifest.json", R"({"latest":{"release":"1.21"},"versions":[]})");
    auto result = fetch("/manifest.json", 3);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["latest"]["release"], "1.21");
    EXPECT_EQ(server_.request_count(), 1u);
    EXPECT_TRUE(observed_.events().empty());
    expect_user_agent_on_every_request();
    EXPECT_EQ(server_.requests()[0].method, "GET");
}

// An answer is gone over once for the nesting and value limits on its way
// to a value: the client's scan, which refuses too many values, is the one
// the parse uses. An asset index is the largest answer of its kind.
TEST_F(FetchJson, AnAnswerIsScannedForItsLimitsOnce) {
    std::string index = "{\"objects\":{";
    for (int i = 0; i < 200; ++i) {
        index += fmt::format("{}\"minecraft/sounds/block/{}.ogg\":{{\"hash\":\"{:040x}\",\"size\":{}}}", i ? "," : "",
                             i, i * 7919, 4000 + i);
    }
    index += "}}";
    server_.serve_json("/index.json", index);
    const std::uint64_t scans_before = json_limit_scans_made();
    auto result = fetch("/index.json", 0);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["objects"].size(), 200u);
    EXPECT_EQ(json_limit_scans_made() - scans_before, 1u);
}

TEST_F(FetchJson, EveryAttemptFailingWithAStatus) {
    server_.serve_json("/manifest.json", "{}");
    server_.set_fault("/manifest.json", Fault{.status = 503});
    auto result = fetch("/manifest.json", 3);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Version manifest: HTTP 503 Service Unavailable");
    EXPECT_EQ(server_.request_count(), 4u);
    expect_user_agent_on_every_request();
    const std::vector<std::string> expected = {
        "WARN Version manifest: HTTP 503 Service Unavailable",
        "INFO Version manifest: Retry 1/3 after 1007ms",
        "RETRY 1/3",
        "SLEEP 1007",
        "WARN Version manifest: HTTP 503 Service Unavailable",
        "INFO Version manifest: Retry 2/3 after 2007ms",
        "RETRY 2/3",
        "SLEEP 2007",
        "WARN Version manifest: HTTP 503 Service Unavailable",
        "INFO Version manifest: Retry 3/3 after 4007ms",
        "RETRY 3/3",
        "SLEEP 4007",
        "WARN Version manifest: HTTP 503 Service Unavailable",
    };
    EXPECT_EQ(observed_.events(), expected);
}

TEST_F(FetchJson, RecoversAfterFailedAttempts) {
    server_.serve_json("/manifest.json", R"([1,2,3])");
    server_.fail_with_statuses("/manifest.json", {500, 404});
    auto result = fetch("/manifest.json", 3);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->size(), 3u);
    EXPECT_EQ(server_.request_count(), 3u);
    EXPECT_EQ(sleeper_.durations, (std::vector<long long>{1007, 2007}));
    EXPECT_EQ(observed_.events_starting("WARN"),
              (std::vector<std::string>{"WARN Version manifest: HTTP 500 Internal Server Error",
                                        "WARN Version manifest: HTTP 404 Not Found"}));
}

TEST_F(FetchJson, NoRetriesMeansOneAttempt) {
    server_.serve_json("/manifest.json", "{}");
    server_.set_fault("/manifest.json", Fault{.status = 599});
    auto result = fetch("/manifest.json", 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Version manifest: HTTP 599 <unknown status code>");
    EXPECT_EQ(server_.request_count(), 1u);
    EXPECT_TRUE(observed_.events_starting("INFO").empty());
    EXPECT_TRUE(sleeper_.durations.empty());
}

TEST_F(FetchJson, RateLimitWaitsRetryAfterThenItsOwnDelay) {
    struct Case {
        std::optional<std::string> retry_after;
        std::uint64_t wait;
    };
    const Case cases[] = {
        {"120", 60},
        {"60", 60},
        {"61", 60},
        {"30", 30},
        {"+30", 30},
        {"0", 0},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 5},
        {std::nullopt, 5},
        {"-5", 5},
        {"+", 5},
        {"-", 5},
        {"1.5", 5},
        {"10s", 5},
        {"++3", 5},
        {"18446744073709551615", 60},
        {"18446744073709551616", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retry_after.value_or("(none)"));
        server_.clear_requests();
        sleeper_.durations.clear();
        server_.serve_json("/limited.json", R"({"ok":1})");
        server_.add_faults("/limited.json", {Fault{.status = 429, .retry_after = c.retry_after}});
        auto result = fetch("/limited.json", 1);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(server_.request_count(), 2u);
        std::vector<long long> expected_sleeps;
        if (c.wait > 0) expected_sleeps.push_back(static_cast<long long>(c.wait * 1000));
        expected_sleeps.push_back(1007);
        EXPECT_EQ(sleeper_.durations, expected_sleeps);
        const auto warns = observed_.events_starting("WARN");
        ASSERT_FALSE(warns.empty());
        EXPECT_EQ(warns.back(),
                  "WARN Version manifest: Rate limited (HTTP 429), retry-after " + std::to_string(c.wait) + "s");
    }
}

TEST(RetryAfter, ParsingRules) {
    EXPECT_EQ(retry_after_seconds(std::nullopt), 5u);
    EXPECT_EQ(retry_after_seconds(""), 5u);
    EXPECT_EQ(retry_after_seconds("7"), 7u);
    EXPECT_EQ(retry_after_seconds("007"), 7u);
    EXPECT_EQ(retry_after_seconds("7\x80"), 5u);  // not visible ASCII
    EXPECT_EQ(retry_after_seconds("7\t"), 5u);    // visible, but not a number
    EXPECT_EQ(retry_after_seconds(" 7"), 5u);
}

TEST_F(FetchJson, RateLimitOnTheLastAttemptIsWaitedOutThenFails) {
    server_.serve_json("/limited.json", "{}");
    server_.set_fault("/limited.json", Fault{.status = 429, .retry_after = "120"});
    auto result = fetch("/limited.json", 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Version manifest: Rate limited (HTTP 429), retry-after 60s");
    EXPECT_EQ(sleeper_.durations, (std::vector<long long>{60000}));
}

TEST_F(FetchJson, HtmlAnswerIsANetworkFilter) {
    const std::string expected = "Network filter detected: Your network may be blocking access to " +
                                 server_.url("/manifest.json") +
                                 ". Try using a different network or contact your network administrator.";
    for (int status : {200, 403, 503}) {
        SCOPED_TRACE(status);
        server_.clear_requests();
        server_.serve_json("/manifest.json", "<html><body>Blocked</body></html>");
        server_.add_faults("/manifest.json", {Fault{.status = status == 200 ? std::nullopt : std::optional(status),
                                                    .content_type = "text/html; charset=utf-8",
                                                    .body = "<html><body>Blocked</body></html>"}});
        auto result = fetch("/manifest.json", 3);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), expected);
        EXPECT_EQ(server_.request_count(), 1u);
    }
    EXPECT_TRUE(observed_.events().empty()) << "no log line, no retry";
}

TEST_F(FetchJson, HtmlWithTheCheckOffFailsToParse) {
    server_.serve_file("/manifest.json", "<html><body>Blocked</body></html>", "text/html; charset=utf-8");
    auto result = fetch("/manifest.json", 3, /*check_html=*/false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Version manifest: Failed to parse response: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("line 1, column 1"), std::string::npos) << result.error();
    EXPECT_EQ(server_.request_count(), 1u);
    EXPECT_EQ(observed_.events(), (std::vector<std::string>{"WARN " + result.error()}));
}

TEST_F(FetchJson, HtmlCheckIsCaseSensitiveAndIgnoresUnreadableValues) {
    struct Case {
        std::string content_type;
        bool filtered;
    };
    const Case cases[] = {
        {"text/html", true},
        {"application/json; note=text/html", true},
        {"TEXT/HTML", false},
        {"text/htm", false},
        {"text/html; charset=\xe9", false},  // not visible ASCII: counts as absent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type);
        server_.clear_requests();
        server_.serve_file("/m.json", R"({"a":1})", c.content_type);
        auto result = fetch("/m.json", 2);
        EXPECT_EQ(!result.ok() && result.error().rfind("Network filter detected", 0) == 0, c.filtered);
        if (!c.filtered) {
            EXPECT_TRUE(result.ok());
        }
    }
}

TEST_F(FetchJson, ParseFailureStopsAtOnce) {
    // The last: a number beyond any double, which the JSON library reports
    // as a range error rather than a syntax error.
    for (const std::string body : {"not json", "{\"a\":1} trailing", "", "{\"a\":", "{\"size\": 9e389}"}) {
        SCOPED_TRACE(body);
        server_.clear_requests();
        server_.serve_json("/bad.json", body);
        auto result = fetch("/bad.json", 3);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().rfind("Version manifest: Failed to parse response: ", 0), 0u) << result.error();
        EXPECT_EQ(server_.request_count(), 1u);
    }
    EXPECT_TRUE(sleeper_.durations.empty());
}

// What no real metadata service sends, and what a hostile one might: an
// answer nested far deeper than any real file, and an answer too large to
// be one. Each ends the fetch at once with a clear message.
TEST_F(FetchJson, HostileAnswersEndAtOnceWithAClearMessage) {
    struct Case {
        std::string name;
        std::string body;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a description nested 200,000 deep",
         R"({"id":"1.21.1","arguments":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
         "Version manifest: Failed to parse response: parse error at line 1, column 539: syntax error while parsing "
         "value - nesting deeper than 512 levels"},
        {"8 MiB of empty objects", [] {
             std::string body = "[{}";
             while (body.size() + 4 < kMaxJsonAnswerSize) body += ",{}";
             return body + "]";
         }(),
         "Version manifest: Response too large: response body holds more than 1000000 values"},
        {"an answer past the size limit", "\"" + std::string(kMaxJsonAnswerSize, 'a') + "\"",
         "Version manifest: Response too large: response body exceeds " + std::to_string(kMaxJsonAnswerSize) +
             " bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clear_requests();
        server_.serve_json("/hostile.json", c.body);
        auto result = fetch("/hostile.json", 3);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.message);
        EXPECT_EQ(server_.request_count(), 1u);
    }
    EXPECT_TRUE(sleeper_.durations.empty());
}

TEST_F(FetchJson, ConnectionFailureOnEveryAttempt) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/manifest.json";
    auto result = fetch_json_with_retry(*client_, url, kLabel, 3, true, true, {}, environment_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Version manifest: Failed to connect (attempt 4/4)");
    EXPECT_EQ(observed_.events_starting("WARN"),
              (std::vector<std::string>{"WARN Version manifest: Failed to connect (attempt 1/4)",
                                        "WARN Version manifest: Failed to connect (attempt 2/4)",
                                        "WARN Version manifest: Failed to connect (attempt 3/4)",
                                        "WARN Version manifest: Failed to connect (attempt 4/4)"}));
    EXPECT_EQ(sleeper_.durations, (std::vector<long long>{1007, 2007, 4007}));
}

TEST_F(FetchJson, TimeOutOnTheFirstAttemptIsRetried) {
    // Long enough that the answered second attempt never times out on a
    // busy machine; the first attempt stalls for good.
    auto short_client = build_client(HttpClientConfig{milliseconds(2000), milliseconds(2000), milliseconds(1000), 2, true});
    ASSERT_TRUE(short_client.ok());
    server_.serve_json("/manifest.json", R"({"v":2})");
    server_.add_faults("/manifest.json", {Fault{.delay = std::chrono::hours(1)}});
    auto result = fetch_json_with_retry(*short_client, server_.url("/manifest.json"), kLabel, 3, true, true, {},
                                        environment_);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["v"], 2);
    EXPECT_EQ(observed_.events_starting("WARN"),
              (std::vector<std::string>{"WARN Version manifest: Connection timed out (attempt 1/4)"}));
    EXPECT_EQ(server_.request_count(), 2u);
}

TEST_F(FetchJson, TimeOutOnEveryAttempt) {
    auto short_client = build_client(HttpClientConfig{milliseconds(200), milliseconds(200), milliseconds(1000), 2, true});
    ASSERT_TRUE(short_client.ok());
    server_.serve_json("/manifest.json", "{}");
    server_.set_fault("/manifest.json", Fault{.delay = std::chrono::hours(1)});
    auto result = fetch_json_with_retry(*short_client, server_.url("/manifest.json"), "Fabric versions", 1, false,
                                        true, {}, environment_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Fabric versions: Connection timed out (attempt 2/2)");
}

// With a deadline the whole fetch, its waits included, ends in time: a wait
// or an attempt the time left cannot hold is not begun, and a stalled
// attempt ends when the time is up.
TEST_F(FetchJson, ADeadlineBoundsTheWholeFetchWaitsIncluded) {
    // Waits pass at once on a clock of their own.
    class ClockedSleeper final : public Sleeper {
    public:
        explicit ClockedSleeper(testing::VirtualClock& clock) : clock_(clock) {}
        void sleep_for(milliseconds duration) override {
            durations.push_back(duration.count());
            clock_.advance(duration);
        }
        std::vector<long long> durations;

    private:
        testing::VirtualClock& clock_;
    };
    struct Case {
        std::string what;
        Fault fault;
        milliseconds deadline;
        bool virtual_time;  // false: the stall runs on the real clock
        std::vector<long long> waits;
        std::size_t requests;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a rate limit asking for longer than is left", Fault{.status = 429, .retry_after = "60"}, milliseconds(30'000),
         true, {}, 1, "Version manifest: no answer within 30 s"},
        {"an outage past the second retry's delay", Fault{.status = 503}, milliseconds(2'000), true, {1007}, 2,
         "Version manifest: no answer within 2 s"},
        {"an answer that never comes", Fault{.delay = std::chrono::hours(1)}, milliseconds(1'000), false, {}, 1,
         "Version manifest: no answer within 1 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::VirtualClock clock;
        ClockedSleeper sleeper(clock);
        FetchEnvironment environment = environment_;
        environment.sleeper = &sleeper;
        environment.clock = c.virtual_time ? &clock : nullptr;
        environment.deadline = c.deadline;
        server_.clear_requests();
        server_.serve_json("/manifest.json", "{}");
        server_.set_fault("/manifest.json", c.fault);
        auto result = fetch_json_with_retry(*client_, server_.url("/manifest.json"), kLabel, 3, true, true, {},
                                            environment);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(sleeper.durations, c.waits);
        EXPECT_EQ(server_.request_count(), c.requests);
        server_.clear_faults("/manifest.json");
    }
}

TEST_F(FetchJson, UnreadableBodyIsRetried) {
    server_.serve_json("/manifest.json", R"({"versions":[1,2,3,4,5,6,7,8,9]})");
    server_.add_faults("/manifest.json", {Fault{.drop_after = 5}});
    auto result = fetch("/manifest.json", 3);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["versions"].size(), 9u);
    const auto warns = observed_.events_starting("WARN");
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0].rfind("WARN Version manifest: Failed to read response body: ", 0), 0u) << warns[0];
}

TEST_F(FetchJson, OtherSendErrorsCarryTheClientText) {
    auto result = fetch_json_with_retry(*client_, "ftp://127.0.0.1/manifest.json", kLabel, 1, true, true, {},
                                        environment_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Version manifest failed: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("ftp"), std::string::npos) << result.error();
    EXPECT_EQ(observed_.events_starting("WARN").size(), 2u);
}

TEST_F(FetchJson, SlowRegionStretchesTheDelays) {
    environment_.env = [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "LANG") return "pt_BR.UTF-8";
        return std::nullopt;
    };
    server_.serve_json("/m.json", "{}");
    server_.set_fault("/m.json", Fault{.status = 502});
    ASSERT_FALSE(fetch("/m.json", 4).ok());
    EXPECT_EQ(sleeper_.durations, (std::vector<long long>{2007, 5007, 10007, 20007}));

    sleeper_.durations.clear();
    auto result = fetch_json_with_retry(*client_, server_.url("/m.json"), kLabel, 4, /*long_backoff=*/false, true, {},
                                        environment_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(sleeper_.durations, (std::vector<long long>{1507, 3507, 7507, 15007}));
}

// A strict record reader, as the version manifest's.
struct Release {
    std::string id;
};
Result<Release> read_release(std::string_view text) {
    auto json = parse_json_text(text);
    if (!json) return json.failure();
    if (!json->is_object() || !json->contains("id")) return fail("missing field `id`");
    if (!(*json)["id"].is_string()) return fail("invalid type: expected a string");
    return Release{(*json)["id"].get<std::string>()};
}

TEST_F(FetchJson, ReadsTheCallersRecordType) {
    server_.serve_json("/release.json", R"({"id":"1.21.4"})");
    server_.serve_json("/nameless.json", R"({"name":"x"})");
    const std::function<Result<Release>(std::string_view)> reader = read_release;

    auto release = fetch_json_with_retry<Release>(*client_, server_.url("/release.json"), "Version details", 3,
                                                  true, true, reader, {}, environment_);
    ASSERT_TRUE(release.ok()) << release.error();
    EXPECT_EQ(release->id, "1.21.4");

    auto fetched = fetch_record_with_retry<Release>(*client_, server_.url("/release.json"), "Version details", 3,
                                                    true, true, reader, {}, environment_);
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(fetched->body, R"({"id":"1.21.4"})");

    auto nameless = fetch_json_with_retry<Release>(*client_, server_.url("/nameless.json"), "Version details", 3,
                                                   true, true, reader, {}, environment_);
    ASSERT_FALSE(nameless.ok());
    EXPECT_EQ(nameless.error(), "Version details: Failed to parse response: missing field `id`");
    EXPECT_EQ(server_.request_count("/nameless.json"), 1u);
}

}  // namespace
}  // namespace orvalis::net::http
