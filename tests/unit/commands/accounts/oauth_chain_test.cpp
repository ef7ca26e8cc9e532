// The token chain against the fixture's sign-in services: a whole sign-in
// and its renewal through the command table, the requests as the services
// receive them, every step's failure texts, and what reaches the log.
#include "commands/accounts/oauth_chain.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "command_answer.hpp"
#include "commands/accounts/oauth.hpp"
#include "commands/accounts/oauth_redirect.hpp"
#include "fixture_server.hpp"
#include "lib/endpoints.hpp"
#include "lib/registry.hpp"
#include "log_capture.hpp"
#include "net/http/client.hpp"
#include "signin_world.hpp"
#include "util/digest.hpp"
#include "util/secret_mask.hpp"

namespace orvalis::commands::oauth {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::Fault;
using testing::SigninAccount;
namespace paths = testing::signin_paths;

constexpr std::string_view kTarget = "orvalis_lib::commands::oauth";

class SignInChain : public ::testing::Test {
protected:
    SignInChain() {
        app::bind_all_handlers();
        world_->apply_endpoints();
    }
    ~SignInChain() override { endpoints::reset(); }

    // Calls a command as the page does and waits for its answer.
    Answer invoke(std::string_view name, const Json& args = Json::object()) {
        return testing::call_and_wait(name, args, std::make_shared<NullAppHandle>());
    }

    // What the sign-in window would catch: the authorization page's redirect.
    std::string authorize(const OJson& request) {
        auto client = net::http::build_client(net::http::presets::kStandard).value();
        net::http::Request get;
        get.url = request["url"].get<std::string>();
        get.follow_redirects = false;
        auto response = client.send(get);
        if (!response || response->status != 302) {
            ADD_FAILURE() << "the authorization page did not redirect: "
                          << (response ? "HTTP " + std::to_string(response->status) : response.error().message);
            return {};
        }
        auto code = redirect_code(std::string(response->header("location").value_or("")),
                                  request["state"].get<std::string>());
        EXPECT_TRUE(code.has_value()) << response->header("location").value_or("");
        return code.value_or("");
    }

    // The lines of the oauth target, without time stamps.
    std::vector<std::string> logged() const {
        std::vector<std::string> out;
        const std::string marker = "][" + std::string(kTarget) + "] ";
        for (const auto& line : log_.lines()) {
            const auto at = line.find(marker);
            if (at == std::string::npos) continue;
            const auto level_start = line.rfind('[', at - 1);
            out.push_back(line.substr(level_start + 1, at - level_start - 1) + " " + line.substr(at + marker.size()));
        }
        return out;
    }

    void expect_no_secret_logged(const std::vector<std::string>& secrets) {
        for (const auto& line : log_.lines()) {
            for (const auto& secret : secrets) {
                EXPECT_EQ(line.find(secret), std::string::npos) << "a secret reached the log: " << line;
            }
        }
    }

    testing::LogCapture log_;
    testing::FixtureServer server_;
    std::shared_ptr<testing::SigninWorld> world_ = testing::SigninWorld::install(server_);
};

// The chain from Xbox Live to the profile, as the page runs it.
struct GameSession {
    std::string game_token;
    OJson profile;
};

TEST_F(SignInChain, SignsInAndRenewsThroughTheCommands) {
    const Answer request = invoke("generate_oauth_url");
    ASSERT_TRUE(request.ok);
    const std::string verifier = request.value["code_verifier"];
    const std::string code = authorize(request.value);

    const Answer tokens = invoke("exchange_code_for_tokens", {{"authCode", code}, {"codeVerifier", verifier}});
    ASSERT_TRUE(tokens.ok) << tokens.value.dump();
    EXPECT_EQ(tokens.value["expires_in"], "3600");
    EXPECT_EQ(tokens.value["token_type"], "bearer");
    EXPECT_EQ(tokens.value["scope"], "XboxLive.signin offline_access");
    EXPECT_EQ(tokens.value["user_id"], "fixture-user");
    for (const auto& item : tokens.value.items()) EXPECT_TRUE(item.value().is_string()) << item.key();

    auto rest_of_chain = [&](const std::string& ms_access) -> GameSession {
        const Answer xbl = invoke("authenticate_xbox_live", {{"accessToken", ms_access}});
        EXPECT_TRUE(xbl.ok) << xbl.value.dump();
        const Answer xsts = invoke("authenticate_xsts", {{"xblToken", xbl.value["Token"]}});
        EXPECT_TRUE(xsts.ok) << xsts.value.dump();
        EXPECT_EQ(xsts.value["DisplayClaims"]["xui"][0]["uhs"], "2535405290213345");
        EXPECT_TRUE(xsts.value.contains("IssueInstant") && xsts.value.contains("NotAfter"));
        const Answer game = invoke("authenticate_minecraft", {{"xstsToken", xsts.value["Token"]},
                                                             {"userHash", xsts.value["DisplayClaims"]["xui"][0]["uhs"]}});
        EXPECT_TRUE(game.ok) << game.value.dump();
        EXPECT_EQ(game.value["expires_in"], 86400);
        const Answer profile = invoke("fetch_minecraft_profile", {{"accessToken", game.value["access_token"]}});
        EXPECT_TRUE(profile.ok) << profile.value.dump();
        return {game.value.value("access_token", ""), profile.value};
    };
    const GameSession first = rest_of_chain(tokens.value["access_token"]);
    EXPECT_EQ(first.profile["name"], "Alex");
    EXPECT_EQ(first.profile["id"], "0c7a8bd45b6e4c8e9f0a1b2c3d4e5f60");
    EXPECT_EQ(first.profile["skins"][0]["state"], "ACTIVE");

    // A code is good once.
    const Answer again = invoke("exchange_code_for_tokens", {{"authCode", code}, {"codeVerifier", verifier}});
    ASSERT_FALSE(again.ok);
    EXPECT_EQ(again.value, "OAuth token exchange failed: 400 Bad Request (invalid_grant)");

    // Renewal: the refresh token replaces the window and the code.
    const Answer renewed = invoke("refresh_microsoft_tokens", {{"refreshToken", tokens.value["refresh_token"]}});
    ASSERT_TRUE(renewed.ok) << renewed.value.dump();
    EXPECT_NE(renewed.value["access_token"], tokens.value["access_token"]);
    const GameSession second = rest_of_chain(renewed.value["access_token"]);
    EXPECT_NE(second.game_token, first.game_token);
    EXPECT_EQ(second.profile["name"], "Alex");
    // The old refresh token was rotated away.
    const Answer stale = invoke("refresh_microsoft_tokens", {{"refreshToken", tokens.value["refresh_token"]}});
    ASSERT_FALSE(stale.ok);
    EXPECT_EQ(stale.value, "Refresh token failed: 400 Bad Request (invalid_grant)");

    // What the services received.
    const auto grants = server_.requests_to(paths::kToken);
    ASSERT_EQ(grants.size(), 4u);
    EXPECT_EQ(grants[0].body, "client_id=0123456789abcdef&code=" + form_encode(code) +
                                  "&grant_type=authorization_code&redirect_uri=" +
                                  form_encode(server_.url(paths::kDesktopRedirect)) + "&code_verifier=" + verifier);
    EXPECT_EQ(grants[2].body, "client_id=0123456789abcdef&refresh_token=" +
                                  form_encode(tokens.value["refresh_token"].get<std::string>()) +
                                  "&grant_type=refresh_token&redirect_uri=" +
                                  form_encode(server_.url(paths::kDesktopRedirect)) +
                                  "&scope=XboxLive.signin+offline_access");
    EXPECT_EQ(grants[0].header("content-type"), "application/x-www-form-urlencoded");
    const auto xbox = server_.requests_to(paths::kXboxAuthenticate);
    ASSERT_EQ(xbox.size(), 2u);
    EXPECT_EQ(xbox[0].body, R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=)" +
                                tokens.value["access_token"].get<std::string>() +
                                R"(","SiteName":"user.auth.fixture.test"},"RelyingParty":"http://auth.fixture.test",)"
                                R"("TokenType":"JWT"})");
    EXPECT_EQ(xbox[0].header("accept"), "application/json");
    EXPECT_EQ(xbox[0].header("content-type"), "application/json");
    const auto xsts = server_.requests_to(paths::kXsts);
    ASSERT_EQ(xsts.size(), 2u);
    EXPECT_NE(xsts[0].body.find(R"("RelyingParty":"rp://api.fixture.test/","TokenType":"JWT"})"), std::string::npos)
        << xsts[0].body;
    EXPECT_EQ(xsts[0].body.rfind(R"({"Properties":{"SandboxId":"RETAIL","UserTokens":[")", 0), 0u) << xsts[0].body;
    const auto profile_requests = server_.requests_to(paths::kGameProfile);
    ASSERT_EQ(profile_requests.size(), 2u);
    EXPECT_EQ(profile_requests[0].header("authorization"), "Bearer " + first.game_token);
    for (const auto& r : server_.requests()) {
        EXPECT_EQ(r.header("user-agent"), std::string(net::http::kUserAgent)) << r.path;
    }

    // The log tells the steps, sizes and key names, never a secret.
    std::vector<std::string> secrets = world_->issued();
    secrets.push_back(verifier);
    expect_no_secret_logged(secrets);
    const auto lines = logged();
    const auto has = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
    EXPECT_EQ(has(R"(DEBUG Parsed OAuth response keys: ["access_token", "expires_in", "refresh_token", "scope", )"
                  R"("token_type", "user_id"])"),
              1);
    EXPECT_EQ(has(R"(DEBUG OAuth token exchange complete, keys: ["access_token", "expires_in", "refresh_token", )"
                  R"("scope", "token_type", "user_id"])"),
              1);
    EXPECT_EQ(has(R"(DEBUG Token refresh complete, keys: ["access_token", "expires_in", "refresh_token", )"
                  R"("scope", "token_type", "user_id"])"),
              1);
    EXPECT_EQ(has("WARN OAuth token exchange failed - Status: 400 Bad Request"), 1);
    EXPECT_EQ(has("WARN Refresh token failed - Status: 400 Bad Request"), 1);
    for (const char* step : {"INFO Authenticating with Xbox Live...", "INFO Xbox Live authentication successful",
                             "INFO Authenticating with XSTS...", "INFO XSTS authentication successful",
                             "INFO Authenticating with Minecraft Services...",
                             "INFO Minecraft authentication successful", "INFO Fetching Minecraft profile...",
                             R"(INFO Profile fetched - Name: "Alex", UUID: "0c7a8bd45b6e4c8e9f0a1b2c3d4e5f60")",
                             "INFO 1 skin(s) found", "INFO Minecraft profile fetch successful"}) {
        EXPECT_EQ(has(step), 2) << step;
    }
    EXPECT_EQ(has(R"(DEBUG   Skin: state="ACTIVE", url=")" + std::string(testing::kTextureBase) +
                  digest::hex_digest(digest::Algorithm::Sha256, "0c7a8bd45b6e4c8e9f0a1b2c3d4e5f60-skin") + "\""),
              2);
    std::size_t size_lines = 0;
    for (const auto& line : lines) size_lines += line.rfind("DEBUG OAuth response received (", 0) == 0;
    EXPECT_EQ(size_lines, 1u);
}

TEST(TokenGrantResult, EveryValueBecomesText) {
    const Json answer = Json::parse(R"({"access_token":"a","expires_in":3600,"ext":1.5,"neg":-2,"foci":true,
        "no":false,"n":null,"list":[1,"x"],"obj":{"k":1}})");
    EXPECT_EQ(token_grant_result(answer), Json::parse(R"({"access_token":"a","expires_in":"3600","ext":"1.5",
        "neg":"-2","foci":"true","no":"false","n":"null","list":"[1,\"x\"]","obj":"{\"k\":1}"})"));
    for (const char* other : {"[1,2]", "\"text\"", "7", "null"}) {
        EXPECT_EQ(token_grant_result(Json::parse(other)), Json::object()) << other;
    }
}

TEST_F(SignInChain, TokenGrantFailuresTellTheStatusAndTheRefusalCodeOnly) {
    const auto code = authorize(to_json(generate_oauth_url()));

    // A verifier that does not belong to the code: of the service's error
    // object only its code reaches the message, and nothing the log.
    auto wrong = exchange_code_for_tokens(code, "not-the-verifier");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), "OAuth token exchange failed: 400 Bad Request (invalid_grant)");
    EXPECT_FALSE(log_.has("invalid_grant"));
    EXPECT_FALSE(log_.has("code_verifier does not match"));

    // A renewal the service refuses (the sign-in has ended) against one it
    // never answered (no network, a service down): the page tells them
    // apart by these texts.
    auto ended = refresh_microsoft_tokens("M.R3-a-refresh-token-long-revoked");
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error(), "Refresh token failed: 400 Bad Request (invalid_grant)");
    // An error code that is no plain code is left out.
    server_.set_fault(paths::kToken, Fault{.status = 400, .body = R"({"error":"M.R3-echoed token"})"});
    auto odd = refresh_microsoft_tokens("refresh");
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error(), "Refresh token failed: 400 Bad Request");
    server_.clear_faults(paths::kToken);

    struct Case {
        Fault fault;
        std::string exchange_prefix;
        std::string refresh_prefix;
    };
    const Case cases[] = {
        {Fault{.status = 200, .body = "<html>busy</html>"}, "Failed to parse token exchange response: ",
         "Failed to parse refresh token response: "},
        {Fault{.status = 503}, "OAuth token exchange failed: 503 Service Unavailable",
         "Refresh token failed: 503 Service Unavailable"},
        {Fault{.status = 599}, "OAuth token exchange failed: 599 <unknown status code>",
         "Refresh token failed: 599 <unknown status code>"},
        {Fault{.status = 200, .drop_after = 3}, "Failed to read response text: ",
         "Failed to read refresh response text: "},
    };
    for (const auto& c : cases) {
        server_.set_fault(paths::kToken, c.fault);
        auto exchanged = exchange_code_for_tokens("code", "verifier");
        auto refreshed = refresh_microsoft_tokens("refresh");
        ASSERT_FALSE(exchanged.ok());
        ASSERT_FALSE(refreshed.ok());
        EXPECT_EQ(exchanged.error().rfind(c.exchange_prefix, 0), 0u) << exchanged.error();
        EXPECT_EQ(refreshed.error().rfind(c.refresh_prefix, 0), 0u) << refreshed.error();
    }
    EXPECT_TRUE(log_.has("JSON parse error for OAuth response: "));
    EXPECT_TRUE(log_.has("Refresh JSON parse error: "));

    // An answer that is JSON but not an object is an empty result.
    server_.set_fault(paths::kToken, Fault{.status = 200, .body = "[1,2,3]"});
    auto array = refresh_microsoft_tokens("refresh");
    ASSERT_TRUE(array.ok()) << array.error();
    EXPECT_EQ(*array, Json::object());
    EXPECT_TRUE(log_.has("Parsed refresh response keys: []"));
    server_.clear_faults(paths::kToken);

    // No service at all.
    endpoints::set(setting::kToken, "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/token");
    auto refused = exchange_code_for_tokens("code", "verifier");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("Failed to send token exchange request: ", 0), 0u) << refused.error();
    auto refused_refresh = refresh_microsoft_tokens("refresh");
    ASSERT_FALSE(refused_refresh.ok());
    EXPECT_EQ(refused_refresh.error().rfind("Failed to send refresh token request: ", 0), 0u);
}

TEST_F(SignInChain, XstsRefusalsCarryTheServicesBody) {
    const auto request = generate_oauth_url();
    const auto code = authorize(to_json(request));
    auto granted = exchange_code_for_tokens(code, request.code_verifier);
    ASSERT_TRUE(granted.ok()) << granted.error();
    auto xbl = authenticate_xbox_live((*granted)["access_token"]);
    ASSERT_TRUE(xbl.ok()) << xbl.error();
    const std::string xbl_token = (*xbl)["Token"];

    const std::pair<std::int64_t, std::string> refusals[] = {
        {testing::kXstsNoXboxAccount, "https://start.ui.xboxlive.com/CreateAccount"},
        {testing::kXstsCountryUnavailable, "https://start.ui.xboxlive.com/CreateAccount"},
        {testing::kXstsChildAccount, "https://start.ui.xboxlive.com/AddChildToFamily"},
    };
    for (const auto& [xerr, redirect] : refusals) {
        SigninAccount account;
        account.xsts_error = xerr;
        world_->set_account(account);
        auto refused = authenticate_xsts(xbl_token);
        ASSERT_FALSE(refused.ok());
        const std::string body = R"({"Identity":"0","Message":"","Redirect":")" + redirect + R"(",)"
                                 R"("XErr":)" + std::to_string(xerr) + "}";
        EXPECT_EQ(refused.error(), "XSTS authentication failed: 401 Unauthorized - " + body);
        EXPECT_TRUE(log_.has("[WARN][" + std::string(kTarget) + "] XSTS failed - Status: 401 Unauthorized, Body: " +
                             body));
    }
    world_->set_account({});

    // An error answer whose body breaks off: the part after " - " is empty.
    server_.set_fault(paths::kXsts, Fault{.status = 500, .body = std::string(100, 'x'), .drop_after = 10});
    auto cut = authenticate_xsts(xbl_token);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error(), "XSTS authentication failed: 500 Internal Server Error - ");
    server_.set_fault(paths::kXsts, Fault{.status = 200, .body = "{\"Token\":"});
    auto unparsable = authenticate_xsts(xbl_token);
    ASSERT_FALSE(unparsable.ok());
    EXPECT_EQ(unparsable.error().rfind("Failed to parse XSTS response: ", 0), 0u) << unparsable.error();
    server_.clear_faults(paths::kXsts);

    auto ok = authenticate_xsts(xbl_token);
    ASSERT_TRUE(ok.ok()) << ok.error();
}

TEST_F(SignInChain, EachStepNamesItsOwnFailure) {
    struct Case {
        const char* what;
        std::function<Result<Json>()> step;
        std::string expected;
    };
    const Case refusals[] = {
        {"xbox", [] { return authenticate_xbox_live("unknown"); }, "Xbox Live authentication failed: 401 Unauthorized - "},
        {"xsts", [] { return authenticate_xsts("unknown"); }, "XSTS authentication failed: 401 Unauthorized - "},
        {"login", [] { return authenticate_minecraft("unknown", "2535405290213345"); },
         R"(Minecraft authentication failed: 401 Unauthorized - {"errorMessage":"Invalid identity token",)"
         R"("path":"/authentication/login_with_xbox"})"},
        {"profile", [] { return fetch_minecraft_profile("unknown"); },
         R"(Minecraft profile fetch failed: 401 Unauthorized - {"errorType":"UNAUTHORIZED","path":"/minecraft/profile"})"},
    };
    for (const auto& c : refusals) {
        auto r = c.step();
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.expected) << c.what;
    }
    EXPECT_TRUE(log_.has("] Xbox Live failed - Status: 401 Unauthorized, Body: "));
    EXPECT_TRUE(log_.has("] Minecraft auth failed - Status: 401 Unauthorized, Body: {"));
    EXPECT_TRUE(log_.has("] Profile fetch failed - Status: 401 Unauthorized, Body: {"));

    // Unparsable answers and no service at all.
    const std::string down = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    struct Broken {
        const char* path;
        std::string_view setting;
        std::function<Result<Json>()> step;
        std::string parse_prefix;
        std::string request_prefix;
    };
    const Broken broken[] = {
        {paths::kXboxAuthenticate, setting::kXboxAuthenticate, [] { return authenticate_xbox_live("t"); },
         "Failed to parse Xbox Live response: ", "Xbox Live request failed: "},
        {paths::kGameLogin, setting::kGameLogin, [] { return authenticate_minecraft("x", "u"); },
         "Failed to parse Minecraft response: ", "Minecraft authentication request failed: "},
        {paths::kGameProfile, setting::kGameProfile, [] { return fetch_minecraft_profile("t"); },
         "Failed to parse Minecraft profile response: ", "Minecraft profile request failed: "},
    };
    for (const auto& b : broken) {
        server_.set_fault(b.path, Fault{.status = 200, .body = "not json"});
        auto unparsable = b.step();
        ASSERT_FALSE(unparsable.ok()) << b.path;
        EXPECT_EQ(unparsable.error().rfind(b.parse_prefix, 0), 0u) << unparsable.error();
        server_.clear_faults(b.path);
        endpoints::set(b.setting, down + b.path);
        auto unreachable = b.step();
        ASSERT_FALSE(unreachable.ok()) << b.path;
        EXPECT_EQ(unreachable.error().rfind(b.request_prefix, 0), 0u) << unreachable.error();
    }
}

TEST_F(SignInChain, TheGameLoginPutsTheUserHashFirst) {
    (void)authenticate_minecraft("XSTS.TOKEN", "uhs42");  // refused: the token was never issued
    const auto sent = server_.requests_to(paths::kGameLogin);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"identityToken":"XBL3.0 x=uhs42;XSTS.TOKEN"})");
}

// Each token of the chain is masked wherever it turns up from the moment the
// launcher receives it: a mod or a tracing library may print it in a form
// the mask cannot recognise, as a bare word in a sentence.
TEST_F(SignInChain, EveryTokenIsMaskedFromTheStepThatReceivesIt) {
    secrets::forget_all();
    const auto printed = [](const std::string& token) { return secrets::mask("mod saw " + token + " here"); };
    const auto expect_masked = [&](const Json& token, const char* what) {
        ASSERT_TRUE(token.is_string()) << what;
        EXPECT_EQ(printed(token.get<std::string>()), "mod saw [REDACTED] here") << what;
    };

    const auto request = generate_oauth_url();
    auto granted = exchange_code_for_tokens(authorize(to_json(request)), request.code_verifier);
    ASSERT_TRUE(granted.ok()) << granted.error();
    expect_masked(granted.value()["access_token"], "Microsoft access token");
    expect_masked(granted.value()["refresh_token"], "Microsoft refresh token");

    auto xbl = authenticate_xbox_live(granted.value()["access_token"]);
    ASSERT_TRUE(xbl.ok()) << xbl.error();
    expect_masked(xbl.value()["Token"], "Xbox user token");

    auto xsts = authenticate_xsts(xbl.value()["Token"]);
    ASSERT_TRUE(xsts.ok()) << xsts.error();
    expect_masked(xsts.value()["Token"], "XSTS token");
    const std::string user_hash = xsts.value()["DisplayClaims"]["xui"][0]["uhs"];
    // The user hash names the Xbox user and grants nothing by itself.
    EXPECT_EQ(printed(user_hash), "mod saw " + user_hash + " here");

    auto game = authenticate_minecraft(xsts.value()["Token"], user_hash);
    ASSERT_TRUE(game.ok()) << game.error();
    expect_masked(game.value()["access_token"], "game access token");

    // Tokens the page hands back in (a sign-in begun before a restart) are
    // remembered as they arrive, before their service answers.
    secrets::forget_all();
    (void)authenticate_xsts("xbl-token-from-the-page");
    (void)authenticate_minecraft("xsts-token-from-the-page", user_hash);
    EXPECT_EQ(printed("xbl-token-from-the-page"), "mod saw [REDACTED] here");
    EXPECT_EQ(printed("xsts-token-from-the-page"), "mod saw [REDACTED] here");
    secrets::forget_all();
}

// A grant that also carries an id token (a sign-in that asks for OpenID).
TEST_F(SignInChain, AnIdTokenInAGrantIsMaskedToo) {
    secrets::forget_all();
    const std::string id_token = "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.fixture-id.sig";
    server_.set_fault(std::string(paths::kToken),
                      Fault{.status = 200,
                            .content_type = "application/json",
                            .body = to_compact(Json{{"token_type", "bearer"},
                                                    {"access_token", "EwA-fixture-access-with-id"},
                                                    {"refresh_token", "M.R3-fixture-refresh-with-id"},
                                                    {"id_token", id_token}})});
    auto granted = refresh_microsoft_tokens("M.R3-any-refresh-token");
    ASSERT_TRUE(granted.ok()) << granted.error();
    EXPECT_EQ(secrets::mask("id " + id_token), "id [REDACTED]");
    secrets::forget_all();
}

// Signs in up to the game token, for the profile cases.
class ProfileAnswers : public SignInChain {
protected:
    std::string game_token() {
        const auto request = generate_oauth_url();
        auto granted = exchange_code_for_tokens(authorize(to_json(request)), request.code_verifier);
        auto xbl = authenticate_xbox_live(granted.value()["access_token"]);
        auto xsts = authenticate_xsts(xbl.value()["Token"]);
        auto game = authenticate_minecraft(xsts.value()["Token"], xsts.value()["DisplayClaims"]["xui"][0]["uhs"]);
        return game.value()["access_token"];
    }
};

TEST_F(ProfileAnswers, AnAccountWithoutTheGameIsA404ThePageRecognises) {
    SigninAccount account;
    account.owns_game = false;
    world_->set_account(account);
    auto profile = fetch_minecraft_profile(game_token());
    ASSERT_FALSE(profile.ok());
    EXPECT_EQ(profile.error().rfind("Minecraft profile fetch failed: 404 Not Found - {", 0), 0u) << profile.error();
    EXPECT_NE(profile.error().find(R"("errorType":"NOT_FOUND")"), std::string::npos);
}

TEST_F(ProfileAnswers, OddSkinListsStillSucceed) {
    const std::string token = game_token();
    struct Case {
        std::string body;
        std::size_t skin_lines;
        const char* count_line;
    };
    const Case cases[] = {
        {R"({"id":"u1","name":"N"})", 0, nullptr},
        {R"({"id":"u1","name":"N","skins":"none"})", 0, nullptr},
        {R"({"id":"u1","name":"N","skins":[{"state":"ACTIVE"},{"url":"http://x/1"},{"state":"INACTIVE","url":"http://x/2"}]})",
         1, "3 skin(s) found"},
        {R"({"name":"N","skins":[]})", 0, "0 skin(s) found"},
    };
    for (const auto& c : cases) {
        const auto before = log_.count("   Skin: state=");
        const auto counted = c.count_line ? log_.count(c.count_line) : 0;
        server_.set_fault(paths::kGameProfile, Fault{.status = 200, .body = c.body});
        auto profile = fetch_minecraft_profile(token);
        ASSERT_TRUE(profile.ok()) << c.body << ": " << profile.error();
        EXPECT_EQ(*profile, Json::parse(c.body));
        EXPECT_EQ(log_.count("   Skin: state=") - before, c.skin_lines) << c.body;
        if (c.count_line) {
            EXPECT_EQ(log_.count(c.count_line), counted + 1) << c.body;
        }
    }
    EXPECT_TRUE(log_.has(R"(  Skin: state="INACTIVE", url="http://x/2")"));
    // A profile without an id writes no name line.
    EXPECT_EQ(log_.count("Profile fetched - Name: \"N\", UUID: \"u1\""), 3u);
}

}  // namespace
}  // namespace orvalis::commands::oauth
