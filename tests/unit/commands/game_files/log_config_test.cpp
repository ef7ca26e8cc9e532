// The game's logging configuration from the version description to the
// game's command line: kept when the description is stored and merged,
// downloaded and checked by the install, verified and repaired like the asset
// index, and passed to the game among its JVM options.
#include "commands/game_files/log_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "virtual_time.hpp"
#include "acceptance.hpp"
#include "commands/accounts/accounts.hpp"
#include "commands/game_files/downloader.hpp"
#include "commands/launch/game_process.hpp"
#include "commands/game_files/integrity.hpp"
#include "commands/profiles/profiles.hpp"
#include "commands/game_files/version_merge.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "fixture_server.hpp"
#include "game_world.hpp"
#include "launcher_home.hpp"
#include "lib/endpoints.hpp"
#include "log_capture.hpp"
#include "minecraft/launch.hpp"
#include "recording_app_handle.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvalis::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using minecraft::version::read_version_details;
using minecraft::version::write_version_details;
using testing::read_file;
using testing::write_file;

constexpr const char* kConfigId = "client-1.12.xml";
const std::string kConfig = "<Configuration><Loggers><Root level=\"info\"/></Loggers></Configuration>\n";

// A real version description from the shared samples (empty without them).
std::string sample(const std::string& name) {
    const auto dir = testing::acceptance_dir();
    return dir ? read_file(*dir / "mojang" / "versions" / name) : std::string();
}
#define REQUIRE_SAMPLES() \
    if (!testing::acceptance_dir()) GTEST_SKIP() << "the shared acceptance samples are not here"

// The vendor's 1.12.2 description as this launcher reads it.
minecraft::version::VersionDetails real_1_12_2() {
    auto details = read_version_details(sample("1.12.2.json"));
    EXPECT_TRUE(details) << (details ? "" : details.error());
    return details.value_or(minecraft::version::VersionDetails{});
}

TEST(VersionLogging, IsKeptWhenADescriptionIsStoredAndLeftOutWhenItHasNone) {
    REQUIRE_SAMPLES();
    struct Case {
        std::string what;
        std::string text;
        bool has_logging;
    };
    const std::string partial =
        R"({"id":"x","type":"release","mainClass":"M","libraries":[],"downloads":{"client":{"sha1":"a","size":1,)"
        R"("url":"u"}},"assetIndex":{"id":"1","sha1":"b","size":1,"totalSize":1,"url":"v"},"assets":"1",)"
        R"("logging":{"client":{"argument":"-Dlog4j.configurationFile=${path}","type":"log4j2-xml"}}})";
    const std::vector<Case> cases = {
        {"the vendor's 1.12.2", sample("1.12.2.json"), true},
        {"1.9, which names none", sample("1.9.json"), false},
        {"a loader's partial entry without a file", partial, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto details = read_version_details(c.text);
        ASSERT_TRUE(details) << details.error();
        EXPECT_EQ(details->logging_client() != nullptr, c.has_logging);
        const std::string saved = write_version_details(*details);
        EXPECT_EQ(saved.find("\"logging\"") != std::string::npos, c.has_logging) << saved;
        auto again = read_version_details(saved);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(*again, *details);
    }
    const auto vendor = real_1_12_2();
    const auto* client = vendor.logging_client();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->argument, "-Dlog4j.configurationFile=${path}");
    EXPECT_EQ(client->file.id, kConfigId);
    EXPECT_EQ(client->file.sha1, "ef4f57b922df243d0cef096efe808c72db042149");
    EXPECT_EQ(client->file.size, 877u);
}

TEST(VersionLogging, AChildNamingItsOwnReplacesTheParentsInTheMerge) {
    REQUIRE_SAMPLES();
    struct Case {
        std::string what;
        Json child;
        std::string expected_id;  // empty: none
    };
    const Json own = {{"client",
                       {{"argument", "-Dlog4j.configurationFile=${path}"},
                        {"file", {{"id", "client-1.21.2.xml"}, {"sha1", "c"}, {"size", 3}, {"url", "u"}}},
                        {"type", "log4j2-xml"}}}};
    const std::vector<Case> cases = {
        {"a loader naming none", {{"id", "forge"}}, kConfigId},
        {"a loader with an empty entry", {{"id", "forge"}, {"logging", Json::object()}}, kConfigId},
        {"a loader with its own", {{"id", "forge"}, {"logging", own}}, "client-1.21.2.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto merged = launcher::merge_version_details(real_1_12_2(), c.child, "forge");
        ASSERT_NE(merged.logging_client(), nullptr);
        EXPECT_EQ(merged.logging_client()->file.id, c.expected_id);
    }
}

TEST(VersionLogging, ItsOptionStandsAmongTheJvmOptionsBeforeTheMainClass) {
    REQUIRE_SAMPLES();
    testing::TempDir tmp;
    minecraft::launch::LaunchConfig config;
    config.java_path = "/usr/bin/java";
    config.base_dir = tmp.path();
    config.game_dir = tmp.path();
    config.version_id = config.minecraft_version = "1.12.2";
    config.memory_mb = 1024;
    config.version_details = real_1_12_2();
    const auto config_file = tmp / "assets" / "log_configs" / kConfigId;
    const std::string option = "-Dlog4j.configurationFile=" + config_file.string();

    struct Case {
        std::string what;
        bool file_present;
        bool names_one;
    };
    for (const auto& c : std::vector<Case>{{"present", true, true}, {"missing", false, true}, {"none", true, false}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "assets");
        if (c.file_present) write_file(config_file, kConfig);
        auto details = real_1_12_2();
        if (!c.names_one) details.logging.reset();
        config.version_details = details;
        testing::LogCapture log;
        const auto args = minecraft::launch::build_command(config).args;
        const auto main_class = std::find(args.begin(), args.end(), details.main_class);
        const auto cp = std::find(args.begin(), args.end(), "-cp");
        const auto at = std::find(args.begin(), args.end(), option);
        ASSERT_NE(main_class, args.end());
        if (c.file_present && c.names_one) {
            ASSERT_NE(at, args.end());
            EXPECT_EQ(at + 1, cp) << "right before the class path";
            EXPECT_LT(at, main_class);
        } else {
            EXPECT_EQ(at, args.end());
            EXPECT_EQ(std::count_if(args.begin(), args.end(),
                                    [](const std::string& a) { return a.find("log4j") != std::string::npos; }),
                      0);
        }
        EXPECT_EQ(log.has("Logging configuration not found: "), c.names_one && !c.file_present);
    }
}

// A 1.12.2-style version served by the fixture: the vendor's logging entry,
// legacy arguments, and the fake game as its client JAR.
class LoggingConfigInstall : public testing::LauncherHome {
protected:
    LoggingConfigInstall() {
        auto version = testing::GameWorld::fake_game_version("1.12.2");
        version.legacy_arguments = true;
        version.log_config = kConfig;
        world_.add_version(version);
        world_.serve(server_);
        const Json overrides = testing::GameWorld::endpoint_overrides(server_.base_url());
        for (const auto& [key, value] : overrides.items()) {
            endpoints::set(key, value.get<std::string>());
        }
        endpoints::set(web_service::kBaseUrlSetting, server_.base_url());
        server_.route("POST", std::string(web_service::kExceptionsPath),
                      [](const testing::RecordedRequest&) { return testing::Reply::json(R"({"ok":true})", 201); });
        // Retries wait in virtual time.
        environment_.downloads.sleeper = &time_;
        environment_.downloads.clock = &time_;
    }
    ~LoggingConfigInstall() override { endpoints::reset(); }

    fs::path config_file() const { return game_dir() / "assets" / "log_configs" / kConfigId; }
    Status install() { return downloader::download_version(app_, "1.12.2", environment_); }

    testing::GameWorld world_ = testing::GameWorld::synthetic();
    testing::FixtureServer server_;
    testing::RecordingAppHandle app_;
    testing::SkippingTime time_;
    downloader::Environment environment_;
};

TEST_F(LoggingConfigInstall, IsDownloadedCheckedAndPassedToTheGame) {
    const Status installed = install();
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(read_file(config_file()), kConfig);
    EXPECT_EQ(server_.request_count(testing::GameWorld::log_config_path(world_.version("1.12.2"))), 1u);
    const auto saved = read_version_details(read_file(game_dir() / "versions" / "1.12.2" / "1.12.2.json"));
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_NE(saved->logging_client(), nullptr);

    // A second install keeps the verified file.
    ASSERT_TRUE(install().ok());
    EXPECT_EQ(server_.request_count(testing::GameWorld::log_config_path(world_.version("1.12.2"))), 1u);

    // The game started by the real launch receives the option.
    auto player = accounts::add_account(accounts::AccountType::Offline, std::string("Steve"));
    ASSERT_TRUE(player) << player.error();
    ASSERT_TRUE(accounts::set_active_account(player->id));
    profiles::NewProfile request;
    request.name = "Old";
    request.version = "1.12.2";
    auto profile = profiles::create_profile(request);
    ASSERT_TRUE(profile) << profile.error();
    const fs::path record = root() / "record.json";
    testing::ScopedEnv record_env("FAKEGAME_RECORD", record.string());
    const auto ends = launcher::games_ended();
    auto [ok, answer] = testing::call_and_wait("launch_game",
                                               {{"profileId", profile->id},
                                                {"version", "1.12.2"},
                                                {"javaPath", ORVALIS_JAVA},
                                                {"memory", 1024},
                                                {"modLoader", nullptr},
                                                {"partners", Json::array()}},
                                               nullptr, 60s);
    ASSERT_TRUE(ok) << answer.dump();
    ASSERT_TRUE(launcher::wait_for_games_ended(ends + 1, 60s));
    const Json seen = Json::parse(read_file(record));
    EXPECT_EQ(seen["properties"]["log4j.configurationFile"], config_file().string());
    EXPECT_EQ(std::count(seen["jvmArgs"].begin(), seen["jvmArgs"].end(),
                         "-Dlog4j.configurationFile=" + config_file().string()),
              1);
}

TEST_F(LoggingConfigInstall, WrongBytesEndTheInstallWithoutAMarkerOrAFile) {
    server_.serve_file(testing::GameWorld::log_config_path(world_.version("1.12.2")), "<Configuration/>");
    const Status installed = install();
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().rfind("Failed to download logging configuration: ", 0), 0u) << installed.error();
    EXPECT_FALSE(fs::exists(config_file()));
    EXPECT_FALSE(fs::exists(game_dir() / "versions" / "1.12.2" / ".download_complete"));
}

TEST_F(LoggingConfigInstall, IsVerifiedAndRepairedLikeTheAssetIndex) {
    ASSERT_TRUE(install().ok());
    struct Case {
        std::string what;
        std::function<void()> damage;
        std::string issue_start;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { fs::remove(config_file()); }, "Missing"},
        {"changed", [&] { write_file(config_file(), "<Configuration status=\"debug\"/>"); }, "SHA1 mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        auto report = downloader::verify_profile_integrity("1.12.2");
        ASSERT_TRUE(report) << report.error();
        const auto issue = std::find_if(report->issues.begin(), report->issues.end(), [](const auto& i) {
            return i.name == "Logging configuration (client-1.12.xml)";
        });
        ASSERT_NE(issue, report->issues.end());
        EXPECT_EQ(issue->path, "assets/log_configs/client-1.12.xml");
        EXPECT_EQ(issue->issue.rfind(c.issue_start, 0), 0u) << issue->issue;

        auto repaired = downloader::repair_profile_integrity("1.12.2");
        ASSERT_TRUE(repaired) << repaired.error();
        EXPECT_EQ(read_file(config_file()), kConfig);
        auto after = downloader::verify_profile_integrity("1.12.2");
        ASSERT_TRUE(after) << after.error();
        EXPECT_TRUE(after->issues.empty());
    }
}

}  // namespace
}  // namespace orvalis::commands
