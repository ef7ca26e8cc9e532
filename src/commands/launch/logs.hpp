// What the page shows in its console and diagnostics views: the lines the
// running game adds to its log files (handed out call by call), the tail of
// the launcher's own log, and the name and version of the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::logs {

// --- Text of log files -------------------------------------------------------

// Bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The lines of a text: split at "\n", a "\r" right before a "\n" dropped, a
// final "\n" not starting an empty last line.
std::vector<std::string> split_lines(std::string_view text);

// The last `count` lines of `text` (all when there are fewer), joined with
// "\n" and without a final line feed.
std::string last_lines(std::string_view text, std::size_t count);

// --- Game log ------------------------------------------------------------------

// Up to where each game log file has been handed out, by the file's path
// text. Only get_game_log reads and writes it, holding the lock for a whole
// pass; entries are never removed while the launcher runs.
class FilePositions {
public:
    std::mutex mutex;
    std::optional<std::map<std::string, std::uint64_t>> offsets;  // made by the first pass with files
};
extern FilePositions FILE_POSITIONS;

struct GameLogChunk {
    std::vector<std::string> lines;
    std::uint64_t position = 0;
    bool truncated = false;
    std::uint64_t fileSize = 0;
};
OJson to_ojson(const GameLogChunk& chunk);  // {"lines", "position", "truncated", "fileSize"}

// A pass hands out at most this many lines; above it only the newest
// kKeptLines are kept.
inline constexpr std::size_t kMaxChunkLines = 1000;
inline constexpr std::size_t kKeptLines = 500;

// The game's log directory for a profile: the profile's own "logs" when its
// "latest.log" exists and is not older than the shared one, else the game
// directory's "logs". An id that cannot name a profile directory counts as
// a profile without a log.
std::filesystem::path game_log_dir(const std::filesystem::path& base_game_dir,
                                   const std::optional<std::string>& profile_id);

// The log files of `log_dir`: "latest.log" first when present, then every
// other "*.log" entry in listing order.
std::vector<std::filesystem::path> game_log_files(const std::filesystem::path& log_dir);

// The new lines of the files of `log_dir` since the previous pass over each
// file. `position` is the page's last answer: 0 (a reading that holds
// nothing yet) reads every file from its start; otherwise it only decides
// whether dropping lines over the limit counts as truncation.
GameLogChunk read_game_log(const std::filesystem::path& log_dir, std::uint64_t position);

// The command: read_game_log over game_log_dir of the base game directory.
GameLogChunk get_game_log(const std::optional<std::string>& profile_id, std::uint64_t position);

// --- Launcher log --------------------------------------------------------------

struct LauncherLogTail {
    std::string content;
    std::uint64_t lines = 0;
    bool truncated = false;
};
OJson to_ojson(const LauncherLogTail& tail);  // {"content", "lines", "truncated"}

inline constexpr std::uint64_t kDefaultTailLines = 500;
inline constexpr std::uint64_t kMaxTailLines = 2000;
inline constexpr std::size_t kMaxTailBytes = 500000;

// <launcher data dir>/logs/orvalis.log.
std::filesystem::path launcher_log_path();

// The last lines of the log file at `file` (kDefaultTailLines when `lines`
// is none, never more than kMaxTailLines), cut to kMaxTailBytes at a line
// end. A missing file answers an empty tail; one that cannot be opened
// fails with "Failed to open log file: {}".
Result<LauncherLogTail> read_log_tail(const std::filesystem::path& file, std::optional<std::uint64_t> lines);

// The command: read_log_tail of launcher_log_path().
Result<LauncherLogTail> get_log_tail(std::optional<std::uint64_t> lines);

// --- System ---------------------------------------------------------------------

struct SystemInfo {
    std::string os;         // "macos", "linux"
    std::string osVersion;  // "macOS 14.4.1", "Debian GNU/Linux 12 (bookworm)"
    std::string arch;       // "x86_64", "aarch64"
};
OJson to_ojson(const SystemInfo& info);  // {"os", "osVersion", "arch"}
SystemInfo get_system_info();

// Binds get_game_log, get_log_tail and get_system_info.
void register_logs_commands();

}  // namespace orvalis::commands::logs
