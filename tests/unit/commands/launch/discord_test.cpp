// Discord rich presence through the commands, as the page drives it: the
// frames the fake Discord receives, the worker's log lines, and what happens
// with Discord closed or restarted.
#include "commands/launch/discord.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "command_answer.hpp"
#include "fake_discord.hpp"
#include "fixed_clock.hpp"
#include "lib/registry.hpp"
#include "lib/endpoints.hpp"
#include "log_capture.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvalis::commands::discord {
namespace {

using namespace std::chrono_literals;
using testing::FakeDiscord;

constexpr std::int64_t kNow = 1767225600;  // 2026-01-01T00:00:00Z
constexpr std::string_view kAppId = "1111111111111111111";

TEST(DiscordActivities, LauncherAndInGameTexts) {
    EXPECT_EQ(to_compact(launcher_activity(kNow)),
              R"({"assets":{"large_image":"logo","large_text":"Orvalis"},"details":"Browsing profiles",)"
              R"("state":"In the Launcher","timestamps":{"start":1767225600}})");
    struct Case {
        std::string version;
        std::string details;
        std::string small_text;
    };
    for (const Case& c : {Case{"1.21.4", "Playing Minecraft 1.21.4", "Minecraft 1.21.4"},
                          Case{"", "Playing Minecraft ", "Minecraft "},
                          Case{"fabric-loader-0.16.9-1.21.1", "Playing Minecraft fabric-loader-0.16.9-1.21.1",
                               "Minecraft fabric-loader-0.16.9-1.21.1"}}) {
        Json activity = playing_activity(c.version, 7);
        EXPECT_EQ(activity, (Json{{"details", c.details},
                                  {"state", "In Game"},
                                  {"timestamps", {{"start", 7}}},
                                  {"assets",
                                   {{"large_image", "logo"},
                                    {"large_text", "Orvalis"},
                                    {"small_image", "minecraft"},
                                    {"small_text", c.small_text}}}}))
            << c.version;
    }
}

TEST(DiscordActivities, StartTimeInWholeSecondsNeverBeforeTheEpoch) {
    using std::chrono::system_clock;
    struct Case {
        system_clock::time_point when;
        std::int64_t seconds;
    };
    for (const Case& c : {Case{system_clock::time_point(std::chrono::milliseconds(1999)), 1},
                          Case{system_clock::time_point(std::chrono::seconds(kNow)), kNow},
                          Case{system_clock::time_point(std::chrono::seconds(-5)), 0}}) {
        testing::FixedClock clock(c.when);
        EXPECT_EQ(unix_seconds(clock), c.seconds);
    }
}

class DiscordPresence : public ::testing::Test {
protected:
    DiscordPresence() {
        app::bind_all_handlers();
        PresenceEnvironment environment;
        environment.application_id = std::string(kAppId);
        environment.socket_dirs = std::vector<std::filesystem::path>{dir_.path()};
        environment.clock = &clock_;
        set_presence_environment(environment);
    }
    ~DiscordPresence() override {
        discord_disconnect();
        EXPECT_TRUE(wait_until_inactive(10s));
        set_presence_environment({});
    }

    Json call(std::string_view name, const Json& args = Json::object()) {
        auto answer = testing::call_and_wait(name, args);
        EXPECT_TRUE(answer.ok) << name << ": " << to_compact(answer.value);
        return Json::parse(to_compact(answer.value));
    }

    static std::string activity_frame(const Json& activity, int nonce) {
        Json args = {{"pid", static_cast<std::int64_t>(::getpid())}};
        if (!activity.is_null()) args["activity"] = activity;
        return to_compact(Json{{"cmd", "SET_ACTIVITY"}, {"args", args}, {"nonce", std::to_string(nonce)}});
    }

    // The frames of the fake Discord as (connection, opcode, payload).
    std::vector<std::tuple<int, std::uint32_t, std::string>> received(const FakeDiscord& discord) {
        std::vector<std::tuple<int, std::uint32_t, std::string>> out;
        for (const auto& f : discord.frames()) out.emplace_back(f.connection, f.opcode, f.payload);
        return out;
    }

    testing::TempDir dir_;
    testing::FixedClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(kNow))};
    testing::LogCapture log_{kLogTarget};
};

TEST_F(DiscordPresence, FollowsTheGameFromLauncherToPlayingAndBack) {
    FakeDiscord discord(dir_.path());
    EXPECT_TRUE(call("discord_connect").is_null());
    EXPECT_TRUE(is_rpc_active());
    ASSERT_TRUE(discord.wait_for_frames(2));
    EXPECT_TRUE(call("discord_set_playing", {{"version", "1.21.4"}}).is_null());
    EXPECT_TRUE(call("discord_set_launcher").is_null());
    EXPECT_TRUE(call("discord_clear").is_null());
    EXPECT_TRUE(call("discord_disconnect").is_null());
    ASSERT_TRUE(wait_until_inactive(10s));
    ASSERT_TRUE(discord.wait_for_frames(7));

    const std::string hello = R"({"client_id":"1111111111111111111","v":1})";
    using Row = std::tuple<int, std::uint32_t, std::string>;
    EXPECT_EQ(received(discord), (std::vector<Row>{
                                     Row{1, 0, hello},
                                     Row{1, 1, activity_frame(launcher_activity(kNow), 1)},
                                     Row{1, 1, activity_frame(playing_activity("1.21.4", kNow), 2)},
                                     Row{1, 1, activity_frame(launcher_activity(kNow), 3)},
                                     Row{1, 1, activity_frame(nullptr, 4)},
                                     Row{1, 1, activity_frame(nullptr, 5)},  // shutdown clears first
                                     Row{1, 2, "{}"},
                                 }));
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"INFO Discord Rich Presence connected",
                                                      "INFO Discord Rich Presence shutdown requested",
                                                      "INFO Discord Rich Presence disconnected"}));
}

TEST_F(DiscordPresence, SecondConnectStartsNoSecondWorker) {
    FakeDiscord discord(dir_.path());
    call("discord_connect");
    call("discord_connect");
    ASSERT_TRUE(discord.wait_for_frames(3));
    call("discord_disconnect");
    ASSERT_TRUE(wait_until_inactive(10s));
    ASSERT_TRUE(discord.wait_for_frames(5));
    auto frames = discord.frames();
    ASSERT_EQ(frames.size(), 5u);  // handshake, launcher twice, clear, close  
    for (const auto& frame : frames) EXPECT_EQ(frame.connection, 1);
    EXPECT_EQ(frames[1].payload, activity_frame(launcher_activity(kNow), 1));
    EXPECT_EQ(frames[2].payload, activity_frame(launcher_activity(kNow), 2));
}

TEST_F(DiscordPresence, MessagesWithoutAWorkerAreDroppedQuietly) {
    FakeDiscord discord(dir_.path());
    for (const char* name : {"discord_set_launcher", "discord_clear", "discord_disconnect"}) {
        EXPECT_TRUE(call(name).is_null()) << name;
    }
    EXPECT_TRUE(call("discord_set_playing", {{"version", "1.21.4"}}).is_null());
    EXPECT_FALSE(is_rpc_active());
    // A worker started now sees none of them: its first activity is the launcher one.
    call("discord_connect");
    ASSERT_TRUE(discord.wait_for_frames(2));
    EXPECT_EQ(discord.frames()[1].payload, activity_frame(launcher_activity(kNow), 1));
    EXPECT_TRUE(log_.lines_starting("INFO Discord Rich Presence shutdown requested").empty());
}

TEST_F(DiscordPresence, DiscordClosedMeansOneWarningAndAnIdleSlot) {
    EXPECT_TRUE(call("discord_connect").is_null());
    ASSERT_TRUE(wait_until_inactive(10s));
    EXPECT_FALSE(is_rpc_active());
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                                "WARN Failed to connect to Discord IPC (Discord may not be running): "
                                "Could not connect to Discord: No such file or directory"}));
    // Discord started later: the next connect finds it.
    FakeDiscord discord(dir_.path());
    call("discord_connect");
    ASSERT_TRUE(discord.wait_for_frames(2));
    EXPECT_TRUE(is_rpc_active());
}

// The application id comes from the endpoint settings. When the endpoints
// file cannot be used, connecting says so and starts no worker.
TEST_F(DiscordPresence, AnUnusableEndpointsFileFailsTheConnectAndStartsNoWorker) {
    PresenceEnvironment environment = presence_environment();
    environment.application_id.clear();
    set_presence_environment(environment);
    const auto file = dir_.path() / "endpoints.json";
    testing::write_file(file, R"({"discord_application_idx":"1"})");
    {
        testing::ScopedEnv env("ORVALIS_ENDPOINTS_FILE", file.string());
        EXPECT_THROW(endpoints::reset(), std::runtime_error);  // as a process starting with this file
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto answer = testing::call_and_wait("discord_connect", Json::object());
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.value,
                      "Failed to start Discord Rich Presence: Invalid endpoints file: unknown key "
                      "discord_application_idx");
            EXPECT_FALSE(is_rpc_active());
        }
    }
    endpoints::reset();
}

TEST_F(DiscordPresence, RefusedHandshakeEndsTheWorker) {
    FakeDiscord discord(dir_.path());
    discord.refuse_handshakes(true);
    call("discord_connect");
    ASSERT_TRUE(wait_until_inactive(10s));
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                                "WARN Failed to connect to Discord IPC (Discord may not be running): "
                                "Discord refused the handshake: Invalid Client ID"}));
    ASSERT_TRUE(discord.wait_for_frames(1));
    EXPECT_EQ(discord.frames().size(), 1u);
}

TEST_F(DiscordPresence, RestartedDiscordIsReconnectedOnTheNextActivity) {
    FakeDiscord discord(dir_.path());
    call("discord_connect");
    ASSERT_TRUE(discord.wait_for_frames(2));
    discord.hang_up();
    call("discord_set_playing", {{"version", "1.21.4"}});
    ASSERT_TRUE(discord.wait_for_frames(4));
    auto frames = discord.frames();
    EXPECT_EQ(frames[2].connection, 2);
    EXPECT_EQ(frames[2].opcode, 0u);
    EXPECT_EQ(frames[3].connection, 2);
    // The refused attempt used nonce 2; the retry on the new connection is 3.
    EXPECT_EQ(frames[3].payload, activity_frame(playing_activity("1.21.4", kNow), 3));
    EXPECT_TRUE(log_.wait_for("Discord Rich Presence reconnected", 10s));
    EXPECT_EQ(log_.matching("Discord"),
              (std::vector<std::string>{"INFO Discord Rich Presence connected",
                                        "WARN Failed to set Discord activity, attempting reconnect",
                                        "INFO Discord Rich Presence reconnected"}));
}

TEST_F(DiscordPresence, ActivityRefusedEvenAfterReconnectIsRetriedOnceOnly) {
    FakeDiscord discord(dir_.path());
    call("discord_connect");
    ASSERT_TRUE(discord.wait_for_frames(2));
    discord.fail_commands(true);
    call("discord_set_playing", {{"version", "1.21.4"}});
    EXPECT_TRUE(log_.wait_for("after reconnect", 10s));
    discord.fail_commands(false);
    call("discord_set_launcher");
    ASSERT_TRUE(discord.wait_for_frames(7));
    using Row = std::tuple<int, std::uint32_t, std::string>;
    // playing, refused; the old connection closed, a new handshake and
    // playing once more, refused; then the launcher activity on the new one.
    EXPECT_EQ(received(discord), (std::vector<Row>{
                                     Row{1, 0, R"({"client_id":"1111111111111111111","v":1})"},
                                     Row{1, 1, activity_frame(launcher_activity(kNow), 1)},
                                     Row{1, 1, activity_frame(playing_activity("1.21.4", kNow), 2)},
                                     Row{1, 2, "{}"},
                                     Row{2, 0, R"({"client_id":"1111111111111111111","v":1})"},
                                     Row{2, 1, activity_frame(playing_activity("1.21.4", kNow), 3)},
                                     Row{2, 1, activity_frame(launcher_activity(kNow), 4)},
                                 }));
    EXPECT_EQ(log_.count("WARN Failed to set Discord activity after reconnect: activity refused"), 1u);
}

TEST_F(DiscordPresence, ClearThatFailsIsOnlyLogged) {
    FakeDiscord discord(dir_.path());
    call("discord_connect");
    ASSERT_TRUE(discord.wait_for_frames(2));
    discord.fail_commands(true);
    call("discord_clear");
    EXPECT_TRUE(log_.wait_for("WARN Failed to clear Discord activity: activity refused", 10s));
    EXPECT_TRUE(is_rpc_active());
    ASSERT_TRUE(discord.wait_for_frames(3));
    auto frames = discord.frames();
    ASSERT_EQ(frames.size(), 3u);  // no reconnect for a clear
    EXPECT_EQ(frames[2].connection, 1);
    EXPECT_EQ(frames[2].payload, activity_frame(nullptr, 2));
}

}  // namespace
}  // namespace orvalis::commands::discord
