#include "commands/accounts/oauth.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>

#include "commands/accounts/oauth_chain.hpp"
#include "commands/accounts/oauth_redirect.hpp"
#include "lib/endpoints.hpp"
#include "lib/registry.hpp"
#include "platform/opener.hpp"
#include "util/clock.hpp"

namespace orvalis::commands::oauth {
namespace {

constexpr std::string_view kUpperHex = "0123456789ABCDEF";
constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url_unpadded(const unsigned char* bytes, std::size_t size) {
    std::string out;
    out.reserve((size * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kBase64Url[(n >> shift) & 0x3F];
    }
    const std::size_t rest = size - i;
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        out += kBase64Url[(n >> 18) & 0x3F];
        out += kBase64Url[(n >> 12) & 0x3F];
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += kBase64Url[(n >> 18) & 0x3F];
        out += kBase64Url[(n >> 12) & 0x3F];
        out += kBase64Url[(n >> 6) & 0x3F];
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string form_decode_part(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The scheme of an absolute URL with a host, lower-cased; none when the
// text is not one.
std::optional<std::string> absolute_url_scheme(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    const std::string owned(text);
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    std::optional<std::string> out;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host) {
        out = std::string(scheme);
    }
    curl_free(scheme);
    curl_free(host);
    return out;
}

}  // namespace

const std::vector<std::string_view>& sign_in_setting_keys() {
    static const std::vector<std::string_view> keys = {
        setting::kClientId,        setting::kAuthorize,   setting::kDesktopRedirect, setting::kToken,
        setting::kXboxAuthenticate, setting::kXboxSiteName, setting::kXboxRelyingParty, setting::kXsts,
        setting::kGameRelyingParty, setting::kGameLogin,   setting::kGameProfile,     setting::kLoopbackPort};
    return keys;
}

std::string random_alphanumeric(std::size_t count) {
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        unsigned char bytes[4];
        secure_random_bytes(bytes, sizeof bytes);
        const std::uint32_t value = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                                    (std::uint32_t(bytes[2]) << 8) | bytes[3];
        const std::uint32_t index = value >> 26;
        if (index < kAlphabet.size()) out += kAlphabet[index];
    }
    return out;
}

std::string code_challenge(std::string_view verifier) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return base64url_unpadded(digest.data(), size);
}

std::string form_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                           c == '-' || c == '.' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 0x0F];
        }
    }
    return out;
}

std::string form_body(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += form_encode(name);
        out += '=';
        out += form_encode(value);
    }
    return out;
}

std::map<std::string, std::string> form_decode(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        const std::string name = form_decode_part(pair.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? std::string() : form_decode_part(pair.substr(eq + 1));
        out[name] = value;
    }
    return out;
}

OJson to_json(const OAuthUrlResult& result) {
    OJson out = OJson::object();
    out["url"] = result.url;
    out["state"] = result.state;
    out["code_verifier"] = result.code_verifier;
    return out;
}

std::string authorization_url(std::string_view state, std::string_view code_verifier) {
    const FormFields query = {
        {"client_id", endpoints::get(setting::kClientId)},
        {"response_type", "code"},
        {"redirect_uri", endpoints::get(setting::kDesktopRedirect)},
        {"scope", std::string(kScope)},
        {"code_challenge", code_challenge(code_verifier)},
        {"code_challenge_method", "S256"},
        {"state", std::string(state)},
        {"prompt", "select_account"},
    };
    std::string url = endpoints::get(setting::kAuthorize);
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += form_body(query);
    return url;
}

OAuthUrlResult generate_oauth_url() {
    OAuthUrlResult result;
    result.state = random_alphanumeric(kStateLength);
    result.code_verifier = random_alphanumeric(kVerifierLength);
    result.url = authorization_url(result.state, result.code_verifier);
    return result;
}

Status open_browser_url(std::string_view url) {
    const auto scheme = absolute_url_scheme(url);
    if (!scheme || (*scheme != "http" && *scheme != "https")) {
        return fail("Failed to open browser: only http and https links can be opened");
    }
    if (auto opened = platform::open_with_system_handler(url); !opened) {
        return fail("Failed to open browser: " + opened.error());
    }
    return {};
}

void register_oauth_commands() {
    auto as_reply = [](Result<Json> result) -> Result<OJson> {
        if (!result) return result.failure();
        return OJson(std::move(result).value());
    };
    lib::bind("generate_oauth_url", [](const lib::Args&) -> Result<OJson> { return to_json(generate_oauth_url()); });
    lib::bind("open_browser_url", [](const lib::Args& args) -> Result<OJson> {
        if (auto opened = open_browser_url(args.str(0)); !opened) return opened.failure();
        return OJson(nullptr);
    });
    lib::bind("perform_microsoft_oauth",
              [](const lib::Args& args) -> Result<OJson> { return perform_microsoft_oauth(args.str(0)); });
    lib::bind("open_oauth_webview", [](const lib::Args& args) -> Result<OJson> {
        auto code = open_oauth_webview(args.app(), args.str(1), args.str(2));
        if (!code) return code.failure();
        return OJson(std::move(code).value());
    });
    lib::bind("exchange_code_for_tokens", [as_reply](const lib::Args& args) {
        return as_reply(exchange_code_for_tokens(args.str(0), args.str(1)));
    });
    lib::bind("refresh_microsoft_tokens",
              [as_reply](const lib::Args& args) { return as_reply(refresh_microsoft_tokens(args.str(0))); });
    lib::bind("authenticate_xbox_live",
              [as_reply](const lib::Args& args) { return as_reply(authenticate_xbox_live(args.str(0))); });
    lib::bind("authenticate_xsts",
              [as_reply](const lib::Args& args) { return as_reply(authenticate_xsts(args.str(0))); });
    lib::bind("authenticate_minecraft", [as_reply](const lib::Args& args) {
        return as_reply(authenticate_minecraft(args.str(0), args.str(1)));
    });
    lib::bind("fetch_minecraft_profile",
              [as_reply](const lib::Args& args) { return as_reply(fetch_minecraft_profile(args.str(0))); });
}

}  // namespace orvalis::commands::oauth
