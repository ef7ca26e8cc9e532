// A Microsoft account signed in against the fixture's sign-in services,
// stored with save_accounts (its tokens in the credential store) and played:
// the fake game receives the game token the services issued, and the
// launcher log never shows it or any other token of the sign-in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "commands/accounts/accounts.hpp"
#include "commands/launch/game_process.hpp"
#include "commands/accounts/oauth.hpp"
#include "commands/accounts/oauth_chain.hpp"
#include "commands/accounts/oauth_redirect.hpp"
#include "commands/profiles/profiles.hpp"
#include "fake_game_version.hpp"
#include "fixture_server.hpp"
#include "launcher_home.hpp"
#include "lib/endpoints.hpp"
#include "net/http/client.hpp"
#include "signin_world.hpp"

namespace orvalis::commands::oauth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::argument_after;
using testing::read_file;
using testing::write_file;

constexpr auto kDeadline = 60s;
constexpr const char* kVersion = "fake-signin-1.0";

class SignedInLaunch : public testing::LauncherHome {
protected:
    SignedInLaunch() {
        world_->apply_endpoints();
        launcher::GAME_RUNNING = false;
        launcher::GAME_PID = 0;
        testing::install_fake_game_version(
            game_dir(), testing::fake_game_version(kVersion, {"--username", "${auth_player_name}", "--uuid", "${auth_uuid}",
                                                              "--accessToken", "${auth_access_token}", "--userType",
                                                              "${user_type}"}));
    }
    ~SignedInLaunch() override {
        if (launcher::GAME_PID.load() != 0) (void)launcher::kill_game();
        launcher::wait_for_games_ended(ends_, kDeadline);
        endpoints::reset();
    }

    // The whole sign-in as the page runs it, from the window's code to the profile.
    struct SignedIn {
        Json grant;
        Json game;
        Json profile;
    };
    SignedIn sign_in() {
        const auto request = generate_oauth_url();
        auto client = net::http::build_client(net::http::presets::kStandard).value();
        net::http::Request get;
        get.url = request.url;
        get.follow_redirects = false;
        auto redirect = client.send(get);
        EXPECT_TRUE(redirect.ok());
        auto code = redirect_code(std::string(redirect->header("location").value_or("")), request.state);
        EXPECT_TRUE(code.has_value());
        auto grant = exchange_code_for_tokens(code.value_or(""), request.code_verifier);
        EXPECT_TRUE(grant.ok()) << grant.error();
        return continue_with(grant.value_or(Json::object()));
    }
    SignedIn continue_with(const Json& grant) {
        auto xbl = authenticate_xbox_live(grant.value("access_token", ""));
        auto xsts = authenticate_xsts(xbl.value()["Token"]);
        auto game = authenticate_minecraft(xsts.value()["Token"], xsts.value()["DisplayClaims"]["xui"][0]["uhs"]);
        auto profile = fetch_minecraft_profile(game.value()["access_token"]);
        EXPECT_TRUE(profile.ok()) << profile.error();
        return {grant, game.value(), profile.value_or(Json::object())};
    }

    static accounts::Account account_of(const SignedIn& s) {
        accounts::Account account;
        account.id = "microsoft-1";
        account.type = accounts::AccountType::Microsoft;
        account.authState = accounts::AuthState::Authenticated;
        const std::string id = s.profile["id"];
        account.profile.username = s.profile["name"];
        account.profile.uuid = id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
                               id.substr(16, 4) + "-" + id.substr(20);
        account.tokens = accounts::AccountTokens{s.grant["refresh_token"], s.game["access_token"], 4102444800};
        account.createdAt = accounts::StoreTime{std::chrono::system_clock::now()};
        return account;
    }

    // launch_game through the command table; the fake game's record.
    Json play() {
        const auto ends_before = launcher::games_ended();
        const Json args = {{"profileId", "Online"}, {"version", kVersion}, {"javaPath", ORVALIS_JAVA},
                           {"memory", 512},        {"modLoader", nullptr}, {"partners", Json::array()}};
        const testing::Answer answer = testing::call_and_wait("launch_game", args, nullptr, kDeadline);
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        if (!answer.ok) return Json::object();
        ends_ = ends_before + 1;
        EXPECT_TRUE(launcher::wait_for_games_ended(ends_, kDeadline)) << "the game did not end";
        const std::string text = read_file(record_);
        if (text.empty()) return Json::object();
        return Json::parse(text);
    }

    fs::path record_ = root() / "record.json";
    testing::ScopedEnv record_env_{"FAKEGAME_RECORD", record_.string()};
    testing::FixtureServer server_;
    std::shared_ptr<testing::SigninWorld> world_ = testing::SigninWorld::install(server_);
    std::uint64_t ends_ = launcher::games_ended();
};

TEST_F(SignedInLaunch, PlaysWithTheIssuedGameTokenAndNeverLogsIt) {
    const SignedIn first = sign_in();
    accounts::AccountsData data;
    data.activeAccountId = "microsoft-1";
    data.accounts.push_back(account_of(first));
    ASSERT_EQ(call("save_accounts", {{"accountsData", Json::parse(to_compact(accounts::accounts_data_json(data, true)))}}).ok,
              true);
    // The tokens went to the credential store, not to accounts.json.
    const std::string stored = read_file(data_dir() / "accounts.json");
    EXPECT_EQ(stored.find(first.game["access_token"].get<std::string>()), std::string::npos);
    EXPECT_EQ(stored.find(first.grant["refresh_token"].get<std::string>()), std::string::npos);

    profiles::NewProfile profile;
    profile.name = "Online";
    profile.accountId = "microsoft-1";
    profile.version = kVersion;
    ASSERT_TRUE(profiles::create_profile(profile).ok());

    Json seen = play();
    EXPECT_EQ(argument_after(seen["args"], "--accessToken"), first.game["access_token"]);
    EXPECT_EQ(argument_after(seen["args"], "--username"), "Alex");
    EXPECT_EQ(argument_after(seen["args"], "--userType"), "msa");

    // Renewed from the stored refresh token and played again with the new game token.
    const auto stored_tokens = accounts::load_accounts().accounts.at(0).tokens.value();
    auto renewed_grant = refresh_microsoft_tokens(stored_tokens.refreshToken);
    ASSERT_TRUE(renewed_grant.ok()) << renewed_grant.error();
    const SignedIn renewed = continue_with(*renewed_grant);
    data.accounts[0] = account_of(renewed);
    ASSERT_TRUE(accounts::save_accounts(data).ok());
    std::filesystem::remove(record_);
    seen = play();
    EXPECT_EQ(argument_after(seen["args"], "--accessToken"), renewed.game["access_token"]);

    bool command_logged = false;
    for (const auto& line : lines()) {
        for (const auto& secret : world_->issued()) {
            EXPECT_EQ(line.find(secret), std::string::npos) << "a token reached the log: " << line;
        }
        if (line.find("Launch command: ") != std::string::npos) {
            command_logged = true;
            EXPECT_NE(line.find("\"--accessToken\" \"[REDACTED]\""), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(command_logged);
}

}  // namespace
}  // namespace orvalis::commands::oauth
