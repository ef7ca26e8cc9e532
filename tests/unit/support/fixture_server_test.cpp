// The fixture server's own behaviour that other tests rely on: ranges,
// faults, routing, recording, and the standalone process.
#include "fixture_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>

#include "commands/launch/servers.hpp"
#include "net/http/client.hpp"
#include "temp_dir.hpp"
#include "util/fd.hpp"

extern char** environ;

namespace orvalis::testing {
namespace {

using net::http::HttpClient;
using net::http::Request;
using std::chrono::milliseconds;

HttpClient test_client() {
    auto client = net::http::build_client(net::http::presets::kStandard);
    if (!client) throw std::runtime_error(client.error());
    return std::move(client).value();
}

net::http::HttpResult<net::http::Response> get(const HttpClient& client, const std::string& url,
                                               net::http::Headers headers = {}) {
    Request request;
    request.url = url;
    request.headers = std::move(headers);
    return client.send(request);
}

TEST(FixtureServer, ListensOnLoopbackWithAnEphemeralPort) {
    FixtureServer a, b;
    EXPECT_GT(a.port(), 0);
    EXPECT_NE(a.port(), b.port());
    EXPECT_EQ(a.base_url(), "http://127.0.0.1:" + std::to_string(a.port()));
    EXPECT_EQ(a.url("/x"), a.base_url() + "/x");
}

TEST(FixtureServer, RangeRequests) {
    FixtureServer server;
    server.serve_file("/f.bin", "0123456789");
    auto client = test_client();
    struct Case {
        const char* range;  // null: no Range header
        long status;
        const char* body;
        const char* content_range;  // null: none
    };
    const Case cases[] = {
        {nullptr, 200, "0123456789", nullptr},
        {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"bytes=0-0", 206, "0", "bytes 0-0/10"},
        {"bytes=10-", 416, "", "bytes */10"},
        {"bytes=1-2,4-5", 200, "0123456789", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range ? c.range : "(no range)");
        net::http::Headers headers;
        if (c.range) headers.emplace_back("Range", c.range);
        auto response = get(client, server.url("/f.bin"), headers);
        ASSERT_TRUE(response.ok()) << response.error().message;
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, c.body);
        if (c.content_range) {
            EXPECT_EQ(response->header("content-range"), c.content_range);
        } else {
            EXPECT_FALSE(response->header("content-range").has_value());
        }
    }
}

TEST(FixtureServer, IgnoredRangeAnswersTheWholeFile) {
    FixtureServer server;
    server.serve_file("/f.bin", "0123456789");
    server.set_fault("/f.bin", Fault{.ignore_range = true});
    auto client = test_client();
    auto response = get(client, server.url("/f.bin"), {{"Range", "bytes=4-"}});
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "0123456789");
    EXPECT_FALSE(response->header("content-range").has_value());
    EXPECT_FALSE(response->header("accept-ranges").has_value());
}

TEST(FixtureServer, FaultQueueThenPersistentThenNormal) {
    FixtureServer server;
    server.serve_json("/m.json", R"({"a":1})");
    server.fail_with_statuses("/m.json", {503, 503});
    server.add_faults("/m.json", {Fault{.status = 429, .retry_after = "7"}});
    auto client = test_client();

    std::vector<long> statuses;
    std::optional<std::string> retry_after;
    for (int i = 0; i < 4; ++i) {
        auto r = get(client, server.url("/m.json"));
        ASSERT_TRUE(r.ok());
        statuses.push_back(r->status);
        if (r->status == 429) retry_after = std::string(*r->header("retry-after"));
    }
    EXPECT_EQ(statuses, (std::vector<long>{503, 503, 429, 200}));
    EXPECT_EQ(retry_after, "7");

    server.set_fault("/m.json", Fault{.status = 500});
    EXPECT_EQ(get(client, server.url("/m.json"))->status, 500);
    EXPECT_EQ(get(client, server.url("/m.json"))->status, 500);
    server.clear_faults("/m.json");
    EXPECT_EQ(get(client, server.url("/m.json"))->body, R"({"a":1})");
}

TEST(FixtureServer, WrongBytesAndContentType) {
    FixtureServer server;
    server.serve_file("/lib.jar", "right bytes");
    server.route("GET", "/api", [](const RecordedRequest&) { return Reply::json(R"({"ok":true})"); });
    server.add_faults("/lib.jar", {Fault{.body = "WRONG bytes"}});
    server.add_faults("/api", {Fault{.content_type = "text/html; charset=utf-8", .body = "<html></html>"}});
    auto client = test_client();

    auto jar = get(client, server.url("/lib.jar"));
    EXPECT_EQ(jar->body, "WRONG bytes");
    EXPECT_EQ(get(client, server.url("/lib.jar"))->body, "right bytes");
    // Wrong bytes are the file's bytes: ranges cut them as well.
    server.add_faults("/lib.jar", {Fault{.body = "WRONG bytes"}});
    EXPECT_EQ(get(client, server.url("/lib.jar"), {{"Range", "bytes=6-"}})->body, "bytes");

    auto api = get(client, server.url("/api"));
    EXPECT_EQ(api->header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(api->body, "<html></html>");
    EXPECT_EQ(get(client, server.url("/api"))->header("content-type"), "application/json");
}

TEST(FixtureServer, DroppedConnectionCutsTheBody) {
    FixtureServer server;
    server.serve_file("/big.bin", std::string(100000, 'x'));
    server.add_faults("/big.bin", {Fault{.drop_after = 40000}});
    auto client = test_client();
    std::size_t received = 0;
    auto cut = client.stream(Request{.url = server.url("/big.bin")},
                             net::http::StreamHandlers{{}, [&](std::string_view c) {
                                                           received += c.size();
                                                           return true;
                                                       }});
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(received, 40000u);
    ASSERT_TRUE(cut.error().head.has_value());
    EXPECT_EQ(cut.error().head->header("content-length"), "100000");
    // The next request is whole again.
    EXPECT_EQ(get(client, server.url("/big.bin"))->body.size(), 100000u);
}

TEST(FixtureServer, StallEndsWhenTheServerStops) {
    auto server = std::make_unique<FixtureServer>();
    server->serve_file("/slow", "late");
    server->set_fault("/slow", Fault{.delay = std::chrono::hours(1)});
    auto client = test_client();
    std::optional<net::http::HttpResult<net::http::Response>> answer;
    std::thread caller([&] { answer.emplace(get(client, server->url("/slow"))); });
    ASSERT_TRUE(server->wait_for_requests(1));
    server->stop();
    caller.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok() && answer->value().status == 200);
}

// A download batch opens all its connections at once. Connects the server
// cannot queue are dropped and retried by the client a second later, which
// would make every parallel benchmark measure that second.
TEST(FixtureServer, SixtyFourParallelConnectsWaitWithoutADrop) {
    constexpr int kConnects = 64;
    FixtureServer server;
    server.serve_file("/x", "served");
    server.hold_accepting(true);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<std::unique_ptr<fdio::UniqueFd>> sockets;
    std::vector<pollfd> waiting;
    for (int i = 0; i < kConnects; ++i) {
        auto sock = std::make_unique<fdio::UniqueFd>(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(sock->valid());
        int rc = ::connect(sock->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
        waiting.push_back(pollfd{sock->get(), POLLOUT, 0});
        sockets.push_back(std::move(sock));
    }
    // Nothing is accepted meanwhile: each connect completes only when the
    // listen backlog has room for it (a dropped SYN is retried after 1 s, 3 s, ...).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t connected = 0;
    while (connected < waiting.size() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_GE(::poll(waiting.data(), waiting.size(), 100), 0);
        connected = 0;
        for (auto& p : waiting) {
            if (p.revents & POLLOUT) p.events = 0;
            if (p.events == 0) ++connected;
        }
    }
    EXPECT_EQ(connected, waiting.size());
    for (const auto& sock : sockets) {
        int error = -1;
        socklen_t size = sizeof error;
        ASSERT_EQ(::getsockopt(sock->get(), SOL_SOCKET, SO_ERROR, &error, &size), 0);
        EXPECT_EQ(error, 0) << std::strerror(error);
        // A dropped connect shows as a sent-again SYN.
        tcp_info info{};
        socklen_t info_size = sizeof info;
        ASSERT_EQ(::getsockopt(sock->get(), IPPROTO_TCP, TCP_INFO, &info, &info_size), 0);
        EXPECT_EQ(info.tcpi_total_retrans, 0u);
    }

    // Once accepting again, every waiting connection is served.
    server.hold_accepting(false);
    const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (const auto& sock : sockets) {
        ASSERT_EQ(::send(sock->get(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        SCOPED_TRACE(i);
        std::string answer;
        char buffer[4096];
        pollfd p{sockets[i]->get(), POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0) {
            ssize_t n = ::recv(sockets[i]->get(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
        EXPECT_TRUE(answer.ends_with("served")) << answer;
    }
}

TEST(FixtureServer, RoutingOrder) {
    TempDir dir;
    write_file(dir / "tree/a.json", R"({"from":"dir"})");
    write_file(dir / "secret.txt", "secret");
    FixtureServer server;
    server.route("GET", "/api/exact", [](const RecordedRequest&) { return Reply::text("exact"); });
    server.route_prefix("GET", "/api/", [](const RecordedRequest&) { return Reply::text("short prefix"); });
    server.route_prefix("GET", "/api/long/", [](const RecordedRequest&) { return Reply::text("long prefix"); });
    server.route("POST", "/api/exact", [](const RecordedRequest& r) { return Reply::text("post " + r.body); });
    server.serve_directory("/files", dir.path() / "tree");
    auto client = test_client();

    struct Case {
        const char* method;
        const char* path;
        long status;
        const char* body;
    };
    const Case cases[] = {
        {"GET", "/api/exact", 200, "exact"},
        {"HEAD", "/api/exact", 200, ""},
        {"POST", "/api/exact", 200, "post b"},
        {"GET", "/api/other", 200, "short prefix"},
        {"GET", "/api/long/x", 200, "long prefix"},
        {"GET", "/files/a.json", 200, R"({"from":"dir"})"},
        {"GET", "/files/missing.json", 404, "Not Found"},
        {"GET", "/files/%2e%2e/secret.txt", 404, "Not Found"},
        {"GET", "/nowhere", 404, "Not Found"},
        {"DELETE", "/api/exact", 404, "Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        Request request{.method = c.method, .url = server.url(c.path)};
        if (std::string_view(c.method) == "POST") request.body = "b";
        auto r = client.send(request);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
    }
}

TEST(FixtureServer, RecordsRequestsForAssertions) {
    FixtureServer server;
    server.route("*", "/r", [](const RecordedRequest&) { return Reply::text("ok"); });
    auto client = test_client();
    constexpr int kCallers = 6;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            Request r{.method = "POST", .url = server.url("/r?i=" + std::to_string(i)), .headers = {{"X-Caller", std::to_string(i)}},
                      .body = "body " + std::to_string(i), .content_type = "text/plain"};
            (void)client.send(r);
        });
    }
    EXPECT_TRUE(server.wait_for_requests(kCallers));
    for (auto& t : callers) t.join();
    EXPECT_FALSE(server.wait_for_requests(kCallers + 1, milliseconds(20)));

    const auto seen = server.requests_to("/r");
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kCallers));
    std::set<std::string> callers_seen;
    for (const auto& r : seen) {
        EXPECT_EQ(r.method, "POST");
        const std::string i = r.query.find("i")->second;
        EXPECT_EQ(r.header("x-caller"), i);
        EXPECT_EQ(r.header("X-CALLER"), i);
        EXPECT_EQ(r.body, "body " + i);
        callers_seen.insert(i);
    }
    EXPECT_EQ(callers_seen.size(), static_cast<std::size_t>(kCallers));
    server.clear_requests();
    EXPECT_EQ(server.request_count(), 0u);
}

// The standalone server process, driven through its pipes.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        args.insert(args.begin(), ORVALIS_FIXTURE_SERVER_EXE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, ORVALIS_FIXTURE_SERVER_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (rc != 0) throw std::runtime_error("spawn failed");
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdin_ >= 0) close(stdin_);
        close(stdout_);
    }
    // The first line the server prints.
    std::string first_line() {
        std::string line;
        char c;
        while (read(stdout_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    void close_stdin() {
        close(stdin_);
        stdin_ = -1;
    }
    void signal(int sig) { kill(pid_, sig); }
    // Waits for the exit and answers the exit status.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

TEST(FixtureServerProcess, ServesARoutesFileAndADirectoryUntilStopped) {
    TempDir dir;
    write_file(dir / "site/data/blob.bin", "0123456789");
    write_file(dir / "routes.json", R"({
      "files": {"/manifest.json": {"json": {"latest": {"release": "1.0"}}}},
      "directories": {"/site": "site"},
      "routes": [{"method": "POST", "path": "/api/echo", "status": 201, "body": "made",
                  "headers": {"X-Made": "yes"}}],
      "faults": {"/manifest.json": [{"status": 503}]}
    })");
    struct Stop {
        const char* name;
        int signal;  // 0: close standard input
    };
    for (const Stop stop : {Stop{"stdin end", 0}, Stop{"SIGTERM", SIGTERM}, Stop{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(stop.name);
        ServerProcess process({"--routes", (dir / "routes.json").string()});
        const std::string base = process.first_line();
        ASSERT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;

        {
            auto client = test_client();
            EXPECT_EQ(get(client, base + "/manifest.json")->status, 503);
            auto manifest = get(client, base + "/manifest.json");
            EXPECT_EQ(manifest->body, R"({"latest":{"release":"1.0"}})");
            EXPECT_EQ(manifest->header("content-type"), "application/json");
            EXPECT_EQ(get(client, base + "/site/data/blob.bin", {{"Range", "bytes=8-"}})->body, "89");
            auto echo = client.send(Request{.method = "POST", .url = base + "/api/echo", .body = "x"});
            EXPECT_EQ(echo->status, 201);
            EXPECT_EQ(echo->header("x-made"), "yes");
        }
        if (stop.signal) {
            process.signal(stop.signal);
        } else {
            process.close_stdin();
        }
        const int status = process.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(FixtureServerProcess, RunsAGameServerForTheServerListPing) {
    ServerProcess process({"--status-motd", "Partner night", "--status-online", "3", "--status-max", "40"});
    ASSERT_EQ(process.first_line().rfind("http://127.0.0.1:", 0), 0u);
    const std::string status_line = process.first_line();
    const std::string dns_line = process.first_line();
    ASSERT_EQ(status_line.rfind("status-server 127.0.0.1:", 0), 0u) << status_line;
    ASSERT_EQ(dns_line.rfind("dns-server 127.0.0.1:", 0), 0u) << dns_line;
    const auto status_port = static_cast<std::uint16_t>(std::stoi(status_line.substr(status_line.rfind(':') + 1)));

    commands::servers::PingOptions options;
    options.public_resolvers = {dns_line.substr(std::string("dns-server ").size())};
    options.resolver = platform::system_resolver();
    auto status = commands::servers::ping_server_sync("127.0.0.1", status_port, options);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->motd, "Partner night");
    EXPECT_EQ(status->online, 3);
    EXPECT_EQ(status->max, 40);
    EXPECT_EQ(status->version, "1.21.4");
}

TEST(FixtureServerProcess, RefusesUnknownArguments) {
    ServerProcess process({"--bogus"});
    const int status = process.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace orvalis::testing
