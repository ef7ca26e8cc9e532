// The running game: starting its process, watching it until it ends,
// stopping it on the user's request, and handing the page the exit code and
// log tail of a game that ended badly.
//
// Four process-wide values describe the one game a launcher runs at a time.
// The page polls `is_game_running` while the game runs and asks
// `get_game_crash_info` once it sees the game stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "minecraft/launch.hpp"
#include "platform/process.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::launcher {

// Set by launch_game just before the spawn; cleared by launch_game when the
// spawn fails, by the game's monitor when the game ends, and by kill_game.
extern std::atomic<bool> GAME_RUNNING;
// Process id of the running game, 0 when none. Written by
// spawn_and_monitor_game after the spawn; cleared by the monitor and by
// kill_game.
extern std::atomic<std::uint32_t> GAME_PID;
// How the last game ended, until get_game_crash_info takes it: 0 for a clean
// exit or a game the user stopped with kill_game (nothing to show), the exit
// status, or -1 for a game ended by a signal or whose wait failed. Written
// only by the monitors.
extern std::atomic<std::int32_t> LAST_CRASH_EXIT_CODE;

// The "logs" directory of the last launched game. Replaced by
// spawn_and_monitor_game before every spawn attempt; taken by
// get_game_crash_info. The monitors never touch it.
class CrashLogDir {
public:
    void replace(std::filesystem::path dir) {
        std::lock_guard lock(mutex_);
        dir_ = std::move(dir);
    }
    std::optional<std::filesystem::path> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(dir_, std::nullopt);
    }
    std::optional<std::filesystem::path> current() const {
        std::lock_guard lock(mutex_);
        return dir_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> dir_;
};
extern CrashLogDir LAST_CRASH_LOG_DIR;

// The code the monitor records for a game that ended with `status`.
std::int32_t recorded_exit_code(const platform::process::WaitStatus& status);

// Starts the game described by `command`, its output passed on to the
// launcher's standard streams through a GameOutput that keeps the last
// lines, records its process id in GAME_PID and hands it to a monitor
// thread that waits for it, records how it ended (writing the game's last
// lines to the launcher log when it failed) and clears the running
// values. `crash_log_dir` (the game directory's "logs") is stored in
// LAST_CRASH_LOG_DIR first, so also when the start fails, and the
// "latest.log" already there noted as an earlier game's
// (logs::note_game_start). The failure is the
// operating system's error of the spawn. Called by launch_game after it has
// set GAME_RUNNING.
std::error_code spawn_and_monitor_game(minecraft::launch::ProcessDescription command,
                                       const std::filesystem::path& crash_log_dir);

// How many game ends the monitors have recorded since the launcher started,
// and a wait for that number to reach `count` (false when `timeout` passed
// first). Lets a caller wait until a monitor has finished its records.
std::uint64_t games_ended();
bool wait_for_games_ended(std::uint64_t count, std::chrono::milliseconds timeout);

// Sends a signal to one process; kill(2) by default.
using Signaller = std::function<std::error_code(std::int64_t pid, int signal)>;

// How long kill_game gives the game to end after the termination signal.
inline constexpr std::chrono::milliseconds kKillGrace{500};

// Stops the running game: SIGTERM, kKillGrace on `sleeper`, and SIGKILL
// when the game is still marked running; then clears GAME_RUNNING and
// GAME_PID. The game's monitor records the end as a clean one. Fails with "No game process is running" when GAME_PID is 0 and
// with "Failed to kill game process" when the termination signal cannot be
// delivered (the values are then left to the monitor).
Status kill_game(Sleeper& sleeper = real_sleeper(), const Signaller& signal = platform::process::send_signal);

// The answer of get_game_crash_info.
struct GameCrashInfo {
    std::int32_t exitCode = 0;
    std::optional<std::string> logTail;
    // Where the tail comes from: "latestLog" (the game's log file) or
    // "output" (what the game printed, when its log holds nothing of it);
    // none without a tail.
    std::optional<std::string> logSource;
};
OJson to_ojson(const GameCrashInfo& info);  // {"exitCode", "logTail", "logSource"}

// How many lines of "latest.log" a crash report carries.
inline constexpr std::size_t kCrashLogLines = 300;

// Takes the last game's recorded outcome (leaving 0 behind): none when it
// was 0, else the code with the last kCrashLogLines lines of the game's
// "latest.log" that game wrote (none when the file is unreadable or not
// UTF-8): an earlier game's lines in it are left out. A "latest.log" that is
// missing or holds none of that game's lines (the earlier game's, left as
// it was) is not its log: the last lines the game printed stand in for it.
std::optional<GameCrashInfo> get_game_crash_info();

bool is_game_running();

}  // namespace orvalis::commands::launcher
