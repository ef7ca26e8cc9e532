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

std::string os_error_text(std::error_code ec) { return profile_dirs::os_error_text(ec); }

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

std::vector<std::filesystem::path> game_log_files(const std::filesystem::path& log_dir) {
    std::vector<std::filesystem::path> files;
    const auto latest = log_dir / "latest.log";
    if (file_exists(latest)) files.push_back(latest);
    std::error_code ec;
    std::filesystem::directory_iterator it(log_dir, ec);
    if (ec) return files;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = path_text(it->path().filename());
        if (name == "latest.log" || name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
        files.push_back(it->path());
    }
    return files;
}

GameLogChunk read_game_log(const std::filesystem::path& log_dir, std::uint64_t position) {
    GameLogChunk chunk;
    const auto files = game_log_files(log_dir);
    if (files.empty()) return chunk;

    std::lock_guard lock(FILE_POSITIONS.mutex);
    auto& offsets = FILE_POSITIONS.offsets;
    if (!offsets) offsets.emplace();
    for (const auto& file : files) {
        const std::string key = path_text(file);
        const auto stored_it = offsets->find(key);
        // A caller at position 0 holds nothing yet (a new game, or the
        // console reading again after a change of profile): it gets the files
        // from their start. Resuming at the offset of an earlier reading would
        // hand it nothing of a new game's log as long as the previous one, or
        // only the tail of a longer one.
        const std::uint64_t stored = position == 0 || stored_it == offsets->end() ? 0 : stored_it->second;

        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (ec) {
            logging::warn(kTarget, "[GameLog] metadata failed for {}: {}", paths::quoted_path(file), os_error_text(ec));
            continue;
        }
        chunk.fileSize += size;
        std::uint64_t start = stored;
        if (size < stored) {
            chunk.truncated = true;
            start = 0;
        }
        if (start >= size) {
            chunk.position = std::max(chunk.position, stored);
            continue;
        }

        FdGuard fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
        if (fd.fd < 0) continue;
        if (::lseek(fd.fd, static_cast<off_t>(start), SEEK_SET) < 0) continue;
        bool failed = false;
        const std::string bytes = read_rest(fd.fd, failed);
        const std::uint64_t next = failed ? start : start + bytes.size();

        auto lines = split_lines(utf8_lossy(bytes));
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        for (auto& line : lines) chunk.lines.push_back(std::move(line));
        (*offsets)[key] = next;
        chunk.position = std::max(chunk.position, next);
    }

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
