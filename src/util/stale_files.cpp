#include "util/stale_files.hpp"

#include <dirent.h>
#include <fcntl.h>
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

namespace {

// Folders deeper than this below the swept one are not walked: no folder
// the launcher writes is nested anywhere near as deep.
constexpr int kMaxDepth = 64;

// Opens the folder `name` in the folder `parent` for listing; never a
// link, neither to a folder nor anywhere else. -1 when it cannot be opened.
int open_folder(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Sweep {
    std::chrono::system_clock::time_point now;
    std::chrono::system_clock::duration age;
    Depth depth;
    const std::function<bool(std::string_view file_name)>& ours;
    std::size_t removed = 0;

    // Walks the open folder `folder` (taking it over). Names come first:
    // the listing's own type says what an entry is, so a file whose name is
    // not ours costs no look at it, and only a listing that cannot tell
    // (DT_UNKNOWN) is asked about.
    void walk(int folder, int level) {
        DIR* listing = ::fdopendir(folder);
        if (!listing) {
            ::close(folder);
            return;
        }
        const int at = ::dirfd(listing);
        while (const dirent* entry = ::readdir(listing)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            unsigned char type = entry->d_type;
            const bool wanted = type != DT_DIR && type != DT_LNK && ours(name);
            if (type == DT_UNKNOWN && (wanted || depth == Depth::Below)) {
                struct stat info {};
                if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                if (depth == Depth::Below && level < kMaxDepth) {
                    if (const int below = open_folder(at, name); below >= 0) walk(below, level + 1);
                }
                continue;
            }
            if (type != DT_REG || !wanted) continue;
            struct stat info {};
            if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
            if (!is_stale(info, now, age)) continue;
            if (::unlinkat(at, name, 0) == 0) ++removed;
        }
        ::closedir(listing);
    }
};

}  // namespace

std::size_t remove_stale_files(const std::filesystem::path& dir, std::chrono::system_clock::time_point now,
                               std::chrono::system_clock::duration age, Depth depth,
                               const std::function<bool(std::string_view file_name)>& ours) {
    // The swept folder itself may be a link too (a profile's mods folder
    // linked elsewhere): what it points to is not the launcher's.
    const int folder = open_folder(AT_FDCWD, dir.c_str());
    if (folder < 0) return 0;
    Sweep sweep{now, age, depth, ours};
    sweep.walk(folder, 0);
    return sweep.removed;
}

}  // namespace orvalis::stale_files
