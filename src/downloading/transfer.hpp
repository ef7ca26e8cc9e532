// What the two downloaders share about libcurl transfers: how a failed
// transfer is classified, and how waits are shown in log lines.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orvalis::downloading {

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
