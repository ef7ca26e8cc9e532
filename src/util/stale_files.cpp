#include "util/stale_files.hpp"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::stale_files {

std::strong_ordering compare_modified(const struct timespec& modified, std::chrono::system_clock::time_point bound) {
    using std::chrono::duration_cast;
    using std::chrono::system_clock;
    // The bound's whole seconds (rounded down) and what is left of it; the
    // file's seconds are compared as they are, whatever their range.
    auto bound_seconds = duration_cast<std::chrono::seconds>(bound.time_since_epoch());
    if (bound_seconds > bound.time_since_epoch()) bound_seconds -= std::chrono::seconds(1);
    const auto seconds = static_cast<std::int64_t>(modified.tv_sec);
    if (const auto order = seconds <=> static_cast<std::int64_t>(bound_seconds.count()); order != 0) return order;
    const auto rest = bound.time_since_epoch() - duration_cast<system_clock::duration>(bound_seconds);
    return std::chrono::nanoseconds(modified.tv_nsec) <=> std::chrono::nanoseconds(rest);
}

bool is_stale(const struct stat& info, std::chrono::system_clock::time_point now,
              std::chrono::system_clock::duration age) {
    return compare_modified(info.st_mtim, now - age) <= 0;
}

std::size_t remove_stale_files(const std::filesystem::path& dir, std::chrono::system_clock::time_point now,
                               std::chrono::system_clock::duration age, Depth depth,
                               const std::function<bool(std::string_view file_name)>& ours) {
    std::size_t removed = 0;
    std::vector<std::filesystem::path> folders{dir};
    while (!folders.empty()) {
        const std::filesystem::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec) continue;
        for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
            if (ec) break;
            const std::filesystem::path path = it->path();
            // The entry's own type, never that of what a link points to.
            std::error_code type_error;
            const auto type = it->symlink_status(type_error).type();
            if (type_error) continue;
            if (type == std::filesystem::file_type::directory) {
                if (depth == Depth::Below) folders.push_back(path);
                continue;
            }
            if (type != std::filesystem::file_type::regular || !ours(path.filename().native())) continue;
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            if (!is_stale(info, now, age)) continue;
            if (::unlink(path.c_str()) == 0) ++removed;
        }
    }
    return removed;
}

}  // namespace orvalis::stale_files
