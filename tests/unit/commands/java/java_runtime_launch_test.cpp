// Managed runtimes in use: a runtime installed from the fixture server
// starts the fake game, and the Java launch test runs real programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "commands/accounts/accounts.hpp"
#include "commands/launch/game_process.hpp"
#include "commands/java/java_choice.hpp"
#include "commands/java/java_detection.hpp"
#include "commands/java/java_launch_test.hpp"
#include "commands/java/java_runtime.hpp"
#include "commands/profiles/profiles.hpp"
#include "commands/profiles/settings.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "fake_game_version.hpp"
#include "fixture_server.hpp"
#include "java_runtime_world.hpp"
#include "launcher_home.hpp"
#include "process_end.hpp"
#include "recording_app_handle.hpp"
#include "lib/endpoints.hpp"
#include "platform/java_locations.hpp"
#include "temp_dir.hpp"

namespace orvalis::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

constexpr auto kDeadline = 60s;
constexpr const char* kVersion = "fake-1.0";

class ManagedRuntimeInUse : public testing::LauncherHome {
protected:
    ManagedRuntimeInUse() {
        world_.serve(server_);
        world_.apply_endpoints(server_.base_url());
        endpoints::set(web_service::kBaseUrlSetting, server_.base_url());
    }
    ~ManagedRuntimeInUse() override {
        if (launcher::GAME_PID.load() != 0) (void)launcher::kill_game();
        launcher::wait_for_games_ended(expected_ends_, kDeadline);
        launcher::LAST_CRASH_EXIT_CODE = 0;
        launcher::LAST_CRASH_LOG_DIR.take();
        endpoints::reset();
    }

    testing::JavaRuntimeWorld world_;
    testing::FixtureServer server_;
    std::shared_ptr<testing::RecordingAppHandle> app_ = std::make_shared<testing::RecordingAppHandle>();
    std::uint64_t expected_ends_ = launcher::games_ended();
};

TEST_F(ManagedRuntimeInUse, AnInstalledRuntimeStartsTheGame) {
    const auto installed = testing::call_and_wait("setup_bundled_java", Json::object(), app_);
    ASSERT_TRUE(installed.ok) << installed.value.dump();
    const std::string java = installed.value;
    EXPECT_EQ(launcher::get_java_path().value_or(""), java) << "the automatic choice prefers the managed runtime";

    testing::install_fake_game_version(
        game_dir(), testing::fake_game_version(kVersion, {"--username", "${auth_player_name}", "--version", "${version_name}"}));
    auto player = accounts::add_account(accounts::AccountType::Offline, std::string("Steve"));
    ASSERT_TRUE(player) << player.error();
    ASSERT_TRUE(accounts::set_active_account(player->id));
    profiles::NewProfile request;
    request.name = "Vanilla";
    request.version = kVersion;
    ASSERT_TRUE(profiles::create_profile(request));

    const auto record = root() / "record.json";
    ScopedEnv record_env("FAKEGAME_RECORD", record.string());
    const auto launched = testing::call_and_wait("launch_game",
                                                 {{"profileId", "Vanilla"},
                                                  {"version", kVersion},
                                                  {"javaPath", java},
                                                  {"memory", 512},
                                                  {"modLoader", nullptr},
                                                  {"partners", Json::array()}},
                                                 app_);
    ASSERT_TRUE(launched.ok) << launched.value.dump();
    expected_ends_ += 1;
    ASSERT_TRUE(launcher::wait_for_games_ended(expected_ends_, kDeadline));
    const Json seen = Json::parse(read_file(record));
    EXPECT_EQ(seen["environment"][std::string(testing::kRuntimeVariable)], "jdk-27+9-jre")
        << "the game ran on the managed runtime";
    EXPECT_EQ(seen["mainClass"], ORVALIS_FAKE_GAME_MAIN_CLASS);
    EXPECT_EQ(launcher::LAST_CRASH_EXIT_CODE.load(), 0);

    // The launch test picks the same runtime and sees it start.
    const auto tested = testing::call_and_wait("test_java_launch", Json::object(), app_);
    ASSERT_TRUE(tested.ok) << tested.value.dump();
    EXPECT_EQ(tested.value["javaPath"], java);
    EXPECT_TRUE(tested.value["success"].get<bool>()) << tested.value.dump();
}

// The Java launch test with programs standing in for Java.
class JavaLaunchTest : public testing::LauncherHome {
protected:
    // An executable script `name` with `body`.
    std::string script(const std::string& name, const std::string& body) {
        const auto path = root() / name;
        write_file(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    Result<launcher::JavaTestResult> test(const std::string& java) {
        return launcher::run_java_test([java]() -> Result<std::string> { return java; });
    }
    std::size_t logged_line(std::string_view level, std::string_view message) {
        return logged(level, "orvalis_lib::commands::launcher", message);
    }
};

TEST_F(JavaLaunchTest, ARealJavaStartsWithoutTheShellsJavaOptions) {
    ScopedEnv tool("JAVA_TOOL_OPTIONS", "-Dleaked=1");
    ScopedEnv options("_JAVA_OPTIONS", "-Dleaked=2");
    ScopedEnv jdk("JDK_JAVA_OPTIONS", "-Dleaked=3");
    auto result = test(ORVALIS_JAVA);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->javaPath, ORVALIS_JAVA);
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_TRUE(result->stdout_text.empty());
    EXPECT_NE(result->stderr_text.find("version"), std::string::npos) << result->stderr_text;
    EXPECT_EQ(result->stderr_text.find("Picked up"), std::string::npos) << result->stderr_text;
    EXPECT_FALSE(result->spawnError);
    EXPECT_TRUE(result->usedCreateNoWindow);

    const auto first = result->stderr_text.substr(0, result->stderr_text.find('\n'));
    EXPECT_EQ(logged_line("INFO", "[JavaTest] Exited Some(0) — stderr: " + first), 1u);
    EXPECT_EQ(logged_line("INFO", std::string("[JavaTest] Spawning: ") + ORVALIS_JAVA +
                                      " -version (CREATE_NO_WINDOW=true)"),
              1u);
    EXPECT_EQ(logged_line("INFO", std::string("[JavaTest] Resolved java path: ") + ORVALIS_JAVA), 1u);

    const auto json = launcher::to_json(*result);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"javaPath", "success", "exitCode", "stdout", "stderr", "spawnError",
                                              "usedCreateNoWindow"}));
}

TEST_F(JavaLaunchTest, ReportsHowAJavaThatFailsEnded) {
    auto settings = settings::load_settings();
    settings.disableCreateNoWindow = true;
    ASSERT_TRUE(settings::save_settings_data(settings));

    struct Case {
        std::string what;
        std::string body;
        std::optional<int> exit_code;
        std::string stdout_text;
        std::string stderr_text;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"exit 1", "echo 'java version \"x\"' >&2\nexit 1\n", 1, "", "java version \"x\"\n",
         "[JavaTest] Exited Some(1) — stderr: java version \"x\""},
        {"killed", "kill -9 $$\n", std::nullopt, "", "", "[JavaTest] Exited None — stderr: (empty)"},
        {"bad bytes", "printf 'a\\377b' ; printf 'line\\r\\nmore' >&2\n", 0, "a\xEF\xBF\xBD" "b", "line\r\nmore",
         "[JavaTest] Exited Some(0) — stderr: line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto java = script("java-" + std::to_string(&c - cases.data()), c.body);
        auto result = test(java);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->success, c.exit_code == 0);
        EXPECT_EQ(result->exitCode, c.exit_code);
        EXPECT_EQ(result->stdout_text, c.stdout_text);
        EXPECT_EQ(result->stderr_text, c.stderr_text);
        EXPECT_FALSE(result->usedCreateNoWindow);
        EXPECT_EQ(logged_line("INFO", c.logged), 1u);
        EXPECT_EQ(logged_line("INFO", "[JavaTest] Spawning: " + java + " -version (CREATE_NO_WINDOW=false)"), 1u);
    }
}

TEST_F(JavaLaunchTest, AJavaThatCannotStartIsANormalResult) {
    const auto missing = (root() / "no-such-java").string();
    auto result = test(missing);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->success);
    EXPECT_FALSE(result->exitCode);
    EXPECT_TRUE(result->stdout_text.empty());
    EXPECT_TRUE(result->stderr_text.empty());
    EXPECT_EQ(result->spawnError, "No such file or directory (os error 2) (os error Some(2))");
    EXPECT_EQ(logged_line("ERROR", "[JavaTest] Failed to spawn: No such file or directory (os error 2)"), 1u);

    // A file the user picked is tested as it is: a picture does not start.
    const auto picture = root() / "skin.png";
    write_file(picture, "\x89PNG\r\n");
    const auto app = std::make_shared<testing::RecordingAppHandle>();
    const auto picked = testing::call_and_wait("test_java_launch", {{"javaPath", picture.string()}}, app);
    ASSERT_TRUE(picked.ok) << picked.value.dump();
    EXPECT_EQ(picked.value["javaPath"], picture.string());
    EXPECT_FALSE(picked.value["success"].get<bool>());
    EXPECT_FALSE(picked.value["spawnError"].is_null());
    const auto relative = testing::call_and_wait("test_java_launch", {{"javaPath", "skin.png"}}, app);
    ASSERT_FALSE(relative.ok);
    EXPECT_EQ(relative.value, "Not a Java executable: skin.png");

    // No Java at all: the detection's message, nothing started.
    auto none = launcher::run_java_test([]() -> Result<std::string> { return fail(std::string(launcher::kJavaNotFound)); });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), launcher::kJavaNotFound);
}

// A Java may write a great deal besides its banner (the player's
// JAVA_TOOL_OPTIONS=-Xlog:all makes it log tens of kilobytes): what it
// writes is read to its end and only the first part kept; only a program
// that never ends is stopped.
TEST_F(JavaLaunchTest, AProgramThatWritesMuchRunsToItsEndAndOnlyOneThatNeverEndsIsStopped) {
    const auto app = std::make_shared<testing::RecordingAppHandle>();
    struct Case {
        std::string what;
        std::string body;
        std::string stderr_start;  // what the kept standard error starts with
        std::size_t stdout_kept;
        std::size_t stderr_kept;
    };
    const std::vector<Case> floods = {
        {"floods, then ends like a Java", "head -c 8000000 /dev/zero\necho 'java version \"17\"' >&2\n",
         "java version \"17\"\n", java::kProbeKeptOutput, 18},
        {"floods its error output", "head -c 8000000 /dev/zero >&2\n", std::string(16, '\0'), 0,
         java::kProbeKeptOutput},
        {"logs at length after its banner",
         "echo 'java version \"21\"' >&2\nyes '[info][gc] log line' | head -c 3000000\n", "java version \"21\"\n",
         java::kProbeKeptOutput, 18},
    };
    for (const auto& c : floods) {
        SCOPED_TRACE(c.what);
        const auto java = script("flood-" + std::to_string(&c - floods.data()), c.body);
        const auto answer = testing::call_and_wait("test_java_launch", {{"javaPath", java}}, app, kDeadline);
        ASSERT_TRUE(answer.ok) << answer.value.dump().substr(0, 200);
        EXPECT_TRUE(answer.value["success"].get<bool>());
        EXPECT_EQ(answer.value["exitCode"], 0);
        const auto out = answer.value["stdout"].get<std::string>();
        const auto err = answer.value["stderr"].get<std::string>();
        EXPECT_EQ(out.size(), c.stdout_kept);
        EXPECT_EQ(err.size(), c.stderr_kept);
        EXPECT_EQ(err.substr(0, c.stderr_start.size()), c.stderr_start);
    }

    const auto hangs = script("hangs", "printf 'java version' >&2\nexec /bin/sleep 600\n");
    auto result = launcher::run_java_test([&]() -> Result<std::string> { return hangs; }, 300ms);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not a Java executable: " + hangs);
    const auto floods_forever = script("floods-forever", "exec /usr/bin/yes\n");
    result = launcher::run_java_test([&]() -> Result<std::string> { return floods_forever; }, 300ms);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not a Java executable: " + floods_forever);

    // The detection runs the same probe: a banner followed by much more is found.
    const auto chatty = settings::get_java_info(script("flood-banner", "yes 'java version \"17\"' | head -c 200000 >&2\n"));
    ASSERT_TRUE(chatty);
    EXPECT_EQ(chatty->major_version, 17u);
}

// The machine's own Java, logging everything as -Xlog:all makes it, is
// found by the detection and by the automatic choice, whose probes run in
// the player's environment.
TEST_F(JavaLaunchTest, AJavaThatLogsEverythingIsStillFound) {
    const auto bin = root() / "bin";
    fs::create_directories(bin);
    write_file(bin / "java", std::string("#!/bin/sh\nexec '") + ORVALIS_JAVA + "' -Xlog:all \"$@\"\n");
    fs::permissions(bin / "java", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.string());
    const auto info = settings::get_java_info((bin / "java").string());
    ASSERT_TRUE(info);
    EXPECT_GE(info->major_version, 8u);
    const auto listed = settings::detect_java_installations(platform::java_locations(platform::linux_row()));
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const auto& java) { return java.path == "java"; }));

    // Through the option variable, which also puts its notice before the
    // banner: the detection and the automatic choice both take "java".
    ScopedEnv tool("JAVA_TOOL_OPTIONS", "-Xlog:all");
    write_file(bin / "java", std::string("#!/bin/sh\nexec '") + ORVALIS_JAVA + "' \"$@\"\n");
    const auto through_variable = settings::get_java_info((bin / "java").string());
    ASSERT_TRUE(through_variable);
    EXPECT_EQ(through_variable->version, info->version);
    const auto listed_again = settings::detect_java_installations(platform::java_locations(platform::linux_row()));
    EXPECT_TRUE(
        std::any_of(listed_again.begin(), listed_again.end(), [](const auto& java) { return java.path == "java"; }));
    const auto chosen = launcher::get_java_path(platform::java_locations(platform::linux_row()));
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, "java");
}

// A picked file whose own child keeps its output open (a wrapper script
// that leaves a process behind) answers as soon as the file itself ends,
// and nothing it started is left running.
TEST_F(JavaLaunchTest, WhatAProbeStartedEndsWithIt) {
    struct Case {
        std::string what;
        std::string body;
        bool answers;
        std::size_t children;
    };
    const std::vector<Case> cases = {
        {"a child holding the output", "/bin/sleep 600 &\necho $! > \"$0.child\"\necho 'java version \"17\"' >&2\n", true,
         1},
        {"ten children, output elsewhere",
         "for i in 1 2 3 4 5 6 7 8 9 10; do /bin/sleep 600 >/dev/null 2>&1 & echo $! >> \"$0.child\"; done\n"
         "echo 'java version \"17\"' >&2\n",
         true, 10},
        {"never ends, nor does its child", "/bin/sleep 600 &\necho $! > \"$0.child\"\nexec /bin/sleep 600\n", false,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto java = script("wrapper-" + std::to_string(&c - cases.data()), c.body);
        auto result = launcher::run_java_test([&]() -> Result<std::string> { return java; }, c.answers ? 20s : 1s);
        if (c.answers) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_TRUE(result->success);
            EXPECT_EQ(result->stderr_text, "java version \"17\"\n");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Not a Java executable: " + java);
        }
        const auto children = testing::process_ids_in(java + ".child");
        EXPECT_EQ(children.size(), c.children);
        for (const pid_t child : children) {
            EXPECT_TRUE(testing::process_ends_within(child, kDeadline)) << "left running: " << child;
        }
    }
}

}  // namespace
}  // namespace orvalis::commands
