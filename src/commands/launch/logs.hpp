// What the page shows in its console and diagnostics views: the lines the
// running game adds to its log (handed out call by call), the tail of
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

#include "util/file_read.hpp"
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

// Which file a path names: a log the game moved to another name, or one it
// replaced by a new file under the same name, is told apart by this, not by
// its path.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The "latest.log" an earlier game left in the log directory of the game the
// launcher started last: its lines are not that game's. The game moves it
// aside (it goes on under another name), writes it anew, or adds to it.
struct EarlierLog {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::string head;  // its first bytes, to tell a file added to from one written anew
};

// The game the launcher started last: the directory it writes its log into
// and what was there before it.
struct GameStart {
    std::filesystem::path log_dir;
    std::optional<EarlierLog> earlier;
    std::uint64_t serial = 0;  // counts the games started, from 1
};

// Up to where each game log file has been handed out, by the file's path
// text, with the identity of the file that was read there; and the game the
// launcher started last. get_game_log reads and writes the offsets, holding
// the lock for a whole pass; entries are never removed while the launcher
// runs. note_game_start replaces `game`.
class FilePositions {
public:
    struct Position {
        FileIdentity identity;
        std::uint64_t offset = 0;
        std::uint64_t game = 0;  // the serial of the game it was read under, 0 before any
        std::string seam;        // the last bytes before `offset`, as read
    };
    std::mutex mutex;
    std::optional<std::map<std::string, Position>> offsets;  // made by the first pass with a file
    std::optional<GameStart> game;                            // none before the first game
    std::uint64_t games_started = 0;
};
extern FilePositions FILE_POSITIONS;

// Called just before the launcher starts a game that writes its log into
// `log_dir`: remembers the "latest.log" already there, so neither the
// console nor the crash information takes it for the new game's.
void note_game_start(const std::filesystem::path& log_dir);

// --- Reading the log files ----------------------------------------------------

// The most one read of a log takes in, from its end: a long session's log
// runs to hundreds of megabytes, and the views show its last lines only. A
// line longer than this comes without its beginning.
inline constexpr std::size_t kMaxLogReadBytes = 4 * 1024 * 1024;

// Opens a log file: a link at the file is not followed (the game folder
// itself may be a link the player made), nothing waits on a FIFO or a
// device, only a regular file opens. `error` as in file_read::open_regular.
Result<file_read::OpenFile> open_log_file(const std::filesystem::path& file, int* error = nullptr);

// The last `count` lines of the bytes from `begin` to the end of the open
// log (as split_lines, bytes as they are), read from the end, at most
// kMaxLogReadBytes; `cut` tells whether earlier bytes were left out.
struct LogLines {
    std::vector<std::string> lines;
    bool cut = false;
};
Result<LogLines> read_last_lines(const file_read::OpenFile& file, std::uint64_t begin, std::size_t count);

// The last `count` lines of the open log, as read_last_lines from its
// start, up to the first among them that is not UTF-8.
Result<LogLines> read_text_lines(const file_read::OpenFile& file, std::size_t count);

// Where the lines of the game started last begin in `file`, a "latest.log":
// 0 for a file that game made or wrote anew, the earlier game's size for
// the file it found and adds to. None when the file cannot be that game's
// (it lies in another directory) or is the earlier game's log unchanged.
// Without a recorded game every file is read from its start.
std::optional<std::uint64_t> game_lines_start(const std::filesystem::path& path, const file_read::OpenFile& file);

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

// The game's log file in `log_dir`: its "latest.log". The other ".log" files
// there are not read: the loaders' games write the same lines again into
// them in more detail (Forge 1.8.9's "fml-client-latest.log", NeoForge's
// "debug.log"), and the rest are earlier sessions' logs on their way to
// being compressed ("2024-05-01-1.log", "fml-client-1.log", "debug-1.log").
std::filesystem::path game_log_file(const std::filesystem::path& log_dir);

// The new lines of the game's log in `log_dir` since the previous pass, only
// those of the game started last, read from the end: of more than
// kMaxChunkLines only the newest kKeptLines are read. A file another file
// replaced under the same name, or one cut short and written anew past the
// offset reached (then `truncated`), is read from its start. A "latest.log"
// that is a link or no regular file is not read (a warning is logged). `position` is the page's last answer: 0
// (a reading that holds nothing yet) reads from where that game's lines
// begin; otherwise it only decides whether dropping lines over the limit
// counts as truncation.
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
// is none, never more than kMaxTailLines), read from the end (at most
// kMaxLogReadBytes) up to the first line among them that is not UTF-8, cut
// to kMaxTailBytes at a line end. A missing file answers an empty tail; one
// that cannot be opened (also a link or no regular file) fails with
// "Failed to open log file: {}".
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
