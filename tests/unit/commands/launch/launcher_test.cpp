// The launch from a profile to a running, watched game. The fake game is
// installed as the client JAR of a small version and started by the real
// pipeline on this machine's JVM; it records how it was started.
#include "commands/launch/launcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/accounts/accounts.hpp"
#include "commands/java/java_choice.hpp"
#include "commands/java/java_detection.hpp"
#include "commands/launch/game_process.hpp"
#include "commands/loaders/fabric.hpp"
#include "commands/mods/profile_mods.hpp"
#include "commands/profiles/profiles.hpp"
#include "commands/launch/servers_dat.hpp"
#include "commands/profiles/settings.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "fabric_world.hpp"
#include "fake_game_version.hpp"
#include "fixture_server.hpp"
#include "java_fixture.hpp"
#include "launcher_home.hpp"
#include "lib/endpoints.hpp"
#include "temp_dir.hpp"

namespace orvalis::commands::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::argument_after;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::launcher";
constexpr auto kDeadline = 60s;
constexpr const char* kVersion = "fake-1.0";
constexpr const char* kLibraryPath = "com/example/alpha/1.0/alpha-1.0.jar";
// An empty ZIP archive: a valid JAR with nothing in it.
const std::string kEmptyJar = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// The fake game as version `id`, with one library of its own.
Json version_description(const std::string& id) {
    const Json library = {{"name", "com.example:alpha:1.0"},
                          {"downloads",
                           {{"artifact",
                             {{"path", kLibraryPath}, {"sha1", std::string(40, '0')}, {"size", 22},
                              {"url", "http://127.0.0.1:9/alpha.jar"}}}}}};
    return testing::fake_game_version(id,
                                      {"--username", "${auth_player_name}", "--version", "${version_name}",
                                       "--gameDir", "${game_directory}", "--uuid", "${auth_uuid}", "--accessToken",
                                       "${auth_access_token}", "--userType", "${user_type}"},
                                      Json::array({library}));
}

class Launcher : public testing::LauncherHome {
protected:
    Launcher() {
        reset_values();
        endpoints::set(web_service::kBaseUrlSetting, server_.base_url());
        server_.route("POST", std::string(web_service::kExceptionsPath),
                      [](const testing::RecordedRequest&) { return testing::Reply::json(R"({"ok":true})", 201); });
        install_version(kVersion);
        write_file(game_dir() / "libraries" / kLibraryPath, kEmptyJar);

        auto player = accounts::add_account(accounts::AccountType::Offline, std::string("Steve"));
        EXPECT_TRUE(player) << (player ? "" : player.error());
        steve_ = player.value_or(accounts::Account{});
        EXPECT_TRUE(accounts::set_active_account(steve_.id));
        add_profile("Vanilla", "", kVersion);
    }
    ~Launcher() override {
        if (GAME_PID.load() != 0) (void)kill_game();
        wait_for_games_ended(expected_ends_, kDeadline);
        // Reports still being posted must land here, not anywhere else.
        server_.wait_for_requests(expected_reports_, 10s);
        reset_values();
        endpoints::reset();
    }

    static void reset_values() {
        GAME_RUNNING = false;
        GAME_PID = 0;
        LAST_CRASH_EXIT_CODE = 0;
        LAST_CRASH_LOG_DIR.take();
    }

    void install_version(const std::string& id) {
        testing::install_fake_game_version(game_dir(), version_description(id));
    }

    // The profile "Newest" on 26.1.2, whose description asks for Java 25 as
    // the vendor's does.
    Json newest_needing_java_25() {
        Json description = version_description("26.1.2");
        description["javaVersion"] = {{"component", "java-runtime-epsilon"}, {"majorVersion", 25}};
        testing::install_fake_game_version(game_dir(), description);
        add_profile("Newest", "", "26.1.2");
        return description;
    }

    profiles::Profile add_profile(const std::string& name, const std::string& account, const std::string& version,
                                  std::optional<std::string> loader = std::nullopt) {
        profiles::NewProfile request;
        request.name = name;
        request.accountId = account;
        request.version = version;
        request.modLoader = std::move(loader);
        auto profile = profiles::create_profile(request);
        EXPECT_TRUE(profile) << (profile ? "" : profile.error());
        return profile.value_or(profiles::Profile{});
    }

    static Json request(const std::string& profile, const std::string& version = kVersion,
                        Json partners = Json::array()) {
        return {{"profileId", profile}, {"version", version}, {"javaPath", ORVALIS_JAVA},
                {"memory", 1024},       {"modLoader", nullptr}, {"partners", std::move(partners)}};
    }

    // Runs launch_game through the command table and waits for its answer.
    testing::Answer launch(const Json& args) {
        const auto ends_before = games_ended();
        testing::Answer reply = testing::call_and_wait("launch_game", args, nullptr, kDeadline);
        // A game was started exactly when the launch answered null.
        if (reply.ok) expected_ends_ = std::max(expected_ends_, ends_before + 1);
        return reply;
    }

    // Waits until the game started last has ended and been recorded.
    void wait_for_end() { ASSERT_TRUE(wait_for_games_ended(expected_ends_, kDeadline)) << "the game did not end"; }

    // The record the fake game writes once it runs.
    Json wait_for_record() {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!fs::exists(record_) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        const std::string text = read_file(record_);
        if (text.empty()) {
            ADD_FAILURE() << "the fake game wrote no record";
            return Json::object();
        }
        return Json::parse(text);
    }

    // The fixture's Fabric service, with the launcher pointed at it.
    const testing::FabricWorld& use_fabric_world() {
        fabric_.serve(server_);
        const Json overrides = testing::FabricWorld::endpoint_overrides(server_.base_url());
        for (const auto& [key, value] : overrides.items()) {
            endpoints::set(key, value.get<std::string>());
        }
        return fabric_;
    }

    // The reports posted to the maker's service, as JSON.
    std::vector<Json> reports(std::size_t expected) {
        expected_reports_ = expected;
        // Other requests (a loader's metadata) reach the same server.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (server_.requests_to(web_service::kExceptionsPath).size() < expected &&
               std::chrono::steady_clock::now() < deadline) {
            server_.wait_for_requests(server_.request_count() + 1, 100ms);
        }
        std::vector<Json> out;
        for (const auto& r : server_.requests_to(web_service::kExceptionsPath)) out.push_back(Json::parse(r.body));
        return out;
    }

    std::vector<std::string> messages_with(std::string_view level, std::string_view start) {
        const std::string prefix = "[" + std::string(level) + "][" + std::string(kTarget) + "] " + std::string(start);
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            const auto at = line.find(prefix);
            if (at != std::string::npos) out.push_back(line.substr(at + prefix.size() - start.size()));
        }
        return out;
    }

    fs::path record_ = root() / "record.json";
    ScopedEnv record_env_{"FAKEGAME_RECORD", record_.string()};
    testing::FixtureServer server_;
    testing::FabricWorld fabric_ = testing::FabricWorld::with_fake_loader({kVersion});
    accounts::Account steve_;
    std::uint64_t expected_ends_ = games_ended();
    std::size_t expected_reports_ = 0;
};

bool contains(const Json& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(Launcher, LaunchesAVanillaProfileAsTheGameExpectsIt) {
    // Java option variables of the user's shell must not reach the game:
    // this one would make it exit with 9.
    ScopedEnv java_options("_JAVA_OPTIONS", "-Dfakegame.exit=9");
    ScopedEnv tool_options("JAVA_TOOL_OPTIONS", "-Dleaked.tool=1");
    ScopedEnv jdk_options("JDK_JAVA_OPTIONS", "-Dleaked.jdk=1");
    auto settings = settings::load_settings();
    settings.extraJavaArgs = "  -Dfakegame.extra=yes \t -Dfakegame.second=2  ";
    ASSERT_TRUE(settings::save_settings_data(settings));

    const auto reply = launch(request("Vanilla"));
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    const Json seen = wait_for_record();
    wait_for_end();

    const auto natives = game_dir() / "versions" / kVersion / "natives";
    const auto client = game_dir() / "versions" / kVersion / (std::string(kVersion) + ".jar");
    std::string plain_uuid = steve_.profile.uuid;
    plain_uuid.erase(std::remove(plain_uuid.begin(), plain_uuid.end(), '-'), plain_uuid.end());

    EXPECT_EQ(seen["mainClass"], ORVALIS_FAKE_GAME_MAIN_CLASS);
    EXPECT_EQ(argument_after(seen["args"], "--username"), "Steve");
    EXPECT_EQ(argument_after(seen["args"], "--uuid"), steve_.profile.uuid);
    EXPECT_EQ(argument_after(seen["args"], "--accessToken"), plain_uuid);
    EXPECT_EQ(plain_uuid.size(), 32u);
    EXPECT_EQ(argument_after(seen["args"], "--version"), kVersion);
    EXPECT_EQ(argument_after(seen["args"], "--userType"), "mojang");
    EXPECT_EQ(fs::path(argument_after(seen["args"], "--gameDir")), game_dir());
    EXPECT_EQ(fs::path(seen["workingDir"].get<std::string>()), game_dir());
    EXPECT_TRUE(contains(seen["jvmArgs"], "-Xmx1024m")) << seen["jvmArgs"];
    EXPECT_TRUE(contains(seen["jvmArgs"], "-Djava.library.path=" + natives.string())) << seen["jvmArgs"];
    EXPECT_EQ(seen["properties"]["java.library.path"], natives.string());
    EXPECT_EQ(seen["properties"]["java.class.path"],
              (game_dir() / "libraries" / kLibraryPath).string() + ":" + client.string());
    EXPECT_EQ(seen["properties"]["fakegame.extra"], "yes");
    EXPECT_EQ(seen["properties"]["fakegame.second"], "2");
    for (const char* name : {"_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS"}) {
        EXPECT_FALSE(seen["environment"].contains(name)) << name;
    }
    EXPECT_FALSE(seen["properties"].contains("leaked.tool"));
    EXPECT_FALSE(seen["properties"].contains("leaked.jdk"));
    EXPECT_EQ(seen["environment"]["FAKEGAME_RECORD"], record_.string());

    // The game exited cleanly: nothing to report, nothing running.
    EXPECT_EQ(LAST_CRASH_EXIT_CODE.load(), 0);
    EXPECT_FALSE(is_game_running());
    EXPECT_EQ(GAME_PID.load(), 0u);
    EXPECT_TRUE(call("get_game_crash_info").value.is_null());
    EXPECT_FALSE(fs::exists(game_dir() / "profiles" / "Vanilla")) << "a plain game plays in the base directory";
    EXPECT_FALSE(fs::exists(game_dir() / "servers.dat")) << "no partners, no server list";
    EXPECT_TRUE(reports(0).empty());
}

TEST_F(Launcher, LogsEachStageAndNeverTheToken) {
    accounts::Account player;
    player.id = "ms-account";
    player.type = accounts::AccountType::Microsoft;
    player.profile.username = "Alex";
    player.profile.uuid = "0c7a8bd4-5b6e-4c8e-9f0a-1b2c3d4e5f60";
    player.tokens = accounts::AccountTokens{"refresh-secret", "access-secret-7f3a9", 4102444800};
    auto data = accounts::load_accounts();
    data.accounts.push_back(player);
    ASSERT_TRUE(accounts::save_accounts_data(data));
    add_profile("Online", player.id, kVersion);

    ASSERT_TRUE(launch(request("Online")).ok);
    const Json seen = wait_for_record();
    wait_for_end();
    EXPECT_EQ(argument_after(seen["args"], "--accessToken"), "access-secret-7f3a9");
    EXPECT_EQ(argument_after(seen["args"], "--userType"), "msa");

    for (const auto& line : lines()) {
        EXPECT_EQ(line.find("access-secret-7f3a9"), std::string::npos) << line;
        EXPECT_EQ(line.find("refresh-secret"), std::string::npos) << line;
    }
    const auto command = messages_with("INFO", "Launch command: ");
    ASSERT_EQ(command.size(), 1u);
    EXPECT_NE(command[0].find(" \"--accessToken\" \"[REDACTED]\" "), std::string::npos) << command[0];
    EXPECT_NE(command[0].find("\"-Xmx1024m\""), std::string::npos) << command[0];
    EXPECT_EQ(messages_with("INFO", "Creating launch config with memory: "),
              std::vector<std::string>{
                  "Creating launch config with memory: 1024MB, access_token: [REDACTED (19 chars)], offline: false"});
    EXPECT_EQ(messages_with("INFO", "Launch requested: "),
              std::vector<std::string>{"Launch requested: profile=Online, account=ms-account, username=Alex, "
                                       "version=fake-1.0, mod_loader=None"});

    std::vector<std::string> stages;
    for (const auto& m : messages_with("INFO", "[LAUNCH TIMING] ")) stages.push_back(m.substr(0, m.rfind(':')));
    EXPECT_EQ(stages, (std::vector<std::string>{"[LAUNCH TIMING] ====== Launch sequence started ======",
                                                "[LAUNCH TIMING] Profile & account lookup",
                                                "[LAUNCH TIMING] Pre-checks & game dir resolve",
                                                "[LAUNCH TIMING] Profile directory & symlinks setup",
                                                "[LAUNCH TIMING] Fabric version lookup",
                                                "[LAUNCH TIMING] Version JSON load & merge",
                                                "[LAUNCH TIMING] Java path resolution",
                                                "[LAUNCH TIMING] Download missing natives",
                                                "[LAUNCH TIMING] Natives extraction check",
                                                "[LAUNCH TIMING] Load settings",
                                                "[LAUNCH TIMING] Build command & classpath",
                                                "[LAUNCH TIMING] ====== Total pre-spawn"}));
}

TEST_F(Launcher, AGameThatFailsIsReportedOnceWithItsLog) {
    ScopedEnv exit_code("FAKEGAME_EXIT", "3");
    ASSERT_TRUE(launch(request("Vanilla")).ok);
    wait_for_end();
    EXPECT_EQ(LAST_CRASH_EXIT_CODE.load(), 3);
    EXPECT_FALSE(is_game_running());

    auto answer = call("get_game_crash_info");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["exitCode"], 3);
    const std::string tail = answer.value["logTail"];
    EXPECT_EQ(tail.rfind("[00:00:00] [main/INFO]: Fake game starting\n", 0), 0u) << tail;
    EXPECT_NE(tail.find("Setting user: Steve"), std::string::npos) << tail;
    EXPECT_NE(tail.back(), '\n');
    EXPECT_TRUE(call("get_game_crash_info").value.is_null());
}

TEST_F(Launcher, AJavaThatRefusesToStartShowsItsOwnMessageNotAnEarlierGamesLog) {
    // An earlier game's log, written before this launch.
    const auto stale = game_dir() / "logs" / "latest.log";
    write_file(stale, "[09:00:00] [main/INFO]: An earlier game\n[09:00:01] [main/ERROR]: Its own crash\n");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));

    // The initial heap (512 MiB) above the maximum: the JVM stops at once.
    Json args = request("Vanilla");
    args["memory"] = 256;
    ASSERT_TRUE(launch(args).ok);
    wait_for_end();
    EXPECT_NE(LAST_CRASH_EXIT_CODE.load(), 0);

    const std::string refusal = "Initial heap size set to a larger value than the maximum heap size";
    auto answer = call("get_game_crash_info");
    ASSERT_TRUE(answer.ok);
    ASSERT_TRUE(answer.value["logTail"].is_string()) << answer.value.dump();
    const std::string tail = answer.value["logTail"];
    EXPECT_NE(tail.find(refusal), std::string::npos) << tail;
    EXPECT_EQ(tail.find("An earlier game"), std::string::npos) << tail;
    EXPECT_FALSE(messages_with("WARN", "[game] ").empty());
    bool logged = false;
    for (const auto& line : messages_with("WARN", "[game] ")) logged = logged || line.find(refusal) != std::string::npos;
    EXPECT_TRUE(logged) << "the launcher log keeps what the JVM said";
}

TEST_F(Launcher, RefusesASecondGameAndKillsAWaitingOne) {
    ScopedEnv mode("FAKEGAME_MODE", "wait");
    ASSERT_TRUE(launch(request("Vanilla")).ok);
    wait_for_record();  // the game runs
    const auto pid = GAME_PID.load();
    EXPECT_NE(pid, 0u);
    EXPECT_TRUE(call("is_game_running").value.get<bool>());

    const auto second = launch(request("Vanilla"));
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.value, "Game is already running");
    EXPECT_TRUE(is_game_running()) << "the refusal leaves the running game's flag";
    // The lookups come first: an unknown profile is named even now.
    EXPECT_EQ(launch(request("Ghost")).value, "Profile Ghost not found");

    auto killed = call("kill_game");
    ASSERT_TRUE(killed.ok) << killed.value.dump();
    EXPECT_TRUE(killed.value.is_null());
    EXPECT_FALSE(call("is_game_running").value.get<bool>());
    EXPECT_EQ(GAME_PID.load(), 0u);
    wait_for_end();
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1) << "the game process is gone";

    // The JVM ends on SIGTERM with 143 (or, past the grace period, on
    // SIGKILL); either way the user stopped it, so no crash is reported.
    EXPECT_FALSE(get_game_crash_info());
    EXPECT_EQ(call("kill_game").value, "No game process is running");
}

TEST_F(Launcher, AnswersTheLookupFailures) {
    add_profile("Orphan", "removed-account", kVersion);
    add_profile("Missing", "", "1.99");
    add_profile("Sneaky", "", "../../etc");

    struct Case {
        std::string profile;
        std::string version;
        std::optional<std::string> active;  // the active account id to store; none: none
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Ghost", kVersion, steve_.id, "Profile Ghost not found"},
        {"vanilla", kVersion, steve_.id, "Profile vanilla not found"},
        {"Orphan", kVersion, steve_.id, "Account removed-account not found for profile Orphan"},
        {"Vanilla", kVersion, std::nullopt, "No active account set. Please set an active account first."},
        {"Vanilla", kVersion, "nobody", "Active account not found. Please set an active account."},
        {"Missing", "1.99", steve_.id, "Version 1.99 is not installed. Please download it first."},
        {"Sneaky", "../../etc", steve_.id, "Version ../../etc is not installed. Please download it first."},
        {"Vanilla", "fake-1.0/../fake-1.0", steve_.id,
         "Version fake-1.0/../fake-1.0 is not installed. Please download it first."},
    };
    for (const auto& c : cases) {
        auto data = accounts::load_accounts();
        data.activeAccountId = c.active;
        ASSERT_TRUE(accounts::save_accounts_data(data));
        const auto reply = launch(request(c.profile, c.version));
        EXPECT_FALSE(reply.ok) << c.message;
        EXPECT_EQ(reply.value, c.message);
        EXPECT_FALSE(is_game_running()) << c.message;
    }
    EXPECT_EQ(GAME_PID.load(), 0u);
    EXPECT_TRUE(reports(0).empty());
}

TEST_F(Launcher, ReportsAProfileWhoseLoaderCannotBeReinstalled) {
    struct Case {
        std::string loader;
        std::string message;
        std::string action;
        std::string remediation;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"fabric",
         "Your profile is corrupted: Fabric for Minecraft fake-1.0 is missing and auto-repair failed: Failed to fetch "
         "Fabric versions after 5 attempts: Network filter detected: Your network may be blocking access to " +
             server_.url(testing::FabricWorld::loader_list_path(kVersion)) +
             ". Try using a different network or contact your network administrator.",
         "findFabricVersion", "install_fabric_silent",
         "Fabric version missing for fake-1.0. Attempting automatic reinstall."},
        {"forge",
         "Your profile is corrupted: Forge for Minecraft fake-1.0 is missing and auto-repair failed: Forge is not "
         "supported for Minecraft fake-1.0",
         "findForgeVersion", "install_forge_silent",
         "Forge version missing for fake-1.0. Attempting automatic reinstall."},
        {"neoforge",
         "Your profile is corrupted: NeoForge for Minecraft fake-1.0 is missing and auto-repair failed: NeoForge is not "
         "supported for Minecraft fake-1.0",
         "findNeoForgeVersion", "install_neoforge_silent",
         "NeoForge version missing for fake-1.0. Attempting automatic reinstall."},
    };
    // Fabric's metadata service answers like a captive portal: the reinstall
    // fails after its first request.
    use_fabric_world();
    server_.set_fault(testing::FabricWorld::loader_list_path(kVersion),
                      testing::Fault{.status = 200, .content_type = "text/html", .body = "<html>login</html>"});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        add_profile("Modded" + c.loader, "", kVersion, c.loader);
        Json args = request("Modded" + c.loader);
        args["modLoader"] = c.loader;
        const auto reply = launch(args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, c.message);
        EXPECT_EQ(logged("WARN", kTarget, c.warning), 1u);

        const auto posted = reports(i + 1);
        ASSERT_EQ(posted.size(), i + 1);
        const auto& report = posted[i];
        EXPECT_EQ(report["message"], c.message);
        EXPECT_EQ(report["component"], "Launcher");
        EXPECT_EQ(report["action"], c.action);
        EXPECT_EQ(report["profileId"], "Modded" + c.loader);
        EXPECT_EQ(report["minecraftVersion"], kVersion);
        EXPECT_EQ(report["modLoader"], c.loader);
        EXPECT_EQ(report["metadata"]["auto_remediation"], c.remediation);
        EXPECT_EQ(report["metadata"]["auto_remediation_attempted"], true);
        EXPECT_EQ(report["metadata"]["auto_remediation_result"], "failed");
        // The loader profile's own directory was prepared before the lookup.
        EXPECT_TRUE(fs::is_directory(game_dir() / "profiles" / ("Modded" + c.loader) / "mods"));
    }
    EXPECT_FALSE(is_game_running());
}

TEST_F(Launcher, AFabricProfileWhoseLoaderWasDeletedIsReinstalledAndRuns) {
    use_fabric_world();
    const std::string id = testing::FabricWorld::version_id("0.16.9", kVersion);
    ASSERT_TRUE(mods::install_fabric_internal(kVersion));
    fs::remove_all(game_dir() / "versions" / id);
    add_profile("Fabric", "", kVersion, "fabric");
    Json args = request("Fabric");
    args["modLoader"] = "fabric";

    const auto reply = launch(args);
    ASSERT_TRUE(reply.ok) << reply.value;
    const Json seen = wait_for_record();
    wait_for_end();
    // The loader's main class ran first and handed over to the game.
    EXPECT_EQ(seen["properties"]["fakeloader.main"], testing::FabricWorld::kMainClass);
    EXPECT_EQ(argument_after(seen["args"], "--version"), id);
    EXPECT_TRUE(fs::exists(game_dir() / "versions" / id / (id + ".json")));
    EXPECT_EQ(logged("WARN", kTarget, "Fabric version missing for fake-1.0. Attempting automatic reinstall."), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Fabric auto-remediation succeeded for fake-1.0: " + id), 1u);
    EXPECT_TRUE(reports(0).empty());
}

TEST_F(Launcher, AFabricLoaderVersionHoldingADashLaunchesOnItsGameVersion) {
    // The loader service lists only a beta for 1.21.1, as it does for new
    // game versions: the id "fabric-loader-0.17.0-beta.1-1.21.1" cannot be
    // taken apart at a "-"; the game's JAR, its natives and the options of
    // its Java come from the version the description inherits from.
    install_version("1.21.1");
    testing::FabricWorld fabric = testing::FabricWorld::with_fake_loader({"1.21.1"});
    fabric.loaders = {{"0.17.0-beta.1", false}};
    fabric.serve(server_);
    const Json overrides = testing::FabricWorld::endpoint_overrides(server_.base_url());
    for (const auto& [key, value] : overrides.items()) {
        endpoints::set(key, value.get<std::string>());
    }
    add_profile("Beta", "", "1.21.1", "fabric");
    Json args = request("Beta", "1.21.1");
    args["modLoader"] = "fabric";

    const auto reply = launch(args);
    ASSERT_TRUE(reply.ok) << reply.value;
    const Json seen = wait_for_record();
    wait_for_end();
    const std::string id = "fabric-loader-0.17.0-beta.1-1.21.1";
    EXPECT_EQ(argument_after(seen["args"], "--version"), id);
    EXPECT_EQ(logged("INFO", kTarget, "Base Minecraft version: 1.21.1"), 1u);
    const std::string classpath = seen["properties"]["java.class.path"];
    EXPECT_NE(classpath.find((game_dir() / "versions" / "1.21.1" / "1.21.1.jar").string()), std::string::npos)
        << classpath;
    const fs::path natives = game_dir() / "versions" / "1.21.1" / "natives";
    EXPECT_TRUE(contains(seen["jvmArgs"], "-Djava.library.path=" + natives.string())) << seen["jvmArgs"];
    EXPECT_FALSE(fs::exists(game_dir() / "versions" / "beta.1-1.21.1"));
    EXPECT_TRUE(contains(seen["jvmArgs"], "java.base/java.lang=ALL-UNNAMED") ||
                contains(seen["jvmArgs"], "--add-opens=java.base/java.lang=ALL-UNNAMED"))
        << seen["jvmArgs"];
}

TEST_F(Launcher, ALoaderProfilePlaysInItsOwnDirectoryWithLinks) {
    fs::create_directories(game_dir() / "assets");
    const auto profile_dir = game_dir() / "profiles" / "Quilted";
    // A real directory already there stays as it is.
    write_file(profile_dir / "libraries" / "keep.txt", "mine");
    // One mod, beside the launcher's record of its own mods (no mod file).
    write_file(profile_dir / "mods" / "sodium-0.5.jar", "mod");
    write_file(profile_dir / "mods" / std::string(mods::kPlacedRecordName), R"({"placed":[]})");
    add_profile("Quilted", "", kVersion, "quilt");
    Json args = request("Quilted");
    args["modLoader"] = "quilt";  // not a loader the launcher installs: the version is launched as it is

    ASSERT_TRUE(launch(args).ok);
    const Json seen = wait_for_record();
    wait_for_end();
    EXPECT_EQ(fs::path(seen["workingDir"].get<std::string>()), profile_dir);
    EXPECT_EQ(fs::path(argument_after(seen["args"], "--gameDir")), profile_dir);
    EXPECT_TRUE(fs::is_directory(profile_dir / "mods"));
    for (const char* name : {"assets", "versions"}) {
        EXPECT_TRUE(fs::is_symlink(profile_dir / name)) << name;
        EXPECT_EQ(fs::read_symlink(profile_dir / name), game_dir() / name) << name;
    }
    EXPECT_FALSE(fs::is_symlink(profile_dir / "libraries"));
    EXPECT_EQ(read_file(profile_dir / "libraries" / "keep.txt"), "mine");
    EXPECT_TRUE(fs::exists(profile_dir / "logs" / "latest.log")) << "the game logs into its own directory";
    EXPECT_EQ(messages_with("INFO", "Created symlink for "),
              (std::vector<std::string>{"Created symlink for assets directory", "Created symlink for versions directory"}));
    EXPECT_EQ(messages_with("DEBUG", "Found "), std::vector<std::string>{"Found 1 mod files in profile mods directory"});
}

TEST_F(Launcher, WritesThePartnersIntoTheGamesServerList) {
    const Json partners = Json::array({Json{{"name", "Alpha"}, {"ip", "alpha.example"}, {"port", 25565}},
                                       Json{{"name", "Beta"}, {"ip", "beta.example"}, {"port", 25570}}});
    ASSERT_TRUE(launch(request("Vanilla", kVersion, partners)).ok);
    wait_for_end();

    auto list = read_server_list(read_file(game_dir() / "servers.dat"));
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    const auto alpha = partner_entry({"Alpha", "alpha.example", 25565});
    const auto beta = partner_entry({"Beta", "beta.example", 25570});
    EXPECT_EQ((*list)[0].name, alpha.name);
    EXPECT_EQ((*list)[0].ip, alpha.ip);
    EXPECT_EQ((*list)[1].name, beta.name);
    EXPECT_EQ((*list)[1].ip, "beta.example:25570");
}

TEST_F(Launcher, RefusesUnreadablePartnersBeforeAnyStep) {
    for (const Json& partners : {Json::object(), Json::array({Json::array({"Only", "two"})}),
                                 Json::array({Json{{"name", "No port"}, {"ip", "x"}}})}) {
        const auto reply = launch(request("Vanilla", kVersion, partners));
        EXPECT_FALSE(reply.ok) << partners;
        EXPECT_NE(reply.value.get<std::string>().find("partners"), std::string::npos) << reply.value;
    }
    Json without = request("Vanilla");
    without.erase("partners");
    EXPECT_FALSE(launch(without).ok);
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_TRUE(messages_with("INFO", "[LAUNCH TIMING]").empty());
}

TEST_F(Launcher, RefusesServerAddressesThatAreNotPlainHostsBeforeAnyStep) {
    struct Case {
        Json address;  // serverAddress, or null
        Json port;     // serverPort, or null
        Json partner_ip;
        std::uint64_t partner_port;
        std::string message;
    };
    const std::string expected = ": expected a host name, an IPv4 address or a bracketed IPv6 address";
    const Case cases[] = {
        {"--demo", nullptr, "ok.example", 25565, "Invalid server address \"--demo\"" + expected},
        {"play.example --demo", 25565, "ok.example", 25565, "Invalid server address \"play.example --demo\"" + expected},
        {std::string("a\0b", 3), nullptr, "ok.example", 25565, "Invalid server address \"a\\0b\"" + expected},
        {"::1", nullptr, "ok.example", 25565, "Invalid server address \"::1\"" + expected},
        {"play.example", 0, "ok.example", 25565, "Invalid server port 0 for play.example: expected 1 to 65535"},
        {nullptr, nullptr, "-Dfoo=bar", 25565, "Invalid server address \"-Dfoo=bar\"" + expected},
        {nullptr, nullptr, "alpha.example\n", 25565, "Invalid server address \"alpha.example\\n\"" + expected},
        {nullptr, nullptr, "alpha.example", 0, "Invalid server port 0 for alpha.example: expected 1 to 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Json args = request("Vanilla", kVersion,
                            Json::array({Json{{"name", "Alpha"}, {"ip", c.partner_ip}, {"port", c.partner_port}}}));
        args["serverAddress"] = c.address;
        args["serverPort"] = c.port;
        const auto reply = launch(args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, OJson(c.message));
    }
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_FALSE(fs::exists(game_dir() / "servers.dat"));
    EXPECT_TRUE(messages_with("INFO", "Launch requested").empty());
}

TEST_F(Launcher, ReportsAJavaThatCannotBeStarted) {
    const auto not_java = root() / "not-java";
    write_file(not_java, "plain text");
    ::chmod(not_java.c_str(), 0644);
    Json args = request("Vanilla");
    args["javaPath"] = not_java.string();

    const auto reply = launch(args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Failed to launch game: Permission denied (os error 13)");
    EXPECT_FALSE(is_game_running());
    EXPECT_EQ(LAST_CRASH_LOG_DIR.current(), game_dir() / "logs");
    EXPECT_EQ(messages_with("ERROR", "Failed to spawn game process: "),
              std::vector<std::string>{"Failed to spawn game process: Permission denied (os error 13)"});

    const auto posted = reports(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["action"], "spawnGameProcess");
    EXPECT_EQ(posted[0]["component"], "Launcher");
    EXPECT_EQ(posted[0]["errorCode"], "13");
    EXPECT_EQ(posted[0]["profileId"], "Vanilla");
    EXPECT_EQ(posted[0]["minecraftVersion"], kVersion);
    EXPECT_TRUE(posted[0]["modLoader"].is_null());
}

TEST_F(Launcher, AJavaOlderThanTheVersionNeedsStopsTheLaunchBeforeAnythingStarts) {
    // The version's description names the Java it needs; the chosen Java
    // says which one it is when asked for its version.
    Json description = newest_needing_java_25();
    const auto old_java = root() / "jdk-17" / "bin" / "java";
    testing::write_fake_java(old_java, testing::banner("17.0.15", "OpenJDK Runtime Environment"));
    // What "auto" remembered is not the profile's choice: refusing the
    // profile's own Java path leaves it alone.
    CACHED_JAVA_PATH.store("java");

    Json args = request("Newest", "26.1.2");
    args["javaPath"] = old_java.string();
    const auto reply = launch(args);
    EXPECT_FALSE(reply.ok);
    const std::string message = "Minecraft 26.1.2 needs Java 25 or newer, but this profile launches with Java 17.0.15 (" +
                                old_java.string() + "). Choose a newer Java for this profile in Profiles → Edit Profile → Java.";
    EXPECT_EQ(reply.value, message);
    EXPECT_EQ(messages_with("ERROR", "Minecraft 26.1.2"), std::vector<std::string>{message});
    EXPECT_FALSE(is_game_running());
    EXPECT_FALSE(fs::exists(record_)) << "no game was started";
    EXPECT_TRUE(messages_with("INFO", "Spawning game process").empty());
    EXPECT_EQ(CACHED_JAVA_PATH.get(), std::optional<std::string>("java"));
    CACHED_JAVA_PATH.clear();

    // The same version asking for exactly the machine's Java starts on it.
    const auto own = settings::get_java_info(ORVALIS_JAVA);
    ASSERT_TRUE(own);
    description["javaVersion"]["majorVersion"] = own->major_version;
    testing::install_fake_game_version(game_dir(), description);
    args["javaPath"] = ORVALIS_JAVA;
    const auto started = launch(args);
    ASSERT_TRUE(started.ok) << started.value.dump();
    wait_for_end();
    EXPECT_EQ(wait_for_record()["mainClass"], ORVALIS_FAKE_GAME_MAIN_CLASS);
}

// "auto" with Java 17 on the search path for a game that needs 25: every
// Play is refused and the refused Java is not remembered, so once the
// player follows the refusal's advice and installs the launcher's own
// runtime, the next Play takes it in the same launcher process.
TEST_F(Launcher, AnAutomaticJavaTheLaunchRefusedIsNotKeptAndANewerOneIsTakenWithoutARestart) {
    newest_needing_java_25();
    const auto bin = root() / "path-bin";
    testing::write_fake_java(bin / "java", testing::banner("17.0.15", "OpenJDK Runtime Environment"));
    ScopedEnv path("PATH", bin.string());
    testing::ScopedUnset java_home("JAVA_HOME");
    CACHED_JAVA_PATH.clear();

    Json args = request("Newest", "26.1.2");
    args["javaPath"] = "auto";
    const auto refusal = java_too_old({"java", 17, "17.0.15", true}, 25, "26.1.2");
    ASSERT_TRUE(refusal);
    for (int play = 1; play <= 2; ++play) {
        SCOPED_TRACE("Play " + std::to_string(play));
        const auto reply = launch(args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, *refusal);
        EXPECT_EQ(CACHED_JAVA_PATH.get(), std::nullopt) << "the refused Java is not kept for auto";
    }
    EXPECT_EQ(messages_with("INFO", "Auto-detected Java: java").size(), 2u) << "each Play looked again";
    EXPECT_FALSE(fs::exists(record_)) << "no game was started";

    // The launcher's own runtime, as its setup leaves it: a Java 27 that
    // runs this machine's JVM.
    const auto runtime = java::executable_in(java::kJava27, data_dir() / java::kJava27.directory);
    write_file(runtime, "#!/bin/sh\nif [ \"$1\" = -version ]; then\n/bin/cat >&2 <<'BANNER'\n" +
                            testing::banner("27-ea", "OpenJDK Runtime Environment Temurin") +
                            "\nBANNER\nexit 0\nfi\nexec '" + std::string(ORVALIS_JAVA) + "' \"$@\"\n");
    ::chmod(runtime.c_str(), 0755);

    const auto started = launch(args);
    ASSERT_TRUE(started.ok) << started.value.dump();
    wait_for_end();
    EXPECT_EQ(wait_for_record()["mainClass"], ORVALIS_FAKE_GAME_MAIN_CLASS);
    EXPECT_EQ(messages_with("INFO", "Auto-detected Java: "),
              (std::vector<std::string>{"Auto-detected Java: java", "Auto-detected Java: java",
                                        "Auto-detected Java: " + runtime.string()}));
    EXPECT_EQ(CACHED_JAVA_PATH.get(), runtime.string()) << "a Java the launch accepted is remembered";
    CACHED_JAVA_PATH.clear();
}

TEST(JavaTooOld, OnlyAKnownOlderJavaIsRefused) {
    struct Case {
        std::uint32_t java_major;
        std::uint32_t required;
        bool refused;
    };
    for (const auto& c : std::vector<Case>{{17, 25, true}, {8, 17, true}, {25, 25, false}, {27, 21, false},
                                           {0, 25, false}, {17, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.java_major) + " for " + std::to_string(c.required));
        EXPECT_EQ(java_too_old({"java", c.java_major, "x", true}, c.required, "1.0").has_value(), c.refused);
    }
}

// The refusal names what decides this profile's Java and only a way out
// that works: a launch takes the profile's Java, never the one chosen in
// Settings, so Settings is named only where the launcher's own runtime
// (which "auto" takes first once it is there) is new enough.
TEST(JavaTooOld, TheRefusalNamesWhatGovernsTheLaunch) {
    struct Case {
        std::string name;
        LaunchJava java;
        std::uint32_t required;
        std::string game;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a Java path of the profile", {"/opt/jdk-17/bin/java", 17, "17.0.15", false}, 25, "26.1.2",
         "Minecraft 26.1.2 needs Java 25 or newer, but this profile launches with Java 17.0.15 (/opt/jdk-17/bin/java). "
         "Choose a newer Java for this profile in Profiles → Edit Profile → Java."},
        {"auto", {"java", 17, "17.0.15", true}, 25, "26.1.2",
         "Minecraft 26.1.2 needs Java 25 or newer, but this profile launches with Java 17.0.15 (java), which the "
         "launcher chose automatically. Choose a newer Java for this profile in Profiles → Edit Profile → Java, or "
         "download the launcher's own Java in Settings → Java → Advanced Java Options."},
        {"auto for a game newer than the launcher's runtime", {"java", 17, "17.0.15", true}, 28, "30.1",
         "Minecraft 30.1 needs Java 28 or newer, but this profile launches with Java 17.0.15 (java), which the "
         "launcher chose automatically. Choose a newer Java for this profile in Profiles → Edit Profile → Java."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(java_too_old(c.java, c.required, c.game), c.message);
    }
}

TEST(BaseMinecraftVersion, IsThePlainGameUnderTheLaunchedVersion) {
    struct Case {
        std::string id;
        std::string chain_root;  // where the launched version's "inheritsFrom" chain ends
        std::optional<std::string> loader;
        std::string version;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"fabric-loader-0.16.10-1.21.1", "1.21.1", "fabric", "1.21.1", "1.21.1"},
        // A loader version holding "-": the id cannot be taken apart.
        {"fabric-loader-0.17.0-beta.1-1.21.1", "1.21.1", "fabric", "1.21.1", "1.21.1"},
        {"fabric-loader-0.16.10-1.21-pre1", "1.21-pre1", "fabric", "1.21", "1.21-pre1"},
        {"fabric-loader-0.16.10-3D Shareware v1.34", "3D Shareware v1.34", "fabric", "3D Shareware v1.34",
         "3D Shareware v1.34"},
        // A description that inherits from nothing: the profile's own version.
        {"fabric-loader-0.16.10", "fabric-loader-0.16.10", "fabric", "1.21.1", "1.21.1"},
        {"1.8.9-forge1.8.9-11.15.1.2318-1.8.9", "1.8.9", "forge", "1.8.9", "1.8.9"},
        {"neoforge-21.1.77", "neoforge-21.1.77", "neoforge", "1.21.1", "1.21.1"},
        {"1.21.1", "1.21.1", std::nullopt, "1.21.1", "1.21.1"},
        {"1.21.1", "1.21.1", "quilt", "1.20", "1.21.1"},
        {"quilt-loader-0.26.0-beta.2-1.20.1", "1.20.1", "quilt", "1.20.1", "1.20.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base_minecraft_version(c.id, c.chain_root, c.loader, c.version), c.expected) << c.id;
    }
}

TEST(ExtraJavaArgs, SplitAtAnyWhiteSpace) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"   \t\n ", {}},
        {" -Xss2m \t-XX:+UseG1GC ", {"-Xss2m", "-XX:+UseG1GC"}},
        {"-Da=\"b c\"", {"-Da=\"b", "c\""}},  // quotes mean nothing
        {"-Da\xC2\xA0-Db\xE3\x80\x80-Dc", {"-Da", "-Db", "-Dc"}},
        {"-Dname=caf\xC3\xA9", {"-Dname=caf\xC3\xA9"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_extra_java_args(c.text), c.expected) << c.text;
}

TEST(ShownToken, TellsOnlyTheLength) {
    EXPECT_EQ(shown_token(""), "(empty)");
    EXPECT_EQ(shown_token("abc"), "[REDACTED (3 chars)]");
    EXPECT_EQ(shown_token("0123456789abcdef0123456789abcdef"), "[REDACTED (32 chars)]");
}

}  // namespace
}  // namespace orvalis::commands::launcher
