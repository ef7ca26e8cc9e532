// Reading files the launcher did not just write itself: what the game, a
// loader, a mod pack or a cache leaves behind (logs, version descriptions,
// "servers.dat", markers), and the launcher's own stores. Such a file may be
// anything: a FIFO that never answers, a device that never ends, a link to
// a file elsewhere on the disk, or a file far larger than it should be. The
// readers here open without waiting, take regular files only, optionally
// refuse a link at the file itself (a folder on the way may still be a link
// the player made, to another disk say), and never hold more than their
// bound in memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/fd.hpp"
#include "util/result.hpp"

namespace orvalis::file_read {

// Whether a symbolic link at the file itself is followed.
enum class Links { Follow, Refuse };

inline constexpr std::string_view kNotRegularFile = "not a regular file";
inline constexpr std::string_view kLinkRefused = "a symbolic link, not followed";

// An open regular file and what fstat said of it right after the open.
struct OpenFile {
    fdio::UniqueFd fd;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The most a JSON file the game or a cache leaves is taken in: the largest
// the launcher meets (an asset index, the version manifest, a loader's
// version description) are around a megabyte.
inline constexpr std::uint64_t kMaxJsonFileBytes = 64ull * 1024 * 1024;

// Opens `file` for reading without waiting (a FIFO or a device fails at once
// with kNotRegularFile, a refused link with kLinkRefused); any other failure
// is the system's error text. `error` (when given) receives the errno of a
// failed open, 0 otherwise, so a caller can tell a missing file apart.
Result<OpenFile> open_regular(const std::filesystem::path& file, Links links, int* error = nullptr);

// The whole file, if it is a regular file of at most `max_bytes` (also
// while it grows during the read): "{size} bytes, more than {max_bytes}"
// otherwise.
Result<std::string> read_all(const std::filesystem::path& file, std::uint64_t max_bytes, Links links);
// The same for an already open file, from its current offset.
Result<std::string> read_all(const OpenFile& file, std::uint64_t max_bytes);

// "{size} bytes, more than {max_bytes}".
std::string too_large_text(std::uint64_t size, std::uint64_t max_bytes);

// The end of the bytes [begin, end) of an open file, read backwards from
// `end` in pieces: at most the last `max_lines` lines (a line feed right at
// `end` does not start a line of its own) and at most `max_bytes` bytes, so
// a line longer than that comes without its beginning. `cut` tells whether
// bytes before the returned ones were left out.
struct Tail {
    std::string bytes;
    bool cut = false;
};
Result<Tail> read_tail(int fd, std::uint64_t begin, std::uint64_t end, std::size_t max_lines, std::size_t max_bytes);

// Exactly `count` bytes at `offset`, fewer when the file ends first.
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t count);

}  // namespace orvalis::file_read
