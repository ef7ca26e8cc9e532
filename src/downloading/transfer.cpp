#include "downloading/transfer.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdint>

#include "net/http/client.hpp"

namespace orvalis::downloading {

void apply_get_options(CURL* easy, const std::string& url, std::chrono::milliseconds connect_timeout,
                       std::chrono::milliseconds total_timeout) {
    net::http::apply_fixed_options(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, net::http::kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count()));
}

std::string_view header_line(const char* data, std::size_t size) {
    std::string_view line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

std::optional<long> status_line_code(std::string_view line) {
    if (!line.starts_with("HTTP/")) return std::nullopt;
    long code = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
        for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            code = code * 10 + (line[i] - '0');
        }
    }
    return code;
}

bool ends_final_head(long status, bool has_location) {
    const bool interim = status >= 100 && status < 200;
    const bool redirect = status >= 300 && status < 400 && has_location;
    return !interim && !redirect;
}

TransferError classify_transfer_error(int curl_code, std::string_view detail) {
    const auto code = static_cast<CURLcode>(curl_code);
    TransferError error;
    error.message = detail.empty() ? std::string(curl_easy_strerror(code)) : std::string(detail);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            error.kind = TransferErrorKind::Timeout;
            break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            error.kind = TransferErrorKind::Connect;
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_SEND_ERROR:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            error.kind = TransferErrorKind::Request;
            break;
        case CURLE_BAD_CONTENT_ENCODING:
            error.kind = TransferErrorKind::Decode;
            break;
        default:
            error.kind = TransferErrorKind::Other;
            break;
    }
    return error;
}

std::string format_duration(std::chrono::milliseconds duration) {
    const auto total = duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count());
    if (total < 1000) return fmt::format("{}ms", total);
    std::string text = fmt::format("{}", total / 1000);
    if (const auto fraction = total % 1000; fraction != 0) {
        std::string digits = fmt::format("{:03}", fraction);
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + "s";
}

}  // namespace orvalis::downloading
