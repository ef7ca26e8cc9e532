#include "commands/launch/logs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <fstream>
#include <system_error>

#include "commands/profiles/directories.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "platform/os_version.hpp"
#include "platform/platform.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::logs {
namespace {

constexpr std::string_view kTarget = "orvalis_lib::commands::logs";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::size_t kReadPiece = 8192;

bool continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to the
// number of bytes forming the maximal invalid prefix there.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    std::size_t width = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        width = 2;
    } else if (c == 0xE0) {
        width = 3, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        width = 3;
    } else if (c == 0xED) {
        width = 3, hi = 0x9F;
    } else if (c == 0xF0) {
        width = 4, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        width = 4;
    } else if (c == 0xF4) {
        width = 4, hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k < width; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : continuation(b);
        if (!ok) {
            bad = k;
            return 0;
        }
    }
    return width;
}

bool file_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

std::filesystem::file_time_type modified(const std::filesystem::path& p) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(p, ec);
    if (ec) return std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::seconds>{});
    return t;
}

// Reads from `fd` until the end; `failed` tells whether a read error ended it.
std::string read_rest(int fd, bool& failed) {
    std::string bytes;
    char buffer[kReadPiece];
    failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            failed = true;
            break;
        }
    }
    return bytes;
}

struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

FilePositions FILE_POSITIONS;

// --- Text ---------------------------------------------------------------------------

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t width = utf8_sequence(bytes, i, bad);
        if (width) {
            out.append(bytes.substr(i, width));
            i += width;
        } else {
            out.append(kReplacement);
            i += bad;
        }
    }
    return out;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::size_t end = feed;
        if (end > start && text[end - 1] == '\r') --end;
        lines.emplace_back(text.substr(start, end - start));
        start = feed + 1;
    }
    return lines;
}

std::string last_lines(std::string_view text, std::size_t count) {
    const auto lines = split_lines(text);
    const std::size_t first = lines.size() > count ? lines.size() - count : 0;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) out += '\n';
        out += lines[i];
    }
    return out;
}

// --- Game log ----------------------------------------------------------------------

OJson to_ojson(const GameLogChunk& chunk) {
    OJson out = OJson::object();
    out["lines"] = chunk.lines;
    out["position"] = chunk.position;
    out["truncated"] = chunk.truncated;
    out["fileSize"] = chunk.fileSize;
    return out;
}

std::filesystem::path game_log_dir(const std::filesystem::path& base_game_dir,
                                   const std::optional<std::string>& profile_id) {
    const auto shared = base_game_dir / "logs";
    if (!profile_id) return shared;
    auto component = paths::plain_component(*profile_id);
    if (!component) return shared;
    const auto profile = base_game_dir / "profiles" / component.value() / "logs";
    const auto profile_latest = profile / "latest.log";
    const auto shared_latest = shared / "latest.log";
    if (!file_exists(profile_latest)) return shared;
    if (!file_exists(shared_latest) || modified(profile_latest) >= modified(shared_latest)) return profile;
    return shared;
}

std::filesystem::path game_log_file(const std::filesystem::path& log_dir) { return log_dir / "latest.log"; }

namespace {

// How many of a log's first bytes are kept to tell a file added to from one
// written anew: enough to hold the first line's time.
constexpr std::size_t kHeadBytes = 256;

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Up to `count` bytes from the start of `file`; empty when it cannot be read.
std::string read_head(const std::filesystem::path& file, std::size_t count) {
    FdGuard fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) return {};
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd.fd, bytes.data() + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    bytes.resize(got);
    return bytes;
}

bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

// game_lines_start for a file whose metadata is `st`, with the lock held.
std::optional<std::uint64_t> lines_start(const std::optional<GameStart>& game, const std::filesystem::path& file,
                                         const struct stat& st) {
    if (!game) return 0;
    if (!same_directory(file.parent_path(), game->log_dir)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto& earlier = game->earlier;
    if (!earlier || identity_of(st) != earlier->identity) return 0;  // a file this game made
    // The earlier game's file, still there: written anew when it shrank or
    // no longer starts with the same bytes, else added to.
    if (size < earlier->size || read_head(file, earlier->head.size()) != earlier->head) return 0;
    if (size == earlier->size) return std::nullopt;
    return earlier->size;
}

}  // namespace

void note_game_start(const std::filesystem::path& log_dir) {
    GameStart game{log_dir, std::nullopt};
    const auto file = game_log_file(log_dir);
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        game.earlier = EarlierLog{identity_of(st), static_cast<std::uint64_t>(st.st_size), read_head(file, kHeadBytes)};
    }
    std::lock_guard lock(FILE_POSITIONS.mutex);
    FILE_POSITIONS.game = std::move(game);
}

std::optional<std::uint64_t> game_lines_start(const std::filesystem::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    std::lock_guard lock(FILE_POSITIONS.mutex);
    return lines_start(FILE_POSITIONS.game, file, st);
}

GameLogChunk read_game_log(const std::filesystem::path& log_dir, std::uint64_t position) {
    GameLogChunk chunk;
    const auto file = game_log_file(log_dir);
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            logging::warn(kTarget, "[GameLog] metadata failed for {}: {}", paths::quoted_path(file),
                          profile_dirs::os_error_text(errno));
        }
        return chunk;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const FileIdentity identity = identity_of(st);
    chunk.fileSize = size;

    std::lock_guard lock(FILE_POSITIONS.mutex);
    const auto from = lines_start(FILE_POSITIONS.game, file, st);
    if (!from) {
        // Not the running game's log: its lines are not handed out. Where
        // that game's own lines begin is the position to come back with.
        if (FILE_POSITIONS.game && same_directory(log_dir, FILE_POSITIONS.game->log_dir)) chunk.position = size;
        return chunk;
    }
    auto& offsets = FILE_POSITIONS.offsets;
    if (!offsets) offsets.emplace();
    const std::string key = path_text(file);
    const auto stored_it = offsets->find(key);
    // The offset reached in this very file. A caller at position 0 holds
    // nothing yet (a new game, or the console reading again after a change
    // of profile): it gets the game's lines from where they begin. A file
    // replaced by another under the same name is read from its start.
    const bool resumes = position != 0 && stored_it != offsets->end() && stored_it->second.identity == identity;
    const std::uint64_t stored = resumes ? std::max(stored_it->second.offset, *from) : *from;

    std::uint64_t start = stored;
    if (size < stored) {
        chunk.truncated = true;
        start = 0;
    }
    if (start >= size) {
        chunk.position = stored;
        if (!resumes) (*offsets)[key] = FilePositions::Position{identity, stored};
        return chunk;
    }

    FdGuard fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) return chunk;
    if (::lseek(fd.fd, static_cast<off_t>(start), SEEK_SET) < 0) return chunk;
    bool failed = false;
    const std::string bytes = read_rest(fd.fd, failed);
    const std::uint64_t next = failed ? start : start + bytes.size();

    auto lines = split_lines(utf8_lossy(bytes));
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    chunk.lines = std::move(lines);
    (*offsets)[key] = FilePositions::Position{identity, next};
    chunk.position = next;

    if (chunk.lines.size() > kMaxChunkLines) {
        chunk.lines.erase(chunk.lines.begin(), chunk.lines.end() - static_cast<std::ptrdiff_t>(kKeptLines));
        if (position != 0) chunk.truncated = true;
    }
    return chunk;
}

GameLogChunk get_game_log(const std::optional<std::string>& profile_id, std::uint64_t position) {
    return read_game_log(game_log_dir(get_game_dir(), profile_id), position);
}

// --- Launcher log ------------------------------------------------------------------

OJson to_ojson(const LauncherLogTail& tail) {
    OJson out = OJson::object();
    out["content"] = tail.content;
    out["lines"] = tail.lines;
    out["truncated"] = tail.truncated;
    return out;
}

std::filesystem::path launcher_log_path() { return get_data_dir() / "logs" / "orvalis.log"; }

Result<LauncherLogTail> read_log_tail(const std::filesystem::path& file, std::optional<std::uint64_t> lines) {
    const std::uint64_t wanted = std::min(lines.value_or(kDefaultTailLines), kMaxTailLines);
    LauncherLogTail tail;
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return tail;

    FdGuard fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) return fail(fmt::format("Failed to open log file: {}", profile_dirs::os_error_text(errno)));

    // Only the newest `wanted` lines are kept while counting them all.
    std::deque<std::string> kept;
    std::uint64_t total = 0;
    bool stopped = false;
    auto take = [&](std::string line) {
        if (!utf8::valid(line)) {
            stopped = true;
            return;
        }
        ++total;
        if (wanted == 0) return;
        if (kept.size() == wanted) kept.pop_front();
        kept.push_back(std::move(line));
    };

    std::string pending;
    char buffer[kReadPiece];
    bool read_failed = false;
    while (!stopped) {
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read_failed = true;
            break;
        }
        if (n == 0) break;
        std::size_t from = 0;
        const std::string_view piece(buffer, static_cast<std::size_t>(n));
        while (!stopped) {
            const auto feed = piece.find('\n', from);
            if (feed == std::string_view::npos) {
                pending.append(piece.substr(from));
                break;
            }
            pending.append(piece.substr(from, feed - from));
            if (!pending.empty() && pending.back() == '\r') pending.pop_back();
            take(std::move(pending));
            pending.clear();
            from = feed + 1;
        }
    }
    if (!stopped && !read_failed && !pending.empty()) take(std::move(pending));

    bool first = true;
    for (const auto& line : kept) {
        if (!first) tail.content += '\n';
        first = false;
        tail.content += line;
    }
    tail.lines = kept.size();
    tail.truncated = total > wanted;

    if (tail.content.size() > kMaxTailBytes) {
        const auto feed = tail.content.rfind('\n', kMaxTailBytes - 1);
        std::size_t end = kMaxTailBytes;
        if (feed != std::string::npos) {
            end = feed;
        } else {
            while (end > 0 && continuation(static_cast<unsigned char>(tail.content[end]))) --end;
        }
        tail.content.resize(end);
        tail.truncated = true;
    }
    return tail;
}

Result<LauncherLogTail> get_log_tail(std::optional<std::uint64_t> lines) {
    return read_log_tail(launcher_log_path(), lines);
}

// --- System ----------------------------------------------------------------------------

OJson to_ojson(const SystemInfo& info) {
    OJson out = OJson::object();
    out["os"] = info.os;
    out["osVersion"] = info.osVersion;
    out["arch"] = info.arch;
    return out;
}

SystemInfo get_system_info() {
    return SystemInfo{std::string(platform::current().short_name), platform::os_version(),
                      std::string(platform::arch_name())};
}

void register_logs_commands() {
    lib::bind("get_game_log", [](const lib::Args& a) -> Result<OJson> {
        return to_ojson(get_game_log(a.opt_str(0), a.uint(1)));
    });
    lib::bind("get_log_tail", [](const lib::Args& a) -> Result<OJson> {
        auto tail = get_log_tail(a.opt_uint(0));
        if (!tail) return tail.failure();
        return to_ojson(tail.value());
    });
    lib::bind("get_system_info", [](const lib::Args&) -> Result<OJson> { return to_ojson(get_system_info()); });
}

}  // namespace orvalis::commands::logs
