// Forge and NeoForge profiles from Play to the running game: the launch
// finds the loader version missing, installs it from the fixture without a
// handle, and starts the fake game on this machine's JVM with the loader's
// own command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fake_game_version.hpp"
#include "commands/accounts/accounts.hpp"
#include "commands/launch/game_process.hpp"
#include "commands/launch/launcher.hpp"
#include "commands/profiles/profiles.hpp"
#include "loader_fixture.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::argument_after;
using testing::read_file;
using testing::ScopedEnv;

constexpr auto kDeadline = 60s;

bool contains(const Json& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

class LoaderLaunch : public testing::LoaderHome {
protected:
    LoaderLaunch() {
        serve();
        auto player = accounts::add_account(accounts::AccountType::Offline, std::string("Steve"));
        EXPECT_TRUE(player) << (player ? "" : player.error());
        EXPECT_TRUE(accounts::set_active_account(player.value_or(accounts::Account{}).id));
    }
    ~LoaderLaunch() override {
        if (launcher::GAME_PID.load() != 0) (void)launcher::kill_game();
        launcher::wait_for_games_ended(expected_ends_, kDeadline);
    }

    // Creates the profile and launches it as the page does.
    testing::Answer play(const std::string& name, const std::string& version, const std::string& loader,
                         std::optional<std::string> server_address = std::nullopt) {
        profiles::NewProfile request;
        request.name = name;
        request.version = version;
        request.modLoader = loader;
        auto profile = profiles::create_profile(request);
        EXPECT_TRUE(profile) << (profile ? "" : profile.error());
        Json args = {{"profileId", name}, {"version", version}, {"javaPath", ORVALIS_JAVA}, {"memory", 1024},
                     {"modLoader", loader}, {"partners", Json::array()}};
        if (server_address) {
            args["serverAddress"] = *server_address;
            args["serverPort"] = 25570;
        }
        const auto ends_before = launcher::games_ended();
        auto reply = testing::call_and_wait("launch_game", args, app, kDeadline);
        if (reply.ok) expected_ends_ = std::max(expected_ends_, ends_before + 1);
        return reply;
    }

    Json wait_for_record() {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!fs::exists(record_) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        EXPECT_TRUE(launcher::wait_for_games_ended(expected_ends_, kDeadline)) << "the game did not end";
        const std::string text = read_file(record_);
        if (text.empty()) {
            ADD_FAILURE() << "the fake game wrote no record";
            return Json::object();
        }
        return Json::parse(text);
    }

    fs::path record_ = root() / "record.json";
    ScopedEnv record_env_{"FAKEGAME_RECORD", record_.string()};
    std::uint64_t expected_ends_ = launcher::games_ended();
};

TEST_F(LoaderLaunch, AForgeProfileInstallsItsLoaderAndJoinsWithTheLegacyArguments) {
    const auto reply = play("Legacy", "1.8.9", "forge", "partner.example.net");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    const Json seen = wait_for_record();

    const std::string id = testing::LoaderWorld::kForgeId;
    EXPECT_TRUE(fs::exists(game_dir() / "versions" / id / (id + ".json")));
    EXPECT_EQ(seen["mainClass"], ORVALIS_FAKE_GAME_MAIN_CLASS);
    const Json& args = seen["args"];
    EXPECT_EQ(argument_after(args, "--username"), "Steve");
    EXPECT_EQ(argument_after(args, "--version"), id);
    EXPECT_EQ(argument_after(args, "--userProperties"), "{}");
    EXPECT_EQ(argument_after(args, "--tweakClass"), "net.minecraftforge.fml.common.launcher.FMLTweaker");
    EXPECT_EQ(argument_after(args, "--server"), "partner.example.net");
    EXPECT_EQ(argument_after(args, "--port"), "25570");
    EXPECT_FALSE(contains(args, "--quickPlayMultiplayer"));
    const std::string classpath = seen["properties"]["java.class.path"];
    EXPECT_NE(classpath.find("net/minecraftforge/forge/1.8.9-11.15.1.2318-1.8.9/forge-1.8.9-11.15.1.2318-1.8.9.jar"),
              std::string::npos)
        << classpath;
    EXPECT_NE(classpath.find("launchwrapper-1.12.jar"), std::string::npos) << classpath;
    EXPECT_FALSE(contains(seen["jvmArgs"], "--add-opens")) << "no Java 17 options for 1.8.9";
    // The launch's own reinstall sends no progress to the page.
    EXPECT_TRUE(app->payloads("mod-install-progress").empty());
}

TEST_F(LoaderLaunch, ANeoForgeProfileRunsItsInstallerAndLaunchesWithTheModuleOption) {
    const auto reply = play("Modern", "1.21.1", "neoforge");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    const Json seen = wait_for_record();

    EXPECT_TRUE(fs::exists(game_dir() / "versions" / "1.21.1-neoforge21.1.233" / "1.21.1-neoforge21.1.233.json"));
    const Json& args = seen["args"];
    EXPECT_EQ(argument_after(args, "--fml.mcVersion"), "1.21.1");
    EXPECT_EQ(argument_after(args, "--fml.neoForgeVersion"), "21.1.233");
    EXPECT_EQ(argument_after(args, "--username"), "Steve");
    // The JVM reports the option in either of its two spellings.
    EXPECT_TRUE(contains(seen["jvmArgs"], "--add-modules=jdk.crypto.ec") ||
                argument_after(seen["jvmArgs"], "--add-modules") == "jdk.crypto.ec")
        << seen["jvmArgs"];
    EXPECT_EQ(seen["properties"]["fakeinstaller.build"], "21.1.233");
    const std::string classpath = seen["properties"]["java.class.path"];
    EXPECT_NE(classpath.find("neoforge-21.1.233-universal.jar"), std::string::npos) << classpath;
    EXPECT_TRUE(app->payloads("mod-install-progress").empty());
    EXPECT_TRUE(tmp_names().empty());
}

}  // namespace
}  // namespace orvalis::commands::mods
