#include "commands/launch/game_process.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <system_error>
#include <thread>

#include "commands/launch/game_output.hpp"
#include "commands/launch/logs.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::launcher {
namespace {

constexpr std::string_view kTarget = "orvalis_lib::commands::launcher";

// Counts the ends the monitors have recorded, so a caller can wait for one.
struct EndCounter {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;

    void bump() {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        changed.notify_all();
    }
};
EndCounter& ends() {
    static EndCounter counter;
    return counter;
}

// The game the user asked kill_game to stop, 0 when none. Its end is what
// the user wanted, not a crash: the page polls while the stop is under way
// and would otherwise show the crash dialog for it, or find the stale code
// after a later game.
std::atomic<std::uint32_t> STOP_REQUESTED_PID{0};

// How long a monitor waits, once the game has ended, for the last of its
// output still in the pipes (a process the game started may hold them open
// much longer).
constexpr std::chrono::seconds kOutputDrainLimit{2};

// Game arguments whose values are the player's credentials.
constexpr std::string_view kSecretOptions[] = {"--accessToken", "--xuid", "--clientId"};

std::vector<std::string> secrets_in(const std::vector<std::string>& args) {
    std::vector<std::string> secrets;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        for (auto option : kSecretOptions) {
            if (args[i] == option && !args[i + 1].empty()) secrets.push_back(args[i + 1]);
        }
    }
    return secrets;
}

// The output of the game launched last, what the crash information shows
// when that game wrote no log of its own. Replaced by spawn_and_monitor_game
// at every spawn attempt, taken by get_game_crash_info.
struct GameRun {
    std::shared_ptr<GameOutput> output;
};
class LastGameRun {
public:
    void replace(GameRun run) {
        std::lock_guard lock(mutex_);
        run_ = std::move(run);
    }
    GameRun take() {
        std::lock_guard lock(mutex_);
        return std::exchange(run_, GameRun{});
    }

private:
    std::mutex mutex_;
    GameRun run_;
};
LastGameRun LAST_GAME_RUN;

// Puts the last lines a failed game printed into the launcher's log.
void log_output_of_failed_game(const GameOutput& output) {
    const auto lines = output.last_lines();
    if (lines.empty()) {
        logging::warn(kTarget, "The game printed nothing before it ended");
        return;
    }
    logging::warn(kTarget, "Last {} lines the game printed:", lines.size());
    for (const auto& line : lines) logging::warn(kTarget, "[game] {}", line);
}

// The monitor of one game: waits for it, records how it ended, then clears
// the running-game values when they still describe this game. A game killed
// and followed by a new launch before this wait returned is not ours to
// clear any more.
void monitor(platform::process::Child child, std::shared_ptr<GameOutput> output) {
    const auto pid = static_cast<std::uint32_t>(child.pid());
    std::error_code error;
    const auto status = child.wait(error);
    (void)output->wait_ended(kOutputDrainLimit);
    if (!status) {
        logging::error(kTarget, "Failed to wait for game process: {}", profile_dirs::os_error_text(error));
        LAST_CRASH_EXIT_CODE.exchange(-1);
    } else {
        logging::info(kTarget, "Game exited with status: {}", status->text());
        std::uint32_t stopping = pid;
        if (STOP_REQUESTED_PID.compare_exchange_strong(stopping, 0)) {
            logging::info(kTarget, "Game was stopped by the user; not reporting a crash");
            LAST_CRASH_EXIT_CODE.exchange(0);
        } else {
            const std::int32_t code = recorded_exit_code(*status);
            if (code != 0) {
                logging::warn(kTarget, "Game exited with non-zero status: {}", code);
                log_output_of_failed_game(*output);
            }
            LAST_CRASH_EXIT_CODE.exchange(code);
        }
    }
    if (GAME_PID.load() == pid) {
        GAME_RUNNING.exchange(false);
        std::uint32_t expected = pid;
        GAME_PID.compare_exchange_strong(expected, 0);
    }
    ends().bump();
}

std::optional<std::string> joined(const std::vector<std::string>& lines) {
    if (lines.empty()) return std::nullopt;
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// The tail of what this game wrote into its "latest.log", or, when the file
// holds none of it (missing, or an earlier game's log: this one failed
// before writing its own), the last lines this game printed. A "latest.log"
// that is a link or no regular file is not read.
struct CrashLogTail {
    std::string text;
    std::string_view source;  // "latestLog" or "output"
};

std::optional<CrashLogTail> read_crash_log_tail(const std::filesystem::path& log_dir, const GameRun& run) {
    const auto path = logs::game_log_file(log_dir);
    auto printed = [&run]() -> std::optional<CrashLogTail> {
        auto text = run.output ? joined(run.output->last_lines()) : std::nullopt;
        if (!text) return std::nullopt;
        return CrashLogTail{std::move(*text), "output"};
    };
    int open_error = 0;
    auto opened = logs::open_log_file(path, &open_error);
    if (!opened) {
        if (open_error == ENOENT || open_error == ENOTDIR) {
            logging::warn(kTarget, "latest.log not found at {}", paths::quoted_path(path));
            return printed();
        }
        logging::error(kTarget, "Failed to read latest.log: {}", opened.error());
        return std::nullopt;
    }
    const auto own_start = logs::game_lines_start(path, *opened);
    if (!own_start) {
        logging::info(kTarget, "latest.log at {} is from an earlier game; showing what this game printed",
                      paths::quoted_path(path));
        return printed();
    }
    auto read = logs::read_last_lines(*opened, *own_start, kCrashLogLines);
    if (!read) {
        logging::error(kTarget, "Failed to read latest.log: {}", read.error());
        return std::nullopt;
    }
    std::string text;
    for (const auto& line : read->lines) {
        if (!utf8::valid(line)) {
            logging::error(kTarget, "Failed to read latest.log: {}", "stream did not contain valid UTF-8");
            return std::nullopt;
        }
        if (!text.empty() || &line != &read->lines.front()) text += '\n';
        text += line;
    }
    return CrashLogTail{std::move(text), "latestLog"};
}

}  // namespace

std::atomic<bool> GAME_RUNNING{false};
std::atomic<std::uint32_t> GAME_PID{0};
std::atomic<std::int32_t> LAST_CRASH_EXIT_CODE{0};
CrashLogDir LAST_CRASH_LOG_DIR;

std::int32_t recorded_exit_code(const platform::process::WaitStatus& status) {
    if (status.exited()) return status.exit_code();
    return -1;
}

std::error_code spawn_and_monitor_game(minecraft::launch::ProcessDescription command,
                                       const std::filesystem::path& crash_log_dir) {
    LAST_CRASH_LOG_DIR.replace(crash_log_dir);
    logs::note_game_start(crash_log_dir);

    platform::process::Command spawn_command;
    spawn_command.program = std::move(command.program);
    spawn_command.args = std::move(command.args);
    spawn_command.env_remove = std::move(command.env_remove);
    spawn_command.working_dir = std::move(command.working_dir);
    // The game's output comes through the launcher, which passes it on and
    // keeps its last lines for the crash information.
    spawn_command.stdout_mode = platform::process::Stdio::Capture;
    spawn_command.stderr_mode = platform::process::Stdio::Capture;
    LAST_GAME_RUN.replace(GameRun{});
    std::error_code error;
    platform::process::Child child = platform::process::spawn(spawn_command, error);
    if (error) return error;
    auto output = GameOutput::start(child.release_stdout(), child.release_stderr(), secrets_in(spawn_command.args));
    LAST_GAME_RUN.replace(GameRun{output});

    const auto pid = static_cast<std::uint32_t>(child.pid());
    logging::info(kTarget, "Game process spawned successfully with PID: {}", pid);
    GAME_PID.exchange(pid);
    try {
        std::thread(monitor, std::move(child), std::move(output)).detach();
    } catch (const std::system_error& e) {
        // Nobody would ever clear the running values: give them up rather
        // than refuse every later launch. The game itself keeps running.
        logging::error(kTarget, "Failed to start the game monitor: {}", e.what());
        GAME_RUNNING.exchange(false);
        GAME_PID.exchange(0);
    }
    return {};
}

std::uint64_t games_ended() {
    std::lock_guard lock(ends().mutex);
    return ends().count;
}

bool wait_for_games_ended(std::uint64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(ends().mutex);
    return ends().changed.wait_for(lock, timeout, [&] { return ends().count >= count; });
}

Status kill_game(Sleeper& sleeper, const Signaller& signal) {
    const std::uint32_t pid = GAME_PID.load();
    if (pid == 0) return fail("No game process is running");
    logging::info(kTarget, "Attempting to kill game process with PID: {}", pid);
    STOP_REQUESTED_PID.exchange(pid);
    if (signal(pid, SIGTERM)) {
        std::uint32_t ours = pid;
        STOP_REQUESTED_PID.compare_exchange_strong(ours, 0);
        return fail("Failed to kill game process");
    }
    logging::info(kTarget, "Successfully sent SIGTERM to game process");
    sleeper.sleep_for(kKillGrace);
    if (GAME_RUNNING.load()) {
        (void)signal(pid, SIGKILL);
        logging::info(kTarget, "Sent SIGKILL to game process");
    }
    GAME_RUNNING.exchange(false);
    GAME_PID.exchange(0);
    return {};
}

OJson to_ojson(const GameCrashInfo& info) {
    OJson out = OJson::object();
    out["exitCode"] = info.exitCode;
    out["logTail"] = info.logTail ? OJson(*info.logTail) : OJson(nullptr);
    out["logSource"] = info.logSource ? OJson(*info.logSource) : OJson(nullptr);
    return out;
}

std::optional<GameCrashInfo> get_game_crash_info() {
    const std::int32_t code = LAST_CRASH_EXIT_CODE.exchange(0);
    if (code == 0) return std::nullopt;
    GameCrashInfo info;
    info.exitCode = code;
    const auto run = LAST_GAME_RUN.take();
    if (auto dir = LAST_CRASH_LOG_DIR.take()) {
        if (auto tail = read_crash_log_tail(*dir, run)) {
            info.logTail = std::move(tail->text);
            info.logSource = std::string(tail->source);
        }
    }
    logging::info(kTarget, "Surfacing game crash: exit_code={}, log_available={}", code, info.logTail.has_value());
    return info;
}

bool is_game_running() { return GAME_RUNNING.load(); }

}  // namespace orvalis::commands::launcher
