// What a game folder, a mod pack or a cache may hold where a reader expects
// a small file of its own: a FIFO nobody writes, a link to a file outside
// the game folder, a link to a device that never ends, a device itself, and
// a sparse file of 1.5 GB. Each reader of such files is run over all of
// them: it must come back at once, hand out nothing of the outside file and
// hold only its bound in memory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "finishes_within.hpp"
#include "temp_dir.hpp"

namespace orvalis::testing {

// 1.5 GB: past any bound a reader of game files has, and past what the
// launcher could hold in memory two or three times over.
inline constexpr std::uint64_t kHugeFileBytes = 1536ull * 1024 * 1024;

struct HostileFile {
    std::string name;
    // Puts the file at `at`; `outside` is a file elsewhere whose bytes must
    // never reach the reader's answer. False when this system cannot make it.
    std::function<bool(const std::filesystem::path& at, const std::filesystem::path& outside)> make;
    bool refused_by_size_only = false;  // a regular file: only a size bound stops it
};

inline std::vector<HostileFile> hostile_files() {
    return {
        {"a FIFO nobody writes",
         [](const auto& at, const auto&) { return ::mkfifo(at.c_str(), 0600) == 0; }},
        {"a link to a file outside",
         [](const auto& at, const auto& outside) {
             std::error_code ec;
             std::filesystem::create_symlink(outside, at, ec);
             return !ec;
         }},
        {"a link to /dev/zero",
         [](const auto& at, const auto&) {
             std::error_code ec;
             std::filesystem::create_symlink("/dev/zero", at, ec);
             return !ec;
         }},
        // Only root may make a device node; elsewhere the case is skipped.
        {"a device that never ends",
         [](const auto& at, const auto&) { return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; }},
        {"a sparse file of 1.5 GB",
         [](const auto& at, const auto&) {
             const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
             if (fd < 0) return false;
             const bool sized = ::ftruncate(fd, static_cast<off_t>(kHugeFileBytes)) == 0;
             ::close(fd);
             return sized;
         },
         true},
    };
}

// Runs `read` (which reads the file at `at`) and answers whether it came
// back within the deadline; a reader stuck on a FIFO is set free by a writer
// that opens it and goes.
inline bool reads_without_waiting(const std::filesystem::path& at, const std::function<void()>& read) {
    return finishes_within(read, std::chrono::seconds(20), [&] { open_and_close_for_writing(at); });
}

}  // namespace orvalis::testing
