#include "commands/accounts/oauth_redirect.hpp"

#include <curl/curl.h>
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "commands/accounts/oauth.hpp"
#include "lib/endpoints.hpp"

namespace orvalis::commands::oauth {
namespace {

constexpr const char* kTextType = "text/plain; charset=UTF-8";
constexpr const char* kHtmlType = "text/html; charset=UTF-8";

constexpr std::string_view kSuccessPage = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Authentication Successful</title>
<style>
body { font-family: Arial, sans-serif; color: white; text-align: center; padding: 50px;
       background: linear-gradient(135deg, #667eea 0%, #764ba2 100%); }
.box { max-width: 600px; margin: 0 auto; padding: 40px; border-radius: 10px;
       background: rgba(255, 255, 255, 0.1); backdrop-filter: blur(10px); }
</style>
</head>
<body>
<div class="box">
<h1>&#10003; Authentication Successful!</h1>
<p>You can now close this window and return to the launcher.</p>
</div>
<script>window.addEventListener('load', function () { setTimeout(function () { window.close(); }, 3000); });</script>
</body>
</html>
)";

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct ParsedUrl {
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
    std::string query;  // still encoded
};

std::optional<std::string> url_part(CURLU* url, CURLUPart which, unsigned flags) {
    char* text = nullptr;
    const CURLUcode code = curl_url_get(url, which, &text, flags);
    if (code == CURLUE_NO_QUERY) return std::string();
    if (code != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    const std::string owned(text);
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    ParsedUrl out;
    auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
    auto host = url_part(url.get(), CURLUPART_HOST, 0);
    auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = url_part(url.get(), CURLUPART_PATH, 0);
    auto query = url_part(url.get(), CURLUPART_QUERY, 0);
    if (!scheme || !host || !path || !query) return std::nullopt;
    return ParsedUrl{*scheme, *host, port.value_or(""), *path, *query};
}

void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string os_error(int error) {
    return fmt::format("{} (os error {})", std::error_code(error, std::generic_category()).message(), error);
}

struct OAuthCallback {
    std::string code;
    std::string state;
};

// The one callback of a loopback sign-in, handed from the server thread to
// the waiting command.
struct CallbackSlot {
    std::mutex mutex;  // guards callback; the server thread writes it once
    std::condition_variable arrived;
    std::optional<OAuthCallback> callback;
};

}  // namespace

std::string webview_failure(std::string_view reason) { return fmt::format("Failed to create webview: {}", reason); }

std::optional<std::string> redirect_code(std::string_view url, std::string_view redirect_uri,
                                         std::string_view expected_state) {
    const auto seen = parse_url(url);
    const auto expected = parse_url(redirect_uri);
    if (!seen || !expected) return std::nullopt;
    if (seen->scheme != expected->scheme || seen->host != expected->host || seen->port != expected->port ||
        seen->path != expected->path) {
        return std::nullopt;
    }
    const auto params = form_decode(seen->query);
    const auto code = params.find("code");
    const auto state = params.find("state");
    if (code == params.end() || state == params.end()) return std::nullopt;
    if (state->second != expected_state) return std::nullopt;
    return code->second;
}

std::optional<std::string> redirect_code(std::string_view url, std::string_view expected_state) {
    return redirect_code(url, endpoints::get(setting::kDesktopRedirect), expected_state);
}

std::string shown_address(std::string_view url) {
    std::string_view out = url;
    out = out.substr(0, out.find('#'));
    out = out.substr(0, out.find('?'));
    return std::string(out);
}

Result<std::string> open_oauth_webview(AppHandle& app, const std::string& oauth_url,
                                       const std::string& expected_state) {
    print_line("Opening OAuth webview with URL: [OAuth URL generated]");
    const auto parsed = parse_url(oauth_url);
    if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http") || parsed->host.empty()) {
        return fail("Invalid OAuth URL: expected an absolute http or https URL");
    }
    return app.open_sign_in_window(oauth_url, expected_state);
}

std::string_view success_page() { return kSuccessPage; }

Result<OJson> perform_microsoft_oauth(const std::string& state, const LoopbackOptions& options) {
    auto server = std::make_shared<httplib::Server>();
    auto slot = std::make_shared<CallbackSlot>();
    // One request at a time, one request per connection: a browser's
    // keep-alive connection must not hold the server after the callback.
    server->new_task_queue = [] { return new httplib::ThreadPool(1); };
    server->set_keep_alive_max_count(1);
    // The port is this sign-in's alone: no SO_REUSEPORT, so no other
    // listener can share it and be handed the code.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    auto not_found = [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("Not found", kTextType);
    };
    server->Get(".*", [slot, not_found](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/") return not_found(req, res);
        const std::size_t mark = req.target.find('?');
        const auto params =
            form_decode(mark == std::string::npos ? std::string_view{} : std::string_view(req.target).substr(mark + 1));
        const auto code = params.find("code");
        const auto got_state = params.find("state");
        if (code == params.end() || got_state == params.end()) {
            res.status = 400;
            res.set_content("Authentication failed", kTextType);
            return;
        }
        res.status = 200;
        res.set_content(std::string(kSuccessPage), kHtmlType);
        std::lock_guard lock(slot->mutex);
        if (!slot->callback) {
            slot->callback = OAuthCallback{code->second, got_state->second};
            slot->arrived.notify_all();
        }
    });
    // Every request but GET is "Not found", answered before the server
    // looks at its method or body (a HEAD would otherwise be routed as a
    // GET, and a POST without a length refused as malformed).
    server->set_pre_routing_handler([not_found](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET") return httplib::Server::HandlerResponse::Unhandled;
        not_found(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });

    errno = 0;
    if (!server->bind_to_port(options.host, options.port)) {
        const int error = errno;
        return fail(fmt::format("Failed to start HTTP server on port {}: {}", options.port,
                                error ? os_error(error) : std::string("the address cannot be bound")));
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread serving([server, finished] {
        server->listen_after_bind();
        finished->store(true);
    });

    std::optional<OAuthCallback> callback;
    {
        std::unique_lock lock(slot->mutex);
        slot->arrived.wait_for(lock, options.timeout, [&] { return slot->callback.has_value(); });
        callback = slot->callback;
    }
    // Stop listening whatever the outcome, so the port is free for the next
    // sign-in; an answer being written still completes. A stop before the
    // serving loop has begun would be lost, so wait for it to begin.
    while (!server->is_running() && !finished->load()) std::this_thread::yield();
    server->stop();
    serving.join();

    if (!callback) return fail(std::string(kServerTimeoutMessage));
    if (callback->state != state) return fail(std::string(kStateMismatchMessage));
    OJson out = OJson::object();
    out["code"] = callback->code;
    return out;
}

Result<OJson> perform_microsoft_oauth(const std::string& state) {
    const std::string text = endpoints::get(setting::kLoopbackPort);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return fail(fmt::format("Failed to start HTTP server on port {}: not a port number", text));
    }
    LoopbackOptions options;
    options.port = static_cast<std::uint16_t>(value);
    return perform_microsoft_oauth(state, options);
}

}  // namespace orvalis::commands::oauth
