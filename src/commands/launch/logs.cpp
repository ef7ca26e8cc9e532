#include "commands/launch/logs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commands/profiles/directories.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "platform/os_version.hpp"
#include "platform/platform.hpp"
#include "util/file_read.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::logs {
namespace {

constexpr std::string_view kTarget = "orvalis_lib::commands::logs";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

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
// How many bytes right before a stored offset are kept to tell a file the
// game went on writing from one it cut short and wrote anew past that
// offset: a line's time and more.
constexpr std::size_t kSeamBytes = 64;

FileIdentity identity_of(const file_read::OpenFile& file) { return FileIdentity{file.device, file.inode}; }

// Up to `count` bytes from the start of the open file; empty when it cannot be read.
std::string read_head(const file_read::OpenFile& file, std::size_t count) {
    auto bytes = file_read::read_at(file.fd.get(), 0, count);
    return bytes ? std::move(bytes).value() : std::string();
}

bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

// game_lines_start for the open `file`, with the lock held.
std::optional<std::uint64_t> lines_start(const std::optional<GameStart>& game, const std::filesystem::path& path,
                                         const file_read::OpenFile& file) {
    if (!game) return 0;
    if (!same_directory(path.parent_path(), game->log_dir)) return std::nullopt;
    const auto& earlier = game->earlier;
    if (!earlier || identity_of(file) != earlier->identity) return 0;  // a file this game made
    // The earlier game's file, still there: written anew when it shrank or
    // no longer starts with the same bytes, else added to.
    if (file.size < earlier->size || read_head(file, earlier->head.size()) != earlier->head) return 0;
    if (file.size == earlier->size) return std::nullopt;
    return earlier->size;
}

// How many lines split_lines makes of `bytes`, an empty last one not counted.
std::size_t line_count(std::string_view bytes) {
    if (bytes.empty()) return 0;
    std::size_t feeds = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (bytes.back() != '\n') ++feeds;
    else if (bytes.size() >= 2 && bytes[bytes.size() - 2] == '\n') --feeds;  // an empty last line
    return feeds;
}

// The part of `bytes` holding its last `count` lines.
std::string_view last_lines_of(std::string_view bytes, std::size_t count) {
    std::size_t start = bytes.size();
    std::size_t end = bytes.size();
    if (end > 0 && bytes[end - 1] == '\n') --end;  // the last line's own feed
    for (std::size_t found = 0; found < count; ++found) {
        const auto feed = end == 0 ? std::string_view::npos : bytes.rfind('\n', end - 1);
        if (feed == std::string_view::npos) return bytes;
        start = feed + 1;
        end = feed;
    }
    return bytes.substr(start);
}

// Lines as the console hands them out: decoded, invalid bytes replaced, an
// empty last line dropped.
std::vector<std::string> console_lines(std::string_view bytes) {
    auto lines = split_lines(bytes);
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (auto& line : lines) {
        if (!utf8::valid(line)) line = utf8_lossy(line);
    }
    return lines;
}

}  // namespace

Result<file_read::OpenFile> open_log_file(const std::filesystem::path& file, int* error) {
    return file_read::open_regular(file, file_read::Links::Refuse, error);
}

Result<LogLines> read_last_lines(const file_read::OpenFile& file, std::uint64_t begin, std::size_t count) {
    auto tail = file_read::read_tail(file.fd.get(), begin, file.size, count, kMaxLogReadBytes);
    if (!tail) return tail.failure();
    return LogLines{split_lines(tail->bytes), tail->cut};
}

Result<LogLines> read_text_lines(const file_read::OpenFile& file, std::size_t count) {
    auto read = read_last_lines(file, 0, count);
    if (!read) return read;
    const auto bad = std::find_if(read->lines.begin(), read->lines.end(),
                                  [](const std::string& line) { return !utf8::valid(line); });
    read->lines.erase(bad, read->lines.end());
    return read;
}

void note_game_start(const std::filesystem::path& log_dir) {
    GameStart game{log_dir, std::nullopt};
    if (auto file = open_log_file(game_log_file(log_dir))) {
        game.earlier = EarlierLog{identity_of(*file), file->size, read_head(*file, kHeadBytes)};
    }
    std::lock_guard lock(FILE_POSITIONS.mutex);
    game.serial = ++FILE_POSITIONS.games_started;
    FILE_POSITIONS.game = std::move(game);
}

std::optional<std::uint64_t> game_lines_start(const std::filesystem::path& path, const file_read::OpenFile& file) {
    std::lock_guard lock(FILE_POSITIONS.mutex);
    return lines_start(FILE_POSITIONS.game, path, file);
}

GameLogChunk read_game_log(const std::filesystem::path& log_dir, std::uint64_t position) {
    GameLogChunk chunk;
    const auto path = game_log_file(log_dir);
    int open_error = 0;
    auto opened = open_log_file(path, &open_error);
    if (!opened) {
        if (open_error != ENOENT && open_error != ENOTDIR) {
            logging::warn(kTarget, "[GameLog] metadata failed for {}: {}", paths::quoted_path(path), opened.error());
        }
        return chunk;
    }
    const auto& file = opened.value();
    const std::uint64_t size = file.size;
    const FileIdentity identity = identity_of(file);
    chunk.fileSize = size;

    std::lock_guard lock(FILE_POSITIONS.mutex);
    const auto from = lines_start(FILE_POSITIONS.game, path, file);
    if (!from) {
        // Not the running game's log: its lines are not handed out. Where
        // that game's own lines begin is the position to come back with.
        if (FILE_POSITIONS.game && same_directory(log_dir, FILE_POSITIONS.game->log_dir)) chunk.position = size;
        return chunk;
    }
    const std::uint64_t game = FILE_POSITIONS.game ? FILE_POSITIONS.game->serial : 0;
    auto& offsets = FILE_POSITIONS.offsets;
    if (!offsets) offsets.emplace();
    const std::string key = path_text(path);
    const auto stored_it = offsets->find(key);
    // The offset reached in this very file by this very game. A caller at
    // position 0 holds nothing yet (a new game, or the console reading again
    // after a change of profile): it gets the game's lines from where they
    // begin. A file replaced by another under the same name, or an offset
    // an earlier game's reading left (the new game may write its log anew
    // in the same file), is read from where this game's lines begin.
    const bool resumes = position != 0 && stored_it != offsets->end() && stored_it->second.identity == identity &&
                         stored_it->second.game == game;
    std::uint64_t stored = resumes ? std::max(stored_it->second.offset, *from) : *from;

    std::uint64_t start = stored;
    if (size < stored) {
        chunk.truncated = true;
        start = 0;
    } else if (resumes && stored == stored_it->second.offset && !stored_it->second.seam.empty()) {
        // Cut short and written anew past the offset: the bytes before it
        // are no longer the ones handed out.
        const auto& seam = stored_it->second.seam;
        auto now = file_read::read_at(file.fd.get(), stored - seam.size(), seam.size());
        if (!now || *now != seam) {
            chunk.truncated = true;
            start = *from;
            stored = *from;
        }
    }
    if (start >= size) {
        chunk.position = stored;
        if (!resumes) (*offsets)[key] = FilePositions::Position{identity, stored, game, {}};
        return chunk;
    }

    // Only the lines kept are read, from the end: one more than a pass
    // hands out tells whether lines were dropped.
    auto read = file_read::read_tail(file.fd.get(), start, size, kMaxChunkLines + 1, kMaxLogReadBytes);
    if (!read) {
        chunk.position = stored;
        return chunk;
    }
    const std::string_view bytes = read->bytes;
    const std::size_t seam_size = static_cast<std::size_t>(std::min<std::uint64_t>(kSeamBytes, size));
    auto seam = bytes.size() >= seam_size ? std::string(bytes.substr(bytes.size() - seam_size))
                                          : file_read::read_at(file.fd.get(), size - seam_size, seam_size)
                                                .value_or(std::string());
    (*offsets)[key] = FilePositions::Position{identity, size, game, std::move(seam)};
    chunk.position = size;

    // Over the limit only the newest kKeptLines are split out and handed on.
    const bool dropping = read->cut || line_count(bytes) > kMaxChunkLines;
    // An empty last line is not handed out: it does not count among the kept.
    const std::string_view kept = bytes.ends_with("\n\n") ? bytes.substr(0, bytes.size() - 1) : bytes;
    chunk.lines = console_lines(dropping ? last_lines_of(kept, kKeptLines) : bytes);
    if (dropping && position != 0) chunk.truncated = true;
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
    int open_error = 0;
    auto opened = open_log_file(file, &open_error);
    if (!opened) {
        if (open_error == ENOENT) return tail;
        if (open_error != 0 && open_error != ELOOP) {
            return fail(fmt::format("Failed to open log file: {}", profile_dirs::os_error_text(open_error)));
        }
        return fail(fmt::format("Failed to open log file: {}", opened.error()));
    }
    auto read = read_text_lines(*opened, static_cast<std::size_t>(wanted));
    if (!read) return tail;
    tail.content = text::join(read->lines, "\n");
    tail.lines = read->lines.size();
    tail.truncated = read->cut;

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
