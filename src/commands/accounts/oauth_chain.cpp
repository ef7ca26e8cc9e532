#include "commands/accounts/oauth_chain.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "commands/accounts/oauth.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "net/http/client.hpp"
#include "net/http/fetch_json.hpp"
#include "util/http_status.hpp"
#include "util/secret_mask.hpp"

namespace orvalis::commands::oauth {
namespace {

namespace http = net::http;

constexpr std::string_view kJson = "application/json";

// The texts of one JSON step; each holds one or two "{}".
struct JsonStep {
    std::string_view start;
    std::string_view request_failed;
    std::string_view status_line;
    std::string_view failed;
    std::string_view parse_failed;
    std::string_view done;
};

constexpr JsonStep kXboxLive{"Authenticating with Xbox Live...",
                             "Xbox Live request failed: {}",
                             "Xbox Live failed - Status: {}, Body: {}",
                             "Xbox Live authentication failed: {} - {}",
                             "Failed to parse Xbox Live response: {}",
                             "Xbox Live authentication successful"};
constexpr JsonStep kXsts{"Authenticating with XSTS...",
                         "XSTS request failed: {}",
                         "XSTS failed - Status: {}, Body: {}",
                         "XSTS authentication failed: {} - {}",
                         "Failed to parse XSTS response: {}",
                         "XSTS authentication successful"};
constexpr JsonStep kGameLogin{"Authenticating with Minecraft Services...",
                              "Minecraft authentication request failed: {}",
                              "Minecraft auth failed - Status: {}, Body: {}",
                              "Minecraft authentication failed: {} - {}",
                              "Failed to parse Minecraft response: {}",
                              "Minecraft authentication successful"};
constexpr JsonStep kGameProfile{"Fetching Minecraft profile...",
                                "Minecraft profile request failed: {}",
                                "Profile fetch failed - Status: {}, Body: {}",
                                "Minecraft profile fetch failed: {} - {}",
                                "Failed to parse Minecraft profile response: {}",
                                "Minecraft profile fetch successful"};

// The texts of one token grant.
struct GrantStep {
    std::string_view send_failed;
    std::string_view status_line;
    std::string_view failed;
    std::string_view read_failed;
    std::string_view size_line;
    std::string_view parse_log;
    std::string_view parse_failed;
    std::string_view key_line;
    std::string_view done_line;
};

constexpr GrantStep kExchange{"Failed to send token exchange request: {}",
                              "OAuth token exchange failed - Status: {}",
                              "OAuth token exchange failed: {}",
                              "Failed to read response text: {}",
                              "OAuth response received ({} bytes)",
                              "JSON parse error for OAuth response: {}",
                              "Failed to parse token exchange response: {}",
                              "Parsed OAuth response keys: {}",
                              "OAuth token exchange complete, keys: {}"};
constexpr GrantStep kRefresh{"Failed to send refresh token request: {}",
                             "Refresh token failed - Status: {}",
                             "Refresh token failed: {}",
                             "Failed to read refresh response text: {}",
                             "Refresh response received ({} bytes)",
                             "Refresh JSON parse error: {}",
                             "Failed to parse refresh token response: {}",
                             "Parsed refresh response keys: {}",
                             "Token refresh complete, keys: {}"};

std::string format1(std::string_view pattern, std::string_view a) { return fmt::format(fmt::runtime(pattern), a); }
std::string format2(std::string_view pattern, std::string_view a, std::string_view b) {
    return fmt::format(fmt::runtime(pattern), a, b);
}

bool success(long status) { return status >= 200 && status <= 299; }

// ["a", "b"]: how the grants log the names of an answer's keys.
std::string key_list(const Json& value) {
    std::string out = "[";
    if (value.is_object()) {
        bool first = true;
        for (const auto& item : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += to_compact(Json(item.key()));
        }
    }
    return out + "]";
}

// The tokens of an answer are masked in every later log line and report
// from the moment the answer arrives: the Microsoft access, refresh and id
// tokens of a grant, the Xbox user token and the XSTS token ("Token"), the
// game's access token. They stay remembered while the launcher runs, as a
// token lives on at the services after the launcher is done with it.
void remember_answer_tokens(const Json& answer) {
    if (!answer.is_object()) return;
    for (const char* key : {"access_token", "refresh_token", "id_token", "Token"}) {
        auto it = answer.find(key);
        if (it != answer.end() && it->is_string()) secrets::remember(it->get_ref<const std::string&>());
    }
}

// One JSON step: send, check the status, parse.
Result<Json> json_step(const JsonStep& texts, const http::Request& request) {
    logging::info(kLogTarget, "{}", texts.start);
    auto client = http::build_client(http::presets::kStandard);
    if (!client) return client.failure();
    auto response = client->send(request);
    if (!response) {
        const auto& error = response.error();
        // The head arrived but the body did not: an error status still
        // fails as the service's refusal, with the body left empty.
        if (error.head && !success(error.head->status)) {
            const std::string status = status_text(static_cast<int>(error.head->status));
            logging::warn(kLogTarget, "{}", format2(texts.status_line, status, ""));
            return fail(format2(texts.failed, status, ""));
        }
        if (error.head) return fail(format1(texts.parse_failed, error.message));
        return fail(format1(texts.request_failed, error.message));
    }
    if (!success(response->status)) {
        const std::string status = status_text(static_cast<int>(response->status));
        logging::warn(kLogTarget, "{}", format2(texts.status_line, status, response->body));
        return fail(format2(texts.failed, status, response->body));
    }
    auto parsed = http::parse_json_text(response->body);
    if (!parsed) return fail(format1(texts.parse_failed, parsed.error()));
    remember_answer_tokens(*parsed);
    return std::move(parsed).value();
}

http::Request json_post(std::string_view setting_key, const Json& body) {
    http::Request request;
    request.method = "POST";
    request.url = endpoints::get(setting_key);
    request.content_type = std::string(kJson);
    request.headers = {{"Accept", std::string(kJson)}};
    request.body = to_compact(body);  // Json keeps keys in ascending order at every level
    return request;
}

// The OAuth error code of a refused grant ("invalid_grant": the refresh
// token or code is no longer good, and only a new sign-in helps), as
// " (invalid_grant)", or "" when the answer names none. Only the code is
// taken: the rest of the error answer may echo what was sent.
std::string refusal_code(const std::string& body) {
    constexpr std::size_t kMaxCode = 40;
    auto parsed = http::parse_json_text(body);
    if (!parsed || !parsed->is_object()) return {};
    const auto it = parsed->find("error");
    if (it == parsed->end() || !it->is_string()) return {};
    const auto& code = it->get_ref<const std::string&>();
    const bool plain = !code.empty() && code.size() <= kMaxCode &&
                       std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
    return plain ? " (" + code + ")" : std::string();
}

Result<Json> token_grant(const GrantStep& texts, const FormFields& fields) {
    auto client = http::build_client(http::presets::kStandard);
    if (!client) return client.failure();
    http::Request request;
    request.method = "POST";
    request.url = endpoints::get(setting::kToken);
    request.content_type = "application/x-www-form-urlencoded";
    request.body = form_body(fields);
    auto response = client->send(request);
    if (!response) {
        const auto& error = response.error();
        if (error.head && !success(error.head->status)) {
            const std::string status = status_text(static_cast<int>(error.head->status));
            logging::warn(kLogTarget, "{}", format1(texts.status_line, status));
            return fail(format1(texts.failed, status));
        }
        if (error.head) return fail(format1(texts.read_failed, error.message));
        return fail(format1(texts.send_failed, error.message));
    }
    if (!success(response->status)) {
        // The error answer may echo what was sent: neither logged nor
        // returned, but for its error code, which tells the page whether the
        // sign-in has ended.
        const std::string status = status_text(static_cast<int>(response->status));
        logging::warn(kLogTarget, "{}", format1(texts.status_line, status));
        return fail(format1(texts.failed, status) + refusal_code(response->body));
    }
    logging::debug(kLogTarget, "{}", format1(texts.size_line, std::to_string(response->body.size())));
    auto parsed = http::parse_json_text(response->body);
    if (parsed) remember_answer_tokens(*parsed);
    if (!parsed) {
        logging::error(kLogTarget, "{}", format1(texts.parse_log, parsed.error()));
        return fail(format1(texts.parse_failed, parsed.error()));
    }
    logging::debug(kLogTarget, "{}", format1(texts.key_line, key_list(*parsed)));
    Json result = token_grant_result(*parsed);
    logging::debug(kLogTarget, "{}", format1(texts.done_line, key_list(result)));
    return result;
}

}  // namespace

Json token_grant_result(const Json& answer) {
    Json out = Json::object();
    if (!answer.is_object()) return out;
    for (const auto& item : answer.items()) {
        const Json& value = item.value();
        if (value.is_string()) {
            out[item.key()] = value.get<std::string>();
        } else if (value.is_boolean()) {
            out[item.key()] = value.get<bool>() ? "true" : "false";
        } else {
            out[item.key()] = to_compact(value);  // numbers in decimal; null, arrays, objects as JSON
        }
    }
    return out;
}

Result<Json> exchange_code_for_tokens(const std::string& auth_code, const std::string& code_verifier) {
    return token_grant(kExchange, {{"client_id", endpoints::get(setting::kClientId)},
                                   {"code", auth_code},
                                   {"grant_type", "authorization_code"},
                                   {"redirect_uri", endpoints::get(setting::kDesktopRedirect)},
                                   {"code_verifier", code_verifier}});
}

Result<Json> refresh_microsoft_tokens(const std::string& refresh_token) {
    secrets::remember(refresh_token);
    return token_grant(kRefresh, {{"client_id", endpoints::get(setting::kClientId)},
                                  {"refresh_token", refresh_token},
                                  {"grant_type", "refresh_token"},
                                  {"redirect_uri", endpoints::get(setting::kDesktopRedirect)},
                                  {"scope", std::string(kScope)}});
}

Result<Json> authenticate_xbox_live(const std::string& access_token) {
    secrets::remember(access_token);
    const Json body = {{"Properties",
                        {{"AuthMethod", "RPS"},
                         {"RpsTicket", "d=" + access_token},
                         {"SiteName", endpoints::get(setting::kXboxSiteName)}}},
                       {"RelyingParty", endpoints::get(setting::kXboxRelyingParty)},
                       {"TokenType", "JWT"}};
    auto answer = json_step(kXboxLive, json_post(setting::kXboxAuthenticate, body));
    if (answer) logging::info(kLogTarget, "{}", kXboxLive.done);
    return answer;
}

Result<Json> authenticate_xsts(const std::string& xbl_token) {
    secrets::remember(xbl_token);
    const Json body = {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", Json::array({xbl_token})}}},
                       {"RelyingParty", endpoints::get(setting::kGameRelyingParty)},
                       {"TokenType", "JWT"}};
    auto answer = json_step(kXsts, json_post(setting::kXsts, body));
    if (answer) logging::info(kLogTarget, "{}", kXsts.done);
    return answer;
}

Result<Json> authenticate_minecraft(const std::string& xsts_token, const std::string& user_hash) {
    secrets::remember(xsts_token);
    const Json body = {{"identityToken", "XBL3.0 x=" + user_hash + ";" + xsts_token}};
    auto answer = json_step(kGameLogin, json_post(setting::kGameLogin, body));
    if (answer) logging::info(kLogTarget, "{}", kGameLogin.done);
    return answer;
}

Result<Json> fetch_minecraft_profile(const std::string& access_token) {
    secrets::remember(access_token);
    http::Request request;
    request.url = endpoints::get(setting::kGameProfile);
    request.headers = {{"Authorization", "Bearer " + access_token}};
    auto answer = json_step(kGameProfile, request);
    if (!answer) return answer;
    const Json& profile = *answer;
    if (profile.is_object() && profile.contains("id") && profile.contains("name")) {
        logging::info(kLogTarget, "Profile fetched - Name: {}, UUID: {}", to_compact(profile["name"]),
                      to_compact(profile["id"]));
    }
    if (profile.is_object() && profile.contains("skins") && profile["skins"].is_array()) {
        const Json& skins = profile["skins"];
        logging::info(kLogTarget, "{} skin(s) found", skins.size());
        for (const auto& skin : skins) {
            if (!skin.is_object() || !skin.contains("state") || !skin.contains("url")) continue;
            logging::debug(kLogTarget, "  Skin: state={}, url={}", to_compact(skin["state"]), to_compact(skin["url"]));
        }
    }
    logging::info(kLogTarget, "{}", kGameProfile.done);
    return answer;
}

}  // namespace orvalis::commands::oauth
