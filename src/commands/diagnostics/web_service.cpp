#include "commands/diagnostics/web_service.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "lib/endpoints.hpp"

namespace orvalis::commands::web_service {
namespace {

struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

// Parses an absolute http or https URL; dot segments in the path are
// resolved, so "/api/../admin" is seen as "/admin".
std::optional<UrlParts> parse(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    std::string owned(text);
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
    auto host = part(url.get(), CURLUPART_HOST, 0);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = part(url.get(), CURLUPART_PATH, 0);
    if (!scheme || !host || !port || !path) return std::nullopt;
    if (*scheme != "http" && *scheme != "https") return std::nullopt;
    return UrlParts{*scheme, *host, *port, *path};
}

// "/api/" and "/api" both mean the directory "api".
std::string_view without_final_slash(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::string base_url() {
    std::string base = endpoints::get(kBaseUrlSetting);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string url(std::string_view path) { return base_url() + std::string(path); }

std::string host() {
    auto parts = parse(base_url());
    if (!parts) return {};
    std::string name = parts->host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    return name;
}

bool is_under(std::string_view base, std::string_view candidate) {
    auto b = parse(base);
    auto c = parse(candidate);
    if (!b || !c) return false;
    if (b->scheme != c->scheme || b->host != c->host || b->port != c->port) return false;
    std::string_view prefix = without_final_slash(b->path);
    std::string_view path = c->path;
    if (path.substr(0, prefix.size()) != prefix) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

bool is_under_base_url(std::string_view candidate) { return is_under(base_url(), candidate); }

}  // namespace orvalis::commands::web_service
