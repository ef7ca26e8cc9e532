// What the two downloaders share about libcurl transfers: how a request is
// set up, how response heads are read, how a failed transfer is classified,
// and how waits are shown in log lines.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis::downloading {

// Sets `easy` up for a GET of `url` with the client's fixed settings,
// following redirects, over HTTP/1.1, within the two time limits.
void apply_get_options(CURL* easy, const std::string& url, std::chrono::milliseconds connect_timeout,
                       std::chrono::milliseconds total_timeout);

// A header line as libcurl hands it over, without its line ending.
std::string_view header_line(const char* data, std::size_t size);

// The code of a status line ("HTTP/1.1 206 Partial Content": 206; 0 when it
// carries none), or nothing when `line` is not a status line.
std::optional<long> status_line_code(std::string_view line);

// Whether the blank line that closes a head with `status` ends the final
// head: after an interim answer (1xx) or a redirect with a Location header,
// another head follows.
bool ends_final_head(long status, bool has_location);

// How a transfer that went wrong is told apart, from libcurl's result code.
enum class TransferErrorKind {
    Timeout,  // connect or total time-out ran out
    Connect,  // no connection: refused, unreachable, unresolvable host, failed TLS handshake
    Request,  // the request itself could not be made or sent (bad URL, scheme, redirects, send)
    Decode,   // the body could not be decoded
    Other,
};

struct TransferError {
    TransferErrorKind kind = TransferErrorKind::Other;
    std::string message;  // libcurl's text for the failure
};

// `curl_code` is a CURLcode; `detail` the handle's error buffer (may be empty).
TransferError classify_transfer_error(int curl_code, std::string_view detail);

// A duration as log lines show it: "523ms", "1.5s", "2.31s", "32.007s".
std::string format_duration(std::chrono::milliseconds duration);

}  // namespace orvalis::downloading
