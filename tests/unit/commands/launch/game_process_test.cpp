// The running game's values, its monitor, kill_game and the crash
// information, with small shell scripts standing in for the game.
#include "commands/launch/game_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/launch/logs.hpp"
#include "hostile_files.hpp"
#include "launcher_home.hpp"
#include "temp_dir.hpp"

namespace orvalis::commands::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::launcher";
constexpr auto kDeadline = 30s;

// Records the signals kill_game sends and delivers them.
struct RecordingSignaller {
    std::vector<int> sent;
    std::error_code operator()(std::int64_t pid, int signal) {
        sent.push_back(signal);
        return platform::process::send_signal(pid, signal);
    }
};

// Stands in for the 500 ms wait: records the wait asked for and runs `during`.
class ScriptedSleeper : public Sleeper {
public:
    explicit ScriptedSleeper(std::function<void()> during = {}) : during_(std::move(during)) {}
    void sleep_for(std::chrono::milliseconds duration) override {
        asked.push_back(duration);
        if (during_) during_();
    }
    std::vector<std::chrono::milliseconds> asked;

private:
    std::function<void()> during_;
};

class GameProcess : public testing::LauncherHome {
protected:
    GameProcess() { reset_values(); }
    ~GameProcess() override {
        // A game still running would outlive the test: stop the ones that
        // are still our unreaped children.
        if (!wait_for_games_ended(spawned_, 0ms)) {
            for (auto pid : pids_) {
                siginfo_t info{};
                if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
                    platform::process::send_signal(pid, SIGKILL);
                }
            }
        }
        wait_for_games_ended(spawned_, kDeadline);
        reset_values();
    }

    static void reset_values() {
        GAME_RUNNING = false;
        GAME_PID = 0;
        LAST_CRASH_EXIT_CODE = 0;
        LAST_CRASH_LOG_DIR.take();
    }

    // Starts `script` as the game the way launch_game does.
    std::uint32_t start(const std::string& script, const fs::path& log_dir) {
        minecraft::launch::ProcessDescription game;
        game.program = "/bin/sh";
        game.args = {"-c", script};
        game.working_dir = root();
        GAME_RUNNING = true;
        const auto error = spawn_and_monitor_game(game, log_dir);
        EXPECT_FALSE(error) << error.message();
        if (error) return 0;
        ++spawned_;
        // A game that ended at once has already cleared its id.
        const auto pid = GAME_PID.load();
        if (pid) pids_.push_back(pid);
        return pid;
    }
    // Waits until every game started so far has been seen to end.
    void wait_for_end() { ASSERT_TRUE(wait_for_games_ended(spawned_, kDeadline)) << "the game did not end"; }

    fs::path log_dir() const { return root() / "game" / "logs"; }

    std::uint64_t spawned_ = games_ended();  // the count of ends once every game started here has ended
    std::vector<std::uint32_t> pids_;
};

TEST(RecordedExitCode, FollowsTheWayTheGameEnded) {
    struct Case {
        int raw;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {0, 0},               // exit 0
        {1 << 8, 1},          // exit 1
        {143 << 8, 143},      // exit 143, a JVM ending on SIGTERM
        {255 << 8, 255},      // exit 255
        {SIGKILL, -1},        // killed
        {SIGSEGV | 0x80, -1}, // crashed with a core dump
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recorded_exit_code(platform::process::WaitStatus{c.raw}), c.expected) << c.raw;
    }
}

TEST_F(GameProcess, TheMonitorRecordsEachEndAndClearsTheRunningValues) {
    struct Case {
        std::string script;
        std::int32_t code;
        std::string status_text;
    };
    const std::vector<Case> cases = {
        {"exit 0", 0, "exit status: 0"},
        {"exit 1", 1, "exit status: 1"},
        {"kill -9 $$", -1, "signal: 9 (SIGKILL)"},
    };
    std::size_t spawned_lines = 0;
    for (const auto& c : cases) {
        LAST_CRASH_EXIT_CODE = 77;
        start(c.script, log_dir());
        wait_for_end();
        const auto all = lines();
        const auto now_spawned = static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const std::string& l) {
            return l.find("[INFO][orvalis_lib::commands::launcher] Game process spawned successfully with PID: ") !=
                   std::string::npos;
        }));
        EXPECT_EQ(now_spawned, ++spawned_lines) << c.script;
        EXPECT_EQ(LAST_CRASH_EXIT_CODE.load(), c.code) << c.script;
        EXPECT_FALSE(GAME_RUNNING.load()) << c.script;
        EXPECT_EQ(GAME_PID.load(), 0u) << c.script;
        EXPECT_EQ(logged("INFO", kTarget, "Game exited with status: " + c.status_text), 1u) << c.script;
        EXPECT_EQ(logged("WARN", kTarget, "Game exited with non-zero status: " + std::to_string(c.code)),
                  c.code == 0 ? 0u : 1u)
            << c.script;
    }
}

TEST_F(GameProcess, CrashInfoAnswersOnceWithTheLogTail) {
    std::string log;
    for (int i = 1; i <= 301; ++i) log += "[main/INFO]: line " + std::to_string(i) + "\r\n";
    // The game writes its log once it has started.
    write_file(root() / "prepared.log", log);
    fs::create_directories(log_dir());
    start("cp '" + (root() / "prepared.log").string() + "' '" + (log_dir() / "latest.log").string() + "'; exit 3",
          log_dir());
    wait_for_end();

    std::string expected;
    for (int i = 2; i <= 301; ++i) expected += (i > 2 ? "\n" : "") + std::string("[main/INFO]: line ") + std::to_string(i);
    auto answer = call("get_game_crash_info");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, OJson({{"exitCode", 3}, {"logTail", expected}, {"logSource", "latestLog"}}));
    EXPECT_EQ(logged("INFO", kTarget, "Surfacing game crash: exit_code=3, log_available=true"), 1u);

    answer = call("get_game_crash_info");
    ASSERT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_FALSE(LAST_CRASH_LOG_DIR.current()) << "the directory is taken with the code";
}

TEST_F(GameProcess, CrashInfoWithoutAReadableLogStillNamesTheCode) {
    struct Case {
        std::string log;  // empty: no file
        std::string printed;  // what the game prints on its error stream
        std::string expected_line;
        OJson tail;
        OJson source;  // where the dialog says the lines come from
    };
    const std::vector<Case> cases = {
        {"", "", "[WARN][orvalis_lib::commands::launcher] latest.log not found at ", nullptr, nullptr},
        {"", "Error: Could not find or load main class\nCaused by: missing",
         "[WARN][orvalis_lib::commands::launcher] latest.log not found at ",
         "Error: Could not find or load main class\nCaused by: missing", "output"},
        {"good\nbad \xC3\x28\n", "printed", "[ERROR][orvalis_lib::commands::launcher] Failed to read latest.log: ",
         nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected_line);
        fs::remove_all(log_dir());
        fs::create_directories(log_dir());
        write_file(root() / "printed.txt", c.printed);
        std::string script = "cat '" + (root() / "printed.txt").string() + "' >&2; ";
        if (!c.log.empty()) {
            write_file(root() / "prepared.log", c.log);
            script += "cp '" + (root() / "prepared.log").string() + "' '" + (log_dir() / "latest.log").string() + "'; ";
        }
        start(script + "exit 1", log_dir());
        wait_for_end();
        const auto info = get_game_crash_info();
        ASSERT_TRUE(info);
        EXPECT_EQ(to_ojson(*info), OJson({{"exitCode", 1}, {"logTail", c.tail}, {"logSource", c.source}}));
        const auto all = lines();
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string& line) {
            return line.find(c.expected_line) != std::string::npos;
        })) << c.expected_line;
    }
}

// Two games in a row: the second finds the first one's "latest.log", written
// moments ago. The crash dialog shows only what the crashed game wrote.
TEST_F(GameProcess, CrashInfoShowsOnlyTheCrashedGamesLines) {
    struct Case {
        std::string name;
        std::string game_does;  // shell, in the log directory
        std::string tail;
        std::string source;
    };
    const std::vector<Case> cases = {
        {"fails before it writes", "echo 'Error: the game printed this' >&2", "Error: the game printed this", "output"},
        {"adds to the earlier log", "printf 'own 1\\nown 2\\n' >> latest.log", "own 1\nown 2", "latestLog"},
        {"moves it aside and writes its own",
         "mv latest.log 2024-01-01-1.log && printf 'own 1\\n' > latest.log", "own 1", "latestLog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(log_dir());
        write_file(log_dir() / "latest.log", "earlier 1\nearlier 2\n");
        start("cd '" + log_dir().string() + "' && " + c.game_does + "; exit 1", log_dir());
        wait_for_end();
        const auto info = get_game_crash_info();
        ASSERT_TRUE(info);
        EXPECT_EQ(to_ojson(*info), OJson({{"exitCode", 1}, {"logTail", c.tail}, {"logSource", c.source}}));
    }
}

// Whatever stands at "latest.log" when the game has crashed: the answer
// comes at once and holds nothing of a file outside the game folder.
TEST_F(GameProcess, CrashInfoReadsNoHostileLatestLog) {
    for (const auto& hostile : testing::hostile_files()) {
        SCOPED_TRACE(hostile.name);
        fs::remove_all(log_dir());
        fs::create_directories(log_dir());
        write_file(root() / "private.txt", "a line of another file\n");
        start("exit 1", log_dir());
        wait_for_end();
        // The game "wrote" its log once it had started.
        if (!hostile.make(log_dir() / "latest.log", root() / "private.txt")) {
            (void)get_game_crash_info();
            continue;
        }
        std::optional<GameCrashInfo> info;
        ASSERT_TRUE(testing::reads_without_waiting(log_dir() / "latest.log", [&] { info = get_game_crash_info(); }));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->exitCode, 1);
        if (hostile.refused_by_size_only) {
            ASSERT_TRUE(info->logTail);
            EXPECT_LE(info->logTail->size(), logs::kMaxLogReadBytes);
        } else {
            EXPECT_FALSE(info->logTail) << *info->logTail;
        }
        fs::remove(log_dir() / "latest.log");
    }
}

TEST_F(GameProcess, ACleanExitErasesAnUncollectedCrash) {
    start("exit 2", log_dir());
    wait_for_end();
    EXPECT_EQ(LAST_CRASH_EXIT_CODE.load(), 2);
    start("exit 0", log_dir());
    wait_for_end();
    EXPECT_FALSE(get_game_crash_info());
}

TEST_F(GameProcess, AFailedSpawnKeepsTheLogDirectoryAndRecordsNoGame) {
    minecraft::launch::ProcessDescription game;
    game.program = (root() / "no-java" / "bin" / "java").string();
    const auto error = spawn_and_monitor_game(game, log_dir());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(LAST_CRASH_LOG_DIR.current(), log_dir());
    EXPECT_EQ(GAME_PID.load(), 0u);
}

TEST_F(GameProcess, KillGameRefusesWithoutAGameOrWhenTheSignalFails) {
    auto answer = call("kill_game");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "No game process is running");

    // The game is gone already: nothing changes, no wait.
    GAME_RUNNING = true;
    GAME_PID = 4194000;
    ScriptedSleeper sleeper;
    std::vector<std::pair<std::int64_t, int>> sent;
    const auto st = kill_game(sleeper, [&](std::int64_t pid, int signal) {
        sent.emplace_back(pid, signal);
        return std::make_error_code(std::errc::no_such_process);
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "Failed to kill game process");
    EXPECT_EQ(sent, (std::vector<std::pair<std::int64_t, int>>{{4194000, SIGTERM}}));
    EXPECT_TRUE(sleeper.asked.empty());
    EXPECT_TRUE(GAME_RUNNING.load());
    EXPECT_EQ(GAME_PID.load(), 4194000u);
    GAME_RUNNING = false;
    GAME_PID = 0;
}

TEST_F(GameProcess, KillGameStopsAGameThatEndsOnTheTerminationSignal) {
    const auto pid = start("exec sleep 60", log_dir());
    RecordingSignaller signaller;
    // The game ends within the grace period: the monitor clears the flag.
    ScriptedSleeper sleeper([&] { wait_for_games_ended(spawned_, kDeadline); });
    ASSERT_TRUE(kill_game(sleeper, std::ref(signaller)));

    EXPECT_EQ(sleeper.asked, std::vector<std::chrono::milliseconds>{500ms});
    EXPECT_EQ(signaller.sent, std::vector<int>{SIGTERM});
    EXPECT_FALSE(is_game_running());
    EXPECT_EQ(GAME_PID.load(), 0u);
    EXPECT_EQ(logged("INFO", kTarget, "Attempting to kill game process with PID: " + std::to_string(pid)), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Successfully sent SIGTERM to game process"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Sent SIGKILL to game process"), 0u);
    // Stopped on request: no crash to report, now or after a later game.
    EXPECT_FALSE(get_game_crash_info());
    EXPECT_EQ(logged("INFO", kTarget, "Game was stopped by the user; not reporting a crash"), 1u);
}

TEST_F(GameProcess, KillGameForcesAGameThatIgnoresTheTerminationSignal) {
    const auto ready = root() / "ready";
    start("trap '' TERM; : > '" + ready.string() + "'; exec sleep 60", log_dir());
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(fs::exists(ready));

    RecordingSignaller signaller;
    ScriptedSleeper sleeper;
    ASSERT_TRUE(kill_game(sleeper, std::ref(signaller)));
    EXPECT_EQ(signaller.sent, (std::vector<int>{SIGTERM, SIGKILL}));
    EXPECT_EQ(logged("INFO", kTarget, "Sent SIGKILL to game process"), 1u);
    // Cleared at once, before the monitor has seen the end.
    EXPECT_FALSE(is_game_running());
    EXPECT_EQ(GAME_PID.load(), 0u);

    wait_for_end();
    EXPECT_FALSE(is_game_running());
    EXPECT_FALSE(get_game_crash_info());
}

TEST_F(GameProcess, AStopClearsAnEarlierUncollectedCrashAndOnlyCoversTheStoppedGame) {
    // A crash the page never collected, then a game the user stopped.
    LAST_CRASH_EXIT_CODE = 9;
    start("exec sleep 60", log_dir());
    ScriptedSleeper sleeper([&] { wait_for_games_ended(spawned_, kDeadline); });
    ASSERT_TRUE(kill_game(sleeper));
    wait_for_end();
    EXPECT_FALSE(get_game_crash_info());

    // The next game that crashes by itself is reported again.
    start("exit 4", log_dir());
    wait_for_end();
    const auto info = get_game_crash_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->exitCode, 4);
}

TEST_F(GameProcess, AFailedStopLeavesTheGamesEndReported) {
    const auto pid = start("exec sleep 60", log_dir());
    ScriptedSleeper sleeper;
    ASSERT_FALSE(kill_game(sleeper, [](std::int64_t, int) { return std::make_error_code(std::errc::operation_not_permitted); }));
    ASSERT_FALSE(platform::process::send_signal(pid, SIGKILL));
    wait_for_end();
    const auto info = get_game_crash_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->exitCode, -1);
}

TEST_F(GameProcess, AnOldGamesMonitorLeavesANewerGameAlone) {
    const auto old_pid = start("exec sleep 60", log_dir());
    // The old game was given up and a new launch is spawning.
    GAME_PID = 4194001;
    GAME_RUNNING = true;
    ASSERT_FALSE(platform::process::send_signal(old_pid, SIGKILL));
    wait_for_end();
    EXPECT_EQ(LAST_CRASH_EXIT_CODE.load(), -1);
    EXPECT_TRUE(GAME_RUNNING.load());
    EXPECT_EQ(GAME_PID.load(), 4194001u);
    GAME_PID = 0;
}

TEST_F(GameProcess, IsGameRunningAnswersTheFlag) {
    for (bool running : {true, false}) {
        GAME_RUNNING = running;
        auto answer = call("is_game_running");
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.value, running);
    }
}

}  // namespace
}  // namespace orvalis::commands::launcher
