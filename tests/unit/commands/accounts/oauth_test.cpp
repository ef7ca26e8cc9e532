// The authorization request (PKCE, the URL and its encoding), the browser
// opener, the sign-in window's redirect check and the loopback redirect
// server.
#include "commands/accounts/oauth.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "commands/accounts/oauth_redirect.hpp"
#include "fixture_server.hpp"
#include "lib/endpoints.hpp"
#include "net/http/client.hpp"
#include "platform/opener.hpp"
#include "recording_app_handle.hpp"
#include "temp_dir.hpp"

namespace orvalis::commands::oauth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool only_alphabet(const std::string& text) { return text.find_first_not_of(kAlphabet) == std::string::npos; }

// The raw "name=value" pairs of a URL's query, in order.
std::vector<std::pair<std::string, std::string>> raw_query(const std::string& url) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string_view query = std::string_view(url).substr(url.find('?') + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        auto eq = pair.find('=');
        out.emplace_back(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    }
    return out;
}

class OAuthSettings : public ::testing::Test {
protected:
    OAuthSettings() { endpoints::reset(); }
    ~OAuthSettings() override { endpoints::reset(); }
};

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
    // RFC 7636, appendix B.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const std::string challenge = code_challenge(random_alphanumeric(kVerifierLength));
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_EQ(challenge.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

TEST(Pkce, StatesAndVerifiersAreFreshLettersAndDigits) {
    std::set<std::string> seen;
    std::set<char> characters;
    for (int i = 0; i < 200; ++i) {
        auto made = generate_oauth_url();
        EXPECT_EQ(made.state.size(), kStateLength);
        EXPECT_EQ(made.code_verifier.size(), kVerifierLength);
        EXPECT_TRUE(only_alphabet(made.state)) << made.state;
        EXPECT_TRUE(only_alphabet(made.code_verifier)) << made.code_verifier;
        EXPECT_TRUE(seen.insert(made.state).second);
        EXPECT_TRUE(seen.insert(made.code_verifier).second);
        characters.insert(made.code_verifier.begin(), made.code_verifier.end());
    }
    // 12,800 draws reach every one of the 62 characters (the last two indexes
    // are drawn again, not folded onto the first letters).
    EXPECT_EQ(characters.size(), kAlphabet.size());
}

TEST(FormEncoding, KeepsOnlyTheUnreservedSet) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"XboxLive.signin offline_access", "XboxLive.signin+offline_access"},
        {"https://login.live.com/oauth20_desktop.srf", "https%3A%2F%2Flogin.live.com%2Foauth20_desktop.srf"},
        {"a*b-c.d_e~f", "a*b-c.d_e%7Ef"},
        {"x=1&y=+", "x%3D1%26y%3D%2B"},
        {"\xC3\xA9", "%C3%A9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_encode(c.text), c.encoded) << c.text;
        EXPECT_EQ(form_decode("k=" + c.encoded).at("k"), c.text) << c.encoded;
    }
    EXPECT_EQ(form_body({{"a b", "1"}, {"c", "x/y"}}), "a+b=1&c=x%2Fy");
    // The last value of a repeated name counts; a bad escape stays as written.
    EXPECT_EQ(form_decode("code=1&state=a&code=2&bad=%zz%4").at("code"), "2");
    EXPECT_EQ(form_decode("bad=%zz%4").at("bad"), "%zz%4");
    EXPECT_EQ(form_decode("flag&=v").at("flag"), "");
}

TEST_F(OAuthSettings, TheUrlCarriesEightParametersInOrder) {
    auto made = generate_oauth_url();
    const std::string authorize = endpoints::get(setting::kAuthorize);
    ASSERT_EQ(made.url.rfind(authorize + "?", 0), 0u) << made.url;
    EXPECT_EQ(authorize, "https://login.live.com/oauth20_authorize.srf");
    const auto client_id = endpoints::get(setting::kClientId);
    EXPECT_EQ(client_id.size(), 16u);
    EXPECT_EQ(client_id.find_first_not_of("0123456789abcdef"), std::string::npos);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"client_id", client_id},
        {"response_type", "code"},
        {"redirect_uri", "https%3A%2F%2Flogin.live.com%2Foauth20_desktop.srf"},
        {"scope", "XboxLive.signin+offline_access"},
        {"code_challenge", code_challenge(made.code_verifier)},
        {"code_challenge_method", "S256"},
        {"state", made.state},
        {"prompt", "select_account"},
    };
    EXPECT_EQ(raw_query(made.url), expected);

    const OJson answer = to_json(made);
    std::vector<std::string> keys;
    for (const auto& item : answer.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"url", "state", "code_verifier"}));
}

TEST_F(OAuthSettings, TheUrlFollowsTheSettings) {
    endpoints::set(setting::kAuthorize, "http://127.0.0.1:9/authorize");
    endpoints::set(setting::kDesktopRedirect, "http://127.0.0.1:9/done here");
    endpoints::set(setting::kClientId, "fedcba9876543210");
    const std::string url = authorization_url("S", "V");
    EXPECT_EQ(url, "http://127.0.0.1:9/authorize?client_id=fedcba9876543210&response_type=code&redirect_uri="
                   "http%3A%2F%2F127.0.0.1%3A9%2Fdone+here&scope=XboxLive.signin+offline_access&code_challenge=" +
                       code_challenge("V") + "&code_challenge_method=S256&state=S&prompt=select_account");
}

TEST(OpenBrowserUrl, OpensOnlyWebLinks) {
    testing::TempDir tmp;
    const fs::path record = tmp.path() / "opened.txt";
    const fs::path script = tmp.path() / "opener.sh";
    testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    platform::set_folder_opener(script.string());

    for (const char* refused : {"mailto:someone@example.com", "/etc/passwd", "file:///etc/passwd", "javascript:alert(1)",
                                "ftp://example.com/x", "https://", "not a url", "", "-https://example.com"}) {
        auto opened = open_browser_url(refused);
        ASSERT_FALSE(opened.ok()) << refused;
        EXPECT_EQ(opened.error(), "Failed to open browser: only http and https links can be opened");
    }
    ASSERT_TRUE(open_browser_url("https://example.com/store?a=1&b=2").ok());
    // The opener's first and only start is the web link: none of the refused ones ran.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (testing::read_file(record).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(testing::read_file(record), "https://example.com/store?a=1&b=2\n");

    platform::set_folder_opener((tmp.path() / "no-such-opener").string());
    auto missing = open_browser_url("http://example.com");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Failed to open browser: No such file or directory (os error 2)");
    platform::set_folder_opener(std::nullopt);
}

TEST(RedirectCode, OnlyTheDesktopRedirectWithTheRightState) {
    const std::string redirect = "https://login.live.com/oauth20_desktop.srf";
    struct Case {
        std::string url;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {redirect + "?code=M.C1%2Fx+y&state=abc", "M.C1/x y"},
        {redirect + "?state=abc&lc=1033&code=M.C2", "M.C2"},
        {redirect + "?code=first&state=zzz&state=abc&code=last", "last"},
        {redirect + "?code=M.C3&state=abc#frag", "M.C3"},
        // Another state, none, or no code: ignored.
        {redirect + "?code=M.C4&state=abd", std::nullopt},
        {redirect + "?code=M.C4&state=ABC", std::nullopt},
        {redirect + "?code=M.C4", std::nullopt},
        {redirect + "?error=access_denied&state=abc", std::nullopt},
        // Only the redirect itself counts, not an address that looks like it.
        {"https://login.live.com/oauth20_desktop.srfx?code=M.C5&state=abc", std::nullopt},
        {"https://login.live.com.example.net/oauth20_desktop.srf?code=M.C5&state=abc", std::nullopt},
        {"https://evil.example/?u=https://login.live.com/oauth20_desktop.srf&code=M.C5&state=abc", std::nullopt},
        {"http://login.live.com/oauth20_desktop.srf?code=M.C5&state=abc", std::nullopt},
        {"https://login.live.com:8443/oauth20_desktop.srf?code=M.C5&state=abc", std::nullopt},
        {"https://login.live.com/oauth20_authorize.srf?code=M.C5&state=abc", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(redirect_code(c.url, redirect, "abc"), c.code) << c.url;
    EXPECT_EQ(redirect_code("https://login.live.com:443/oauth20_desktop.srf?code=A&state=abc", redirect, "abc"), "A");
}

TEST(ShownAddress, DropsQueryAndFragment) {
    EXPECT_EQ(shown_address("https://login.example/x?code=secret#access_token=t"), "https://login.example/x");
    EXPECT_EQ(shown_address("https://login.example/x#token"), "https://login.example/x");
    EXPECT_EQ(shown_address("https://login.example/"), "https://login.example/");
}

// A sign-in window that records what it was asked and answers as told.
class ScriptedWindow : public testing::RecordingAppHandle {
public:
    Result<std::string> open_sign_in_window(const std::string& url, const std::string& expected_state) override {
        opened.emplace_back(url, expected_state);
        return answer;
    }
    std::vector<std::pair<std::string, std::string>> opened;
    Result<std::string> answer = std::string("the-code");
};

TEST(OpenOAuthWebview, OpensOnlyWebAddressesAndPassesTheWindowsAnswer) {
    ScriptedWindow window;
    auto code = open_oauth_webview(window, "https://login.example/authorize?x=1", "S1");
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, "the-code");
    window.answer = fail(std::string(kCancelledMessage));
    auto cancelled = open_oauth_webview(window, "http://127.0.0.1:5/authorize", "S2");
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), "Authentication cancelled");

    for (const char* refused : {"file:///etc/passwd", "app://localhost/index.html", "not a url", "javascript:x()", ""}) {
        auto r = open_oauth_webview(window, refused, "S3");
        ASSERT_FALSE(r.ok()) << refused;
        EXPECT_EQ(r.error(), "Invalid OAuth URL: expected an absolute http or https URL");
    }
    EXPECT_EQ(window.opened, (std::vector<std::pair<std::string, std::string>>{
                                 {"https://login.example/authorize?x=1", "S1"}, {"http://127.0.0.1:5/authorize", "S2"}}));
    // Without a window shell (the command-line tool) the command fails plainly.
    orvalis::NullAppHandle none;
    auto unavailable = open_oauth_webview(none, "https://login.example/", "S4");
    ASSERT_FALSE(unavailable.ok());
    EXPECT_EQ(unavailable.error(), "Sign-in window is not available");
}

// Runs perform_microsoft_oauth on a free port in the background.
class LoopbackServer : public ::testing::Test {
protected:
    void start(const std::string& state, std::chrono::milliseconds timeout = 20s) {
        // The same port for every start of a test: each one shows the last freed it.
        if (options_.port == 0) options_.port = static_cast<std::uint16_t>(testing::closed_port());
        options_.timeout = timeout;
        answer_ = std::async(std::launch::async, [this, state] { return perform_microsoft_oauth(state, options_); });
    }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(options_.port) + target;
    }
    // The server's answer to a GET, retried until it listens.
    net::http::Response get(const std::string& target, const std::string& method = "GET") {
        auto client = net::http::build_client(net::http::presets::kStandard).value();
        net::http::Request request;
        request.method = method;
        request.url = url(target);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            auto response = client.send(request);
            if (response) return response.value();
            if (response.error().kind != net::http::ErrorKind::Connect || std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no answer from the loopback server: " << response.error().message;
                return {};
            }
            std::this_thread::yield();
        }
    }
    // The server's whole answer to bytes sent as they are (a request no
    // client library would send), retried until it listens.
    std::string raw(const std::string& request) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(options_.port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                // The server answers one request per connection, then closes.
                std::string reply;
                char buffer[4096];
                for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
                ::close(fd);
                return reply;
            }
            ::close(fd);
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the loopback server does not listen";
                return {};
            }
            std::this_thread::yield();
        }
    }
    Result<OJson> answer() {
        if (answer_.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "perform_microsoft_oauth did not answer";
            return fail("no answer");
        }
        return answer_.get();
    }

    LoopbackOptions options_{.host = "127.0.0.1", .port = 0};
    std::future<Result<OJson>> answer_;
};

TEST_F(LoopbackServer, AnswersTheCodeOfTheFirstCompleteCallback) {
    start("S-123");
    const auto other = get("/favicon.ico");
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.body, "Not found");
    EXPECT_EQ(other.header("content-type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(get("/", "POST").status, 404);
    for (const char* incomplete : {"/", "/?code=x", "/?state=S-123", "/?error=access_denied&state=S-123"}) {
        const auto refused = get(incomplete);
        EXPECT_EQ(refused.status, 400) << incomplete;
        EXPECT_EQ(refused.body, "Authentication failed");
    }
    const auto done = get("/?code=M.C%2B1&state=S-123");
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.header("content-type"), "text/html; charset=UTF-8");
    EXPECT_NE(done.body.find("<title>Authentication Successful</title>"), std::string::npos);
    EXPECT_NE(done.body.find("You can now close this window and return to the launcher."), std::string::npos);

    auto code = answer();
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, OJson({{"code", "M.C+1"}}));
    // The server has stopped: the port is free for the next sign-in.
    start("S-456");
    EXPECT_EQ(get("/?code=again&state=S-456").status, 200);
    ASSERT_TRUE(answer().ok());
}

TEST_F(LoopbackServer, AnswersEveryRequestButGetWithNotFound) {
    start("S-1");
    struct Case {
        std::string request;
        std::string body;
    };
    const Case cases[] = {
        {"HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", ""},
        {"HEAD /?code=c&state=S-1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", ""},
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "Not found"},
        {"POST /?code=c&state=S-1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", "Not found"},
        {"PUT / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}", "Not found"},
        {"DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "Not found"},
        {"OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "Not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string reply = raw(c.request);
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 404 Not Found");
        const auto head_end = reply.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos);
        EXPECT_EQ(reply.substr(head_end + 4), c.body);
        EXPECT_NE(reply.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
    }
    // None of them ended the sign-in: the callback still arrives.
    EXPECT_EQ(get("/?code=M.C9&state=S-1").status, 200);
    auto code = answer();
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, OJson({{"code", "M.C9"}}));
}

TEST_F(LoopbackServer, RefusesAnotherStateAndTimesOut) {
    start("expected");
    EXPECT_EQ(get("/?code=M.C1&state=forged").status, 200);
    auto mismatch = answer();
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error(), "State parameter mismatch - possible CSRF attack");

    start("expected", 50ms);
    auto late = answer();
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "Authentication timeout or cancelled");
}

TEST_F(LoopbackServer, ATakenPortFailsAtOnce) {
    testing::FixtureServer holder;
    LoopbackOptions options;
    options.port = static_cast<std::uint16_t>(holder.port());
    auto taken = perform_microsoft_oauth("s", options);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().rfind("Failed to start HTTP server on port " + std::to_string(holder.port()) + ": ", 0),
              0u)
        << taken.error();

    endpoints::set(setting::kLoopbackPort, "eighty");
    auto bad = perform_microsoft_oauth("s");
    endpoints::reset();
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "Failed to start HTTP server on port eighty: not a port number");
    EXPECT_EQ(endpoints::get(setting::kLoopbackPort), "80");
}

}  // namespace
}  // namespace orvalis::commands::oauth
