// A lock other launcher processes see: the window and orvalis-cli, or two
// windows, working on the same game directory. It is an exclusive flock on a
// small file that stays in place (removing it would let a third process lock
// a new file while a second still waits on the old one). The system drops
// the lock when its holder ends, however it ends, so a crashed launcher
// never leaves one behind.
#pragma once

#include <chrono>
#include <filesystem>

#include "util/clock.hpp"
#include "util/fd.hpp"
#include "util/result.hpp"

namespace orvalis::file_lock {

class FileLock {
public:
    // Takes the lock on `path` (the file and its directory are created when
    // missing) if nobody holds it; an answer that does not hold() means
    // another holder has it.
    static Result<FileLock> try_lock(const std::filesystem::path& path);
    // Takes the lock on `path`, waiting as long as another holder keeps it.
    static Result<FileLock> lock(const std::filesystem::path& path);
    // Takes the lock on `path`, trying again every kRetryInterval while
    // another holder keeps it, for at most `limit` as `clock` measures it
    // (`sleeper` does the waiting); an answer that does not hold() means the
    // other holder kept it all that time.
    static Result<FileLock> lock_within(const std::filesystem::path& path, std::chrono::milliseconds limit,
                                        const Clock& clock, Sleeper& sleeper);

    static constexpr std::chrono::milliseconds kRetryInterval{25};

    bool held() const { return held_; }

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

private:
    FileLock() = default;
    static Result<FileLock> take(const std::filesystem::path& path, bool wait);
    fdio::UniqueFd fd_;  // closing it releases the lock
    bool held_ = false;
};

}  // namespace orvalis::file_lock
