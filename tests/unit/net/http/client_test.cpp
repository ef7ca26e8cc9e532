#include "net/http/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "fixture_server.hpp"

namespace orvalis::net::http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::Fault;
using testing::FixtureServer;
using testing::RecordedRequest;
using testing::Reply;

HttpClient client_with(const HttpClientConfig& config = presets::kStandard) {
    auto client = build_client(config);
    if (!client) throw std::runtime_error(client.error());
    return std::move(client).value();
}

TEST(HttpClientPresets, ValuesPerCaller) {
    struct Case {
        const char* name;
        HttpClientConfig config;
        long total, connect, idle;
        std::uint32_t per_host;
    };
    const Case cases[] = {
        {"version metadata", presets::kVersionMetadata, 60, 15, 30, 10},
        {"standard", presets::kStandard, 30, 15, 60, 10},
        {"error report", presets::kErrorReport, 10, 10, 20, 2},
        {"test report", presets::kTestReport, 15, 10, 20, 2},
        {"diagnostics", presets::kDiagnostics, 10, 10, 10, 2},
        {"Fabric status", presets::kFabricStatus, 15, 10, 60, 5},
        {"Fabric update", presets::kFabricUpdate, 30, 15, 60, 5},
        {"mod compatibility", presets::kModCompatibility, 15, 15, 60, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.config.total_timeout, seconds(c.total)) << c.name;
        EXPECT_EQ(c.config.connect_timeout, seconds(c.connect)) << c.name;
        EXPECT_EQ(c.config.pool_idle_timeout, seconds(c.idle)) << c.name;
        EXPECT_EQ(c.config.max_idle_per_host, c.per_host) << c.name;
        EXPECT_TRUE(c.config.http1_only) << c.name;
    }
}

TEST(HttpClient, KeepsItsConfiguration) {
    const HttpClientConfig config{milliseconds(1234), milliseconds(567), seconds(8), 3, false};
    auto client = client_with(config);
    EXPECT_EQ(client.config().total_timeout, milliseconds(1234));
    EXPECT_EQ(client.config().connect_timeout, milliseconds(567));
    EXPECT_EQ(client.config().pool_idle_timeout, seconds(8));
    EXPECT_EQ(client.config().max_idle_per_host, 3u);
    EXPECT_FALSE(client.config().http1_only);
}

TEST(HttpClient, EveryRequestCarriesTheFixedUserAgentOverHttp11) {
    FixtureServer server;
    server.serve_file("/a", "A");
    server.route("POST", "/b", [](const RecordedRequest&) { return Reply::text("B"); });
    for (const auto& config : {presets::kStandard, presets::kErrorReport, presets::kDiagnostics}) {
        auto client = client_with(config);
        ASSERT_TRUE(client.get(server.url("/a")).ok());
        Request post;
        post.method = "POST";
        post.url = server.url("/b");
        post.body = "x";
        ASSERT_TRUE(client.send(post).ok());
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    for (const auto& r : requests) EXPECT_EQ(r.header("user-agent"), std::string(kUserAgent)) << r.path;
    EXPECT_EQ(kUserAgent.size(), 101u);
}

TEST(HttpClient, SendsMethodHeadersBodyAndContentType) {
    FixtureServer server;
    server.route("*", "/echo", [](const RecordedRequest& r) {
        Reply reply = Reply::json(R"({"ok":true})", 201);
        reply.headers.emplace_back("X-Answer-Header", "Value With Case");
        return reply;
    });
    auto client = client_with();

    struct Case {
        std::string method;
        std::string body;
        std::string content_type;
    };
    const Case cases[] = {
        {"POST", R"({"a":1})", "application/json"},
        {"POST", "raw", ""},
        {"PUT", "put body", "text/plain"},
        {"DELETE", "", ""},
        {"PATCH", "p", "application/x-www-form-urlencoded"},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        Request request;
        request.method = c.method;
        request.url = server.url("/echo?q=1&r=two");
        request.headers = {{"Authorization", "Bearer abc"}};
        request.body = c.body;
        request.content_type = c.content_type;
        auto response = client.send(request);
        ASSERT_TRUE(response.ok()) << response.error().message;
        EXPECT_EQ(response->status, 201);
        EXPECT_EQ(response->body, R"({"ok":true})");
        EXPECT_EQ(response->header("x-answer-header"), "Value With Case");
        EXPECT_EQ(response->header("X-ANSWER-HEADER"), "Value With Case");
        for (const auto& [name, value] : response->headers) {
            for (char ch : name) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << name;
        }

        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].path, "/echo");
        EXPECT_EQ(seen[0].query.find("r")->second, "two");
        EXPECT_EQ(seen[0].body, c.body);
        EXPECT_EQ(seen[0].header("authorization"), "Bearer abc");
        EXPECT_FALSE(seen[0].header("expect").has_value());
        if (c.content_type.empty()) {
            EXPECT_FALSE(seen[0].header("content-type").has_value()) << c.method;
        } else {
            EXPECT_EQ(seen[0].header("content-type"), c.content_type);
        }
    }
}

TEST(HttpClient, HeadAnswersWithoutBody) {
    FixtureServer server;
    server.serve_file("/file.bin", std::string(1000, 'x'));
    auto client = client_with();
    Request head;
    head.method = "HEAD";
    head.url = server.url("/file.bin");
    auto response = client.send(head);
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("content-length"), "1000");
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(server.requests_to("/file.bin").at(0).method, "HEAD");
}

TEST(HttpClient, ReusesOneConnectionForSequentialRequests) {
    FixtureServer server;
    server.serve_file("/a", "A");
    auto client = client_with();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.get(server.url("/a")).ok());
    std::set<int> ports;
    for (const auto& r : server.requests()) ports.insert(r.remote_port);
    EXPECT_EQ(ports.size(), 1u);
}

TEST(HttpClient, OneClientServesManyThreads) {
    FixtureServer server;
    server.route_prefix("GET", "/n/", [](const RecordedRequest& r) { return Reply::text(r.path.substr(3)); });
    auto client = client_with();
    constexpr int kThreads = 8, kEach = 25;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                auto response = client.get(server.url("/n/" + id));
                if (response.ok() && response->status == 200 && response->body == id) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), kThreads * kEach);
    EXPECT_EQ(server.request_count(), static_cast<std::size_t>(kThreads * kEach));
    // Idle connections are reused across the threads' requests.
    std::set<int> ports;
    for (const auto& r : server.requests()) ports.insert(r.remote_port);
    EXPECT_LT(ports.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(HttpClient, ErrorKinds) {
    FixtureServer server;
    server.set_fault("/stall", Fault{.delay = std::chrono::hours(1)});
    server.serve_file("/cut", std::string(10000, 'c'));
    server.set_fault("/cut", Fault{.drop_after = 100});
    server.serve_file("/big", std::string(1000, 'b'));
    server.route("GET", "/to-file", [](const RecordedRequest&) {
        Reply reply = Reply::text("moved", 302);
        reply.headers.emplace_back("Location", "file:///etc/passwd");
        return reply;
    });
    auto client = client_with();

    struct Case {
        const char* name;
        std::string url;
        std::optional<milliseconds> timeout;
        std::optional<std::uint64_t> max_body;
        ErrorKind kind;
        bool head;  // the response head had arrived
        int curl_code;
    };
    const Case cases[] = {
        {"stall before answering", server.url("/stall"), milliseconds(300), {}, ErrorKind::Timeout, false,
         CURLE_OPERATION_TIMEDOUT},
        {"nothing listening", "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/", {}, {},
         ErrorKind::Connect, false, CURLE_COULDNT_CONNECT},
        {"connection dropped mid-body", server.url("/cut"), {}, {}, ErrorKind::Other, true, CURLE_PARTIAL_FILE},
        {"body above the limit", server.url("/big"), {}, 999, ErrorKind::TooLarge, false, CURLE_FILESIZE_EXCEEDED},
        {"file scheme", "file:///etc/passwd", {}, {}, ErrorKind::Other, false, CURLE_UNSUPPORTED_PROTOCOL},
        {"redirect to the file scheme", server.url("/to-file"), {}, {}, ErrorKind::Other, false,
         CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const auto& c : cases) {
        Request request;
        request.url = c.url;
        request.total_timeout = c.timeout;
        request.max_body_size = c.max_body;
        auto response = client.send(request);
        ASSERT_FALSE(response.ok()) << c.name;
        EXPECT_EQ(response.error().kind, c.kind) << c.name << ": " << response.error().message;
        EXPECT_EQ(response.error().curl_code, c.curl_code) << c.name << ": " << response.error().message;
        EXPECT_EQ(response.error().head.has_value(), c.head) << c.name;
        EXPECT_FALSE(response.error().message.empty()) << c.name;
    }
}

TEST(HttpClient, BodyLimitBoundary) {
    FixtureServer server;
    server.serve_file("/big", std::string(5000, 'b'));
    auto client = client_with();
    Request request;
    request.url = server.url("/big");
    request.max_body_size = 4999;
    auto response = client.send(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind, ErrorKind::TooLarge);

    request.max_body_size = 5000;
    auto fits = client.send(request);
    ASSERT_TRUE(fits.ok()) << fits.error().message;
    EXPECT_EQ(fits->body.size(), 5000u);
}

TEST(HttpClient, FollowsRedirectsUnlessTold) {
    FixtureServer server;
    server.serve_file("/target", "arrived");
    server.route("GET", "/moved", [](const RecordedRequest&) {
        Reply reply = Reply::text("", 302);
        reply.headers.emplace_back("Location", "/target");
        return reply;
    });
    auto client = client_with();
    auto followed = client.get(server.url("/moved"));
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "arrived");
    EXPECT_EQ(followed->url, server.url("/target"));

    Request request;
    request.url = server.url("/moved");
    request.follow_redirects = false;
    auto kept = client.send(request);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->status, 302);
    EXPECT_EQ(kept->header("location"), "/target");
}

TEST(HttpClient, StreamsTheBodyInChunks) {
    FixtureServer server;
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
    server.serve_file("/file.bin", bytes);
    auto client = client_with();

    std::string collected;
    int chunks = 0;
    long status_at_head = 0;
    bool head_before_body = false;
    StreamHandlers handlers;
    handlers.on_head = [&](const ResponseHead& head) {
        status_at_head = head.status;
        head_before_body = collected.empty();
        return true;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        collected.append(chunk);
        ++chunks;
        return true;
    };
    Request request;
    request.url = server.url("/file.bin");
    auto head = client.stream(request, handlers);
    ASSERT_TRUE(head.ok()) << head.error().message;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(status_at_head, 200);
    EXPECT_TRUE(head_before_body);
    EXPECT_EQ(collected, bytes);
    EXPECT_GT(chunks, 1);

    // A resumed download asks for the rest.
    collected.clear();
    request.headers = {{"Range", "bytes=1000-"}};
    auto partial = client.stream(request, handlers);
    ASSERT_TRUE(partial.ok());
    EXPECT_EQ(partial->status, 206);
    EXPECT_EQ(collected, bytes.substr(1000));
}

TEST(HttpClient, StreamingReceiverCanStop) {
    FixtureServer server;
    server.serve_file("/file.bin", std::string(200000, 'z'));
    auto client = client_with();
    Request request;
    request.url = server.url("/file.bin");

    StreamHandlers at_head{[](const ResponseHead&) { return false; }, [](std::string_view) { return true; }};
    auto stopped = client.stream(request, at_head);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, ErrorKind::Aborted);

    std::size_t received = 0;
    StreamHandlers at_chunk{{}, [&](std::string_view chunk) {
                                received += chunk.size();
                                return false;
                            }};
    auto cut = client.stream(request, at_chunk);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().kind, ErrorKind::Aborted);
    ASSERT_TRUE(cut.error().head.has_value());
    EXPECT_EQ(cut.error().head->status, 200);
    EXPECT_LT(received, 200000u);

    // The client still works after stopped transfers.
    auto again = client.get(server.url("/file.bin"));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->body.size(), 200000u);
}

TEST(HttpClient, StallTimeoutEndsASilentBody) {
    FixtureServer server;
    server.serve_file("/slow", std::string(5000, 's'));
    server.set_fault("/slow", Fault{.stall_after = 1000});
    auto client = client_with();
    Request request;
    request.url = server.url("/slow");
    request.stall_timeout = milliseconds(300);
    std::size_t received = 0;
    auto head = client.stream(request, StreamHandlers{{}, [&](std::string_view c) {
                                                          received += c.size();
                                                          return true;
                                                      }});
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error().kind, ErrorKind::Timeout);
    EXPECT_EQ(received, 1000u);
    ASSERT_TRUE(head.error().head.has_value());
    EXPECT_EQ(head.error().head->status, 200);
}

}  // namespace
}  // namespace orvalis::net::http
