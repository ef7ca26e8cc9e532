#include "lib/log_rotation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "util/paths.hpp"

namespace orvalis::logging {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRotatedPrefix = "orvalis_";
constexpr std::string_view kRotatedSuffix = ".log";
constexpr std::string_view kSetAsideSuffix = ".bak";

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The size of the current file, or nothing when there is none.
Result<std::optional<std::uintmax_t>> current_size(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::uintmax_t>{};
        return fail(fmt::format("Failed to open the launcher log {}: {}", paths::quoted_path(file),
                                errno_text(errno)));
    }
    struct stat info {};
    int rc = ::fstat(fd, &info);
    int error = errno;
    ::close(fd);
    if (rc != 0) {
        return fail(fmt::format("Failed to read the size of the launcher log {}: {}", paths::quoted_path(file),
                                errno_text(error)));
    }
    return std::optional<std::uintmax_t>{static_cast<std::uintmax_t>(info.st_size)};
}

struct RotatedFile {
    std::string stamp;
    fs::path path;
};

// Every "orvalis_<stamp>.log" in the directory, oldest stamp first.
Result<std::vector<RotatedFile>> rotated_files(const fs::path& directory) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) {
        return fail(fmt::format("Failed to list the launcher log directory {}: {}", paths::quoted_path(directory),
                                ec.message()));
    }
    std::vector<RotatedFile> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.size() < kRotatedPrefix.size() + kRotatedSuffix.size()) continue;
        if (!name.starts_with(kRotatedPrefix) || !name.ends_with(kRotatedSuffix)) continue;
        std::string stamp =
            name.substr(kRotatedPrefix.size(), name.size() - kRotatedPrefix.size() - kRotatedSuffix.size());
        files.push_back({std::move(stamp), it->path()});
    }
    std::sort(files.begin(), files.end(),
              [](const RotatedFile& a, const RotatedFile& b) { return a.stamp < b.stamp; });
    return files;
}

Status delete_file(const fs::path& file) {
    if (::unlink(file.c_str()) != 0) {
        return fail(fmt::format("Failed to delete the old launcher log {}: {}", paths::quoted_path(file),
                                errno_text(errno)));
    }
    return {};
}

Status rename_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return fail(fmt::format("Failed to rename {} to {}: {}", paths::quoted_path(from), paths::quoted_path(to),
                                errno_text(errno)));
    }
    return {};
}

bool exists_entry(const fs::path& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0;
}

}  // namespace

std::string rotation_stamp(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(when));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string rotated_file_name(std::chrono::system_clock::time_point when) {
    return fmt::format("{}{}{}", kRotatedPrefix, rotation_stamp(when), kRotatedSuffix);
}

Result<std::optional<fs::path>> rotate_at_start(const fs::path& directory, const Clock& clock) {
    const fs::path current = directory / std::string(kLogFileName);
    auto size = current_size(current);
    if (!size) return size.failure();
    if (!size->has_value() || **size <= kRotateAboveBytes) return std::optional<fs::path>{};

    auto existing = rotated_files(directory);
    if (!existing) return existing.failure();
    if (existing->size() > kKeepRotatedBeforeRotation) {
        std::size_t excess = existing->size() - kKeepRotatedBeforeRotation;
        for (std::size_t i = 0; i < excess; ++i) {
            if (auto deleted = delete_file((*existing)[i].path); !deleted) return deleted.failure();
        }
    }

    const fs::path target = directory / rotated_file_name(clock.now());
    if (exists_entry(target)) {
        fs::path set_aside = target;
        set_aside += std::string(kSetAsideSuffix);
        if (auto moved = rename_file(target, set_aside); !moved) return moved.failure();
    }
    if (auto moved = rename_file(current, target); !moved) return moved.failure();
    return std::optional<fs::path>{target};
}

}  // namespace orvalis::logging
