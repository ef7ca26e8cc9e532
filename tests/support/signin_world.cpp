#include "signin_world.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "commands/accounts/oauth.hpp"
#include "lib/endpoints.hpp"
#include "util/clock.hpp"
#include "util/digest.hpp"

namespace orvalis::testing {

namespace oauth = commands::oauth;

namespace {

constexpr const char* kIssueInstant = "2026-01-01T00:00:00.0000000Z";
constexpr const char* kNotAfter = "2026-01-02T00:00:00.0000000Z";

// A fresh opaque token: a readable prefix and 24 random hex digits.
std::string opaque(const std::string& prefix) {
    unsigned char bytes[12];
    secure_random_bytes(bytes, sizeof bytes);
    return prefix + digest::to_hex(bytes, sizeof bytes);
}

Reply error_json(int status, const Json& body) { return Reply::json(to_compact(body), status); }

// Where XSTS sends the holder of a refused account: a child account to
// have an adult add it to a family, any other to create its Xbox profile.
std::string xsts_refusal_redirect(std::int64_t xerr) {
    return xerr == kXstsChildAccount ? "https://start.ui.xboxlive.com/AddChildToFamily"
                                     : "https://start.ui.xboxlive.com/CreateAccount";
}

Reply oauth_error(const std::string& error, const std::string& description) {
    return error_json(400, {{"error", error}, {"error_description", description}});
}

// The single value of a query parameter, or "" when absent.
std::string query_value(const RecordedRequest& request, const std::string& name) {
    auto it = request.query.find(name);
    return it == request.query.end() ? std::string() : it->second;
}

bool is_json_request(const RecordedRequest& request) {
    const auto type = request.header("Content-Type");
    const auto accept = request.header("Accept");
    return type && type->rfind("application/json", 0) == 0 && accept && *accept == "application/json";
}

std::optional<Json> json_body(const RecordedRequest& request) {
    try {
        return Json::parse(request.body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

class SigninWorld::State {
public:
    explicit State(std::string base_url, SigninAccount account) : base_(std::move(base_url)), account_(std::move(account)) {}

    std::string url(const char* path) const { return base_ + path; }
    static std::string texture_url(const std::string& picture) {
        return std::string(kTextureBase) + digest::hex_digest(digest::Algorithm::Sha256, picture);
    }

    Json endpoints() const {
        namespace s = oauth::setting;
        Json out = Json::object();
        out[std::string(s::kClientId)] = kFixtureClientId;
        out[std::string(s::kAuthorize)] = url(signin_paths::kAuthorize);
        out[std::string(s::kDesktopRedirect)] = url(signin_paths::kDesktopRedirect);
        out[std::string(s::kToken)] = url(signin_paths::kToken);
        out[std::string(s::kXboxAuthenticate)] = url(signin_paths::kXboxAuthenticate);
        out[std::string(s::kXboxSiteName)] = kFixtureSiteName;
        out[std::string(s::kXboxRelyingParty)] = kFixtureXboxRelyingParty;
        out[std::string(s::kXsts)] = url(signin_paths::kXsts);
        out[std::string(s::kGameRelyingParty)] = kFixtureGameRelyingParty;
        out[std::string(s::kGameLogin)] = url(signin_paths::kGameLogin);
        out[std::string(s::kGameProfile)] = url(signin_paths::kGameProfile);
        return out;
    }

    Reply authorize(const RecordedRequest& request) {
        static const char* const kOrder[] = {"client_id", "response_type", "redirect_uri", "scope",
                                             "code_challenge", "code_challenge_method", "state", "prompt"};
        for (const char* name : kOrder) {
            if (request.query.count(name) != 1) return Reply::text("invalid_request: " + std::string(name), 400);
        }
        if (request.query.size() != std::size(kOrder)) return Reply::text("invalid_request: extra parameters", 400);
        if (query_value(request, "client_id") != kFixtureClientId) return Reply::text("unauthorized_client", 400);
        if (query_value(request, "response_type") != "code" || query_value(request, "prompt") != "select_account" ||
            query_value(request, "scope") != std::string(oauth::kScope) ||
            query_value(request, "code_challenge_method") != "S256" ||
            query_value(request, "code_challenge").size() != 43) {
            return Reply::text("invalid_request", 400);
        }
        const std::string redirect = query_value(request, "redirect_uri");
        if (redirect != url(signin_paths::kDesktopRedirect)) return Reply::text("invalid_request: redirect_uri", 400);

        const std::string state = query_value(request, "state");
        std::lock_guard lock(mutex_);
        const std::string code = opaque("M.C-fixture-code-");
        codes_[code] = Grant{query_value(request, "code_challenge")};
        issued_.push_back(code);
        const std::string to_code =
            redirect + "?" + oauth::form_body({{"code", code}, {"state", state}});
        switch (account_.authorize) {
            case AuthorizeMode::Redirect: return redirect_to(to_code);
            case AuthorizeMode::Decline:
                return redirect_to(redirect + "?" + oauth::form_body({{"error", "access_denied"},
                                                                      {"error_description", "The user declined"},
                                                                      {"state", state}}));
            case AuthorizeMode::WrongState:
                return redirect_to(redirect + "?" + oauth::form_body({{"code", code}, {"state", state + "x"}}));
            case AuthorizeMode::Page: {
                Reply page;
                page.content_type = "text/html; charset=utf-8";
                page.body = "<!DOCTYPE html><html><head><title>Sign in</title></head><body>"
                            "<h1>Sign in to the fixture account service</h1>"
                            "<a id=\"continue\" href=\"" + to_code + "\">Continue</a></body></html>";
                return page;
            }
        }
        return Reply::text("unreachable", 500);
    }

    Reply token(const RecordedRequest& request) {
        const auto type = request.header("Content-Type");
        if (!type || type->rfind("application/x-www-form-urlencoded", 0) != 0) {
            return oauth_error("invalid_request", "form body expected");
        }
        const auto form = oauth::form_decode(request.body);
        auto field = [&](const char* name) {
            auto it = form.find(name);
            return it == form.end() ? std::string() : it->second;
        };
        if (field("client_id") != kFixtureClientId) return oauth_error("invalid_client", "unknown client");
        if (field("redirect_uri") != url(signin_paths::kDesktopRedirect)) {
            return oauth_error("invalid_grant", "redirect_uri does not match");
        }
        std::lock_guard lock(mutex_);
        const std::string grant = field("grant_type");
        if (grant == "authorization_code") {
            auto it = codes_.find(field("code"));
            if (it == codes_.end()) return oauth_error("invalid_grant", "unknown or used code");
            const Grant issued = it->second;
            codes_.erase(it);  // a code is good for one exchange only
            if (oauth::code_challenge(field("code_verifier")) != issued.challenge) {
                return oauth_error("invalid_grant", "code_verifier does not match the challenge");
            }
        } else if (grant == "refresh_token") {
            if (field("scope") != std::string(oauth::kScope)) return oauth_error("invalid_scope", "scope");
            auto it = refresh_tokens_.find(field("refresh_token"));
            if (it == refresh_tokens_.end()) return oauth_error("invalid_grant", "unknown refresh token");
            refresh_tokens_.erase(it);  // refresh tokens rotate
        } else {
            return oauth_error("unsupported_grant_type", grant);
        }
        const std::string access = opaque("EwA-fixture-access-");
        const std::string refresh = opaque("M.R3-fixture-refresh-");
        ms_access_.insert(access);
        refresh_tokens_.insert(refresh);
        issued_.push_back(access);
        issued_.push_back(refresh);
        return Reply::json(to_compact(Json{{"token_type", "bearer"},
                                           {"expires_in", 3600},
                                           {"scope", oauth::kScope},
                                           {"access_token", access},
                                           {"refresh_token", refresh},
                                           {"user_id", "fixture-user"}}));
    }

    Reply xbox(const RecordedRequest& request) {
        auto body = json_body(request);
        if (!is_json_request(request) || !body || !body->is_object()) return Reply::text("", 400);
        const Json& p = (*body)["Properties"];
        std::lock_guard lock(mutex_);
        const bool valid = body->size() == 3 && (*body)["RelyingParty"] == kFixtureXboxRelyingParty &&
                           (*body)["TokenType"] == "JWT" && p.is_object() && p.size() == 3 &&
                           p["AuthMethod"] == "RPS" && p["SiteName"] == kFixtureSiteName &&
                           p["RpsTicket"].is_string() &&
                           p["RpsTicket"].get<std::string>().rfind("d=", 0) == 0 &&
                           ms_access_.count(p["RpsTicket"].get<std::string>().substr(2));
        if (!valid) return Reply::text("", 401);
        const std::string token = opaque("xbl-fixture-");
        xbl_.insert(token);
        issued_.push_back(token);
        return Reply::json(to_compact(xbox_answer(token)));
    }

    Reply xsts(const RecordedRequest& request) {
        auto body = json_body(request);
        if (!is_json_request(request) || !body || !body->is_object()) return Reply::text("", 400);
        const Json& p = (*body)["Properties"];
        std::lock_guard lock(mutex_);
        const bool valid = body->size() == 3 && (*body)["RelyingParty"] == kFixtureGameRelyingParty &&
                           (*body)["TokenType"] == "JWT" && p.is_object() && p.size() == 2 &&
                           p["SandboxId"] == "RETAIL" && p["UserTokens"].is_array() && p["UserTokens"].size() == 1 &&
                           p["UserTokens"][0].is_string() && xbl_.count(p["UserTokens"][0].get<std::string>());
        if (!valid) return Reply::text("", 401);
        if (account_.xsts_error) {
            return error_json(401, {{"Identity", "0"},
                                    {"XErr", *account_.xsts_error},
                                    {"Message", ""},
                                    {"Redirect", xsts_refusal_redirect(*account_.xsts_error)}});
        }
        const std::string token = opaque("xsts-fixture-");
        xsts_.insert(token);
        issued_.push_back(token);
        return Reply::json(to_compact(xbox_answer(token)));
    }

    Reply game_login(const RecordedRequest& request) {
        auto body = json_body(request);
        if (!is_json_request(request) || !body || !body->is_object()) return Reply::text("", 400);
        std::lock_guard lock(mutex_);
        const std::string prefix = "XBL3.0 x=" + account_.user_hash + ";";
        const Json identity = body->value("identityToken", Json());
        const bool valid = body->size() == 1 && identity.is_string() &&
                           identity.get<std::string>().rfind(prefix, 0) == 0 &&
                           xsts_.count(identity.get<std::string>().substr(prefix.size()));
        if (!valid) {
            return error_json(401, {{"path", signin_paths::kGameLogin},
                                    {"errorMessage", "Invalid identity token"}});
        }
        const std::string token = opaque("eyJ-fixture-game-");
        game_tokens_.insert(token);
        issued_.push_back(token);
        return Reply::json(to_compact(Json{{"username", "fixture-" + account_.uuid.substr(0, 8)},
                                           {"roles", Json::array()},
                                           {"access_token", token},
                                           {"token_type", "Bearer"},
                                           {"expires_in", 86400}}));
    }

    Reply profile(const RecordedRequest& request) {
        const auto auth = request.header("Authorization");
        std::lock_guard lock(mutex_);
        const std::string prefix = "Bearer ";
        if (!auth || auth->rfind(prefix, 0) != 0 || !game_tokens_.count(auth->substr(prefix.size()))) {
            return error_json(401, {{"path", signin_paths::kGameProfile}, {"errorType", "UNAUTHORIZED"}});
        }
        if (!account_.owns_game) {
            return error_json(404, {{"path", signin_paths::kGameProfile},
                                    {"errorType", "NOT_FOUND"},
                                    {"error", "NOT_FOUND"},
                                    {"errorMessage", "The server has not found anything matching the request URI"},
                                    {"developerMessage", "The server has not found anything matching the request URI"}});
        }
        // The profile service names textures by plain http addresses of
        // the texture host, each a hash of the picture.
        const std::string skin = texture_url(account_.uuid + "-skin");
        const std::string cape = texture_url(account_.uuid + "-cape");
        return Reply::json(to_compact(Json{
            {"id", account_.uuid},
            {"name", account_.name},
            {"skins", Json::array({Json{{"id", "skin-1"}, {"state", "ACTIVE"}, {"url", skin}, {"variant", "CLASSIC"}}})},
            {"capes", Json::array({Json{{"id", "cape-1"}, {"state", "ACTIVE"}, {"url", cape}, {"alias", "Migrator"}}})}}));
    }

    void set_account(SigninAccount account) {
        std::lock_guard lock(mutex_);
        account_ = std::move(account);
    }
    SigninAccount account() const {
        std::lock_guard lock(mutex_);
        return account_;
    }
    std::vector<std::string> issued() const {
        std::lock_guard lock(mutex_);
        return issued_;
    }
    void revoke_all() {
        std::lock_guard lock(mutex_);
        codes_.clear();
        ms_access_.clear();
        refresh_tokens_.clear();
        xbl_.clear();
        xsts_.clear();
        game_tokens_.clear();
    }

private:
    struct Grant {
        std::string challenge;
    };

    Json xbox_answer(const std::string& token) const {
        return Json{{"IssueInstant", kIssueInstant},
                    {"NotAfter", kNotAfter},
                    {"Token", token},
                    {"DisplayClaims", {{"xui", Json::array({Json{{"uhs", account_.user_hash}}})}}}};
    }

    static Reply redirect_to(const std::string& location) {
        Reply reply = Reply::text("Redirecting", 302);
        reply.headers.emplace_back("Location", location);
        return reply;
    }

    const std::string base_;
    mutable std::mutex mutex_;  // guards everything below; handlers run on server workers
    SigninAccount account_;
    std::map<std::string, Grant> codes_;
    std::set<std::string> ms_access_;
    std::set<std::string> refresh_tokens_;
    std::set<std::string> xbl_;
    std::set<std::string> xsts_;
    std::set<std::string> game_tokens_;
    std::vector<std::string> issued_;
};

std::shared_ptr<SigninWorld> SigninWorld::install(FixtureServer& server, SigninAccount account) {
    auto state = std::make_shared<State>(server.base_url(), std::move(account));
    server.route("GET", signin_paths::kAuthorize, [state](const RecordedRequest& r) { return state->authorize(r); });
    server.route("GET", signin_paths::kDesktopRedirect, [](const RecordedRequest&) {
        Reply page;
        page.content_type = "text/html; charset=utf-8";
        page.body = "<!DOCTYPE html><html><head><title>Signed in</title></head><body></body></html>";
        return page;
    });
    server.route("POST", signin_paths::kToken, [state](const RecordedRequest& r) { return state->token(r); });
    server.route("POST", signin_paths::kXboxAuthenticate, [state](const RecordedRequest& r) { return state->xbox(r); });
    server.route("POST", signin_paths::kXsts, [state](const RecordedRequest& r) { return state->xsts(r); });
    server.route("POST", signin_paths::kGameLogin, [state](const RecordedRequest& r) { return state->game_login(r); });
    server.route("GET", signin_paths::kGameProfile, [state](const RecordedRequest& r) { return state->profile(r); });
    server.route("POST", signin_paths::kRefuseXsts, [state](const RecordedRequest& r) {
        SigninAccount account = state->account();
        if (r.body.empty()) {
            account.xsts_error.reset();
        } else {
            try {
                account.xsts_error = std::stoll(r.body);
            } catch (const std::exception&) {
                return Reply::text("XErr number expected", 400);
            }
        }
        state->set_account(std::move(account));
        return Reply::text("ok");
    });
    server.route("GET", signin_paths::kEndpoints,
                 [state](const RecordedRequest&) { return Reply::json(to_compact(state->endpoints())); });
    return std::shared_ptr<SigninWorld>(new SigninWorld(state));
}

Json SigninWorld::endpoints() const { return state_->endpoints(); }

void SigninWorld::apply_endpoints() const {
    const Json settings = state_->endpoints();
    for (const auto& [key, value] : settings.items()) endpoints::set(key, value.get<std::string>());
}

void SigninWorld::set_account(SigninAccount account) { state_->set_account(std::move(account)); }
SigninAccount SigninWorld::account() const { return state_->account(); }
std::vector<std::string> SigninWorld::issued() const { return state_->issued(); }
void SigninWorld::revoke_all() { state_->revoke_all(); }

}  // namespace orvalis::testing
