#include "commands/loaders/installer_download.hpp"

#include <chrono>
#include <fmt/format.h>

#include "lib/endpoints.hpp"
#include "util/digest.hpp"
#include "util/http_status.hpp"
#include "util/text.hpp"

namespace orvalis::commands::mods {

using namespace std::chrono_literals;

bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

Result<net::http::HttpClient> installer_client() {
    return net::http::build_client({120s, 30s, 90s, 16, false});
}

Result<std::string> get_body(const net::http::HttpClient& client, const std::string& url) {
    auto response = client.get(url);
    if (!response) return fail(response.error().message);
    if (response->status < 200 || response->status > 299) {
        return fail(fmt::format("HTTP {}", status_text(static_cast<int>(response->status))));
    }
    return std::move(response->body);
}

Result<std::string> trusted_installer_sha256(const net::http::HttpClient& client, const std::string& url,
                                             const std::string& pin_setting) {
    std::string pinned(text::trim_blanks(endpoints::get(pin_setting)));
    if (pinned.empty()) {
        auto published = get_body(client, url + ".sha256");
        if (!published) return fail(fmt::format("Failed to fetch the installer's SHA-256: {}", published.error()));
        const auto published_text = text::trim_blanks(*published);
        pinned = std::string(published_text.substr(0, published_text.find_first_of(" \t\r\n")));
    }
    if (pinned.size() != digest::hex_length(digest::Algorithm::Sha256) ||
        pinned.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return fail(fmt::format("The installer's trusted SHA-256 is not a SHA-256: {}", pinned));
    }
    return digest::to_lower_ascii(pinned);
}

Status check_installer_digest(std::string_view bytes, const std::string& trusted_sha256, std::string_view what) {
    const auto actual = digest::hex_digest(digest::Algorithm::Sha256, bytes);
    if (digest::hex_equal(actual, trusted_sha256)) return {};
    return fail(fmt::format("{} does not match its trusted SHA-256 (expected {}, got {})", what, trusted_sha256, actual));
}

}  // namespace orvalis::commands::mods
