// How the authorization code of a Microsoft sign-in comes back to the
// launcher: through the sign-in window (the road the page takes), which the
// window shell opens for `open_oauth_webview`, or through a one-shot
// loopback HTTP server (`perform_microsoft_oauth`).
//
// The window itself lives in the shell (AppHandle::open_sign_in_window); the
// rules it follows are here so both sides share one text of each message and
// one test of the redirect check.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::oauth {

// How long a sign-in may take, in the window and on the loopback server.
inline constexpr std::chrono::seconds kSignInTimeout{300};

// The sign-in window.
inline constexpr std::string_view kWindowLabel = "oauth";
inline constexpr std::string_view kWindowTitle = "Microsoft Login";
inline constexpr int kWindowWidth = 600;
inline constexpr int kWindowHeight = 800;

// The window's failures, as the page reads them.
inline constexpr std::string_view kCancelledMessage = "Authentication cancelled";
inline constexpr std::string_view kWindowTimeoutMessage = "Authentication timeout - please try again";
// "Failed to create webview: {}" with the window system's reason.
std::string webview_failure(std::string_view reason);

// The authorization code carried by `url` when it is the desktop redirect
// URI (same scheme, host, port and path) with a `code` and a `state` equal to
// `expected_state`, byte for byte. A redirect without a code, with another
// state, or any other address answers nothing.
std::optional<std::string> redirect_code(std::string_view url, std::string_view redirect_uri,
                                         std::string_view expected_state);

// The same against the configured desktop redirect URI.
std::optional<std::string> redirect_code(std::string_view url, std::string_view expected_state);

// How the window's diagnostic lines show an address: without query and
// fragment, which may carry a code or a token.
std::string shown_address(std::string_view url);

// `open_oauth_webview`: checks the URL, opens the sign-in window through
// `app` and answers its code or its failure. Prints its progress on
// standard output, never the URL's query.
Result<std::string> open_oauth_webview(AppHandle& app, const std::string& oauth_url,
                                       const std::string& expected_state);

// The loopback server's answers.
inline constexpr std::string_view kServerTimeoutMessage = "Authentication timeout or cancelled";
inline constexpr std::string_view kStateMismatchMessage = "State parameter mismatch - possible CSRF attack";
// The page a browser sees once the code has arrived.
std::string_view success_page();

struct LoopbackOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 80;
    std::chrono::milliseconds timeout = kSignInTimeout;
};

// `perform_microsoft_oauth`: listens on the loopback address for one GET on
// "/" with `code` and `state`, and answers {code} when the state matches.
// The server stops once it has delivered a callback or the wait has ended,
// so the port is free again for the next sign-in.
Result<OJson> perform_microsoft_oauth(const std::string& state, const LoopbackOptions& options);
// The same on the configured port.
Result<OJson> perform_microsoft_oauth(const std::string& state);

}  // namespace orvalis::commands::oauth
