#include "downloading/transfer.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdint>

namespace orvalis::downloading {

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
