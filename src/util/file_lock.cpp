#include "util/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

#include "util/digest.hpp"
#include "util/paths.hpp"

namespace orvalis::file_lock {
namespace {

std::string os_text(int error) { return digest::io_error_text(std::error_code(error, std::generic_category())); }

}  // namespace

Result<FileLock> FileLock::take(const std::filesystem::path& path, bool wait) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        return fail("Failed to create lock directory " + paths::quoted_path(path.parent_path()) + ": " +
                    digest::io_error_text(ec));
    }
    FileLock lock;
    lock.fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!lock.fd_.valid()) return fail("Failed to open lock file " + paths::quoted_path(path) + ": " + os_text(errno));
    int rc;
    do {
        rc = ::flock(lock.fd_.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        lock.held_ = true;
    } else if (errno == EWOULDBLOCK) {
        lock.fd_.reset();
    } else {
        return fail("Failed to lock " + paths::quoted_path(path) + ": " + os_text(errno));
    }
    return lock;
}

Result<FileLock> FileLock::try_lock(const std::filesystem::path& path) { return take(path, false); }

Result<FileLock> FileLock::lock(const std::filesystem::path& path) { return take(path, true); }

Result<FileLock> FileLock::lock_within(const std::filesystem::path& path, std::chrono::milliseconds limit,
                                       const Clock& clock, Sleeper& sleeper) {
    const auto deadline = clock.steady_now() + limit;
    for (;;) {
        auto lock = take(path, false);
        if (!lock || lock->held() || clock.steady_now() >= deadline) return lock;
        sleeper.sleep_for(kRetryInterval);
    }
}

}  // namespace orvalis::file_lock
