#include "commands/profiles/profile_dirs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "commands/profiles/directories.hpp"
#include "commands/profiles/profiles.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "platform/platform.hpp"
#include "util/fd.hpp"
#include "util/json_errors.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"

namespace orvalis::commands::profile_dirs {
namespace fs = std::filesystem;
using profiles::kLogTarget;

namespace {

using Fd = fdio::UniqueFd;

// The names in the directory open as `dir_fd`, "." and ".." left out.
Result<std::vector<std::string>> list_names(int dir_fd) {
    int copy = ::dup(dir_fd);
    if (copy < 0) return fail(os_error_text(errno));
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        int error = errno;
        ::close(copy);
        return fail(os_error_text(error));
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    int error = errno;
    ::closedir(dir);
    if (error != 0) return fail(os_error_text(error));
    return names;
}

// Empties the directory open as `dir_fd`; entries are unlinked, real
// sub-directories emptied and removed. Opening with O_NOFOLLOW makes sure a
// directory swapped for a link meanwhile is never entered.
Status remove_contents(int dir_fd) {
    auto names = list_names(dir_fd);
    if (!names) return names.failure();
    for (const auto& name : names.value()) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return fail(os_error_text(errno));
        }
        if (S_ISDIR(st.st_mode)) {
            Fd child(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid()) return fail(os_error_text(errno));
            if (auto st2 = remove_contents(child.get()); !st2) return st2;
            if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                return fail(os_error_text(errno));
            }
        } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            return fail(os_error_text(errno));
        }
    }
    return {};
}

std::string quoted_name(const fs::path& path) { return json_errors::debug_quoted(path.filename().native()); }

// Moves one entry that is not a real directory (a file, or a link of any
// kind) to `target`: renamed, else copied and removed.
Status move_entry(const fs::path& entry, const fs::path& target, const struct stat& st) {
    if (::rename(entry.c_str(), target.c_str()) != 0) {
        Status copied;
        if (S_ISLNK(st.st_mode)) {
            // The link itself is copied, never what it points at.
            std::error_code ec;
            fs::path link_target = fs::read_symlink(entry, ec);
            if (!ec) {
                std::error_code status_ec;
                auto existing = fs::symlink_status(target, status_ec);
                if (fs::exists(existing) && !fs::is_directory(existing)) fs::remove(target, ec);
            }
            if (!ec) fs::create_symlink(link_target, target, ec);
            if (ec) copied = fail(os_error_text(ec));
        } else if (S_ISREG(st.st_mode)) {
            copied = copy_file_replacing(entry, target, false);
        } else {
            copied = fail(os_error_text(ENOTSUP));
        }
        if (!copied) return fail(fmt::format("Failed to copy {}: {}", quoted_name(entry), copied.error()));
        if (::unlink(entry.c_str()) != 0) {
            return fail(fmt::format("Failed to remove {}: {}", quoted_name(entry), os_error_text(errno)));
        }
    }
    logging::debug(kLogTarget, "Moved: {} -> {}", paths::quoted_path(entry), paths::quoted_path(target));
    return {};
}

}  // namespace

// --- Places -----------------------------------------------------------------

fs::path profiles_dir() { return get_game_dir() / "profiles"; }

std::string invalid_profile_id_message(std::string_view id) { return fmt::format("Invalid profile id: {}", id); }

Result<fs::path> profile_game_dir(std::string_view id) {
    if (!profiles::is_profile_id(id)) return fail(invalid_profile_id_message(id));
    return profiles_dir() / std::string(id);
}

fs::path vanilla_game_dir() {
    auto home = platform::home_dir();
    return (home ? *home : fs::path(".")) / platform::current().game_dir_relative;
}

// --- File operations --------------------------------------------------------

std::string os_error_text(std::error_code ec) { return fmt::format("{} (os error {})", ec.message(), ec.value()); }

std::string os_error_text(int errno_value) { return os_error_text(std::error_code(errno_value, std::generic_category())); }

Status remove_tree(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return fail(os_error_text(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
        return {};
    }
    Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return fail(os_error_text(errno));
    if (auto emptied = remove_contents(dir.get()); !emptied) return emptied;
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    return {};
}

Status copy_file_replacing(const fs::path& source, const fs::path& destination, bool follow_source) {
    // Opened without waiting: a FIFO (or a device) would otherwise block the
    // open until some writer appears. Only a regular file is read.
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_source ? 0 : O_NOFOLLOW)));
    if (!in.valid()) return fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return fail(os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));

    // The launcher's own temporary naming, a new name for every copy: a
    // launcher killed mid-copy leaves one that the start-up sweep recognises.
    const fs::path dir = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    fs::path temp;
    Fd out;
    for (int attempt = 0; attempt < 16 && !out.valid(); ++attempt) {
        temp = store_file::temporary_name(destination, dir);
        out = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777));
        if (!out.valid() && errno != EEXIST) return fail(os_error_text(errno));
    }
    if (!out.valid()) return fail(os_error_text(EEXIST));
    auto failed = [&](int error) {
        ::unlink(temp.c_str());
        return fail(os_error_text(error));
    };
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (n == 0) break;
        if (int code = fdio::write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(n))); code != 0) {
            return failed(code);
        }
    }
    if (::rename(temp.c_str(), destination.c_str()) != 0) return failed(errno);
    return {};
}

Status move_dir(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    auto dest_status = fs::symlink_status(destination, ec);
    if (fs::is_symlink(dest_status)) {
        // Moving through a link would scatter staged files into whatever it
        // points at (the shared game directories among them).
        return fail(fmt::format("Failed to create directory {}: {}", paths::quoted_path(destination),
                                "a symbolic link is in the way"));
    }
    ec.clear();
    fs::create_directories(destination, ec);
    if (ec) {
        return fail(fmt::format("Failed to create directory {}: {}", paths::quoted_path(destination),
                                os_error_text(ec)));
    }
    Fd dir(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    auto names = dir.valid() ? list_names(dir.get()) : Result<std::vector<std::string>>(fail(os_error_text(errno)));
    if (!names) {
        return fail(fmt::format("Failed to read directory {}: {}", paths::quoted_path(source), names.error()));
    }
    for (const auto& name : names.value()) {
        fs::path entry = source / name;
        fs::path target = destination / name;
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (auto moved = move_dir(entry, target); !moved) return moved;
            ::rmdir(entry.c_str());  // left for the clean-up when it cannot go
        } else if (auto moved = move_entry(entry, target, st); !moved) {
            return moved;
        }
    }
    return {};
}

OJson to_ojson(const CopySettingsResult& result) {
    OJson skipped = OJson::array();
    for (const auto& s : result.skipped) {
        OJson item = OJson::object();
        item["name"] = s.name;
        item["reason"] = s.reason;
        skipped.push_back(std::move(item));
    }
    OJson out = OJson::object();
    out["copied"] = result.copied;
    out["skipped"] = std::move(skipped);
    return out;
}

// --- Commands --------------------------------------------------------------------

Result<std::string> get_profile_game_dir(std::string_view profile_id) {
    auto dir = profile_game_dir(profile_id);
    if (!dir) return dir.failure();
    return path_text(dir.value());
}

Status move_profile_mods(std::string_view from_profile_id, std::string_view to_profile_id) {
    auto source = profile_game_dir(from_profile_id);
    if (!source) return source.failure();
    auto target = profile_game_dir(to_profile_id);
    if (!target) return target.failure();

    struct stat st {};
    if (::lstat(source->c_str(), &st) != 0) return {};  // nothing staged
    Fd dir(::open(source->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    auto names = dir.valid() ? list_names(dir.get()) : Result<std::vector<std::string>>(fail(os_error_text(errno)));
    if (!names) return fail(fmt::format("Failed to read staging profile directory: {}", names.error()));

    for (const auto& name : names.value()) {
        fs::path entry = source.value() / name;
        fs::path destination = target.value() / name;
        struct stat entry_stat {};
        if (::lstat(entry.c_str(), &entry_stat) != 0) continue;
        if (S_ISDIR(entry_stat.st_mode)) {
            if (auto moved = move_dir(entry, destination); !moved) return moved;
            ::rmdir(entry.c_str());
        } else if (S_ISLNK(entry_stat.st_mode)) {
            // A link to a directory is staged content too; it moves as a link.
            struct stat followed {};
            if (::stat(entry.c_str(), &followed) != 0 || !S_ISDIR(followed.st_mode)) continue;
            std::error_code ec;
            fs::create_directories(target.value(), ec);
            if (ec) {
                return fail(fmt::format("Failed to create directory {}: {}", paths::quoted_path(target.value()),
                                        os_error_text(ec)));
            }
            if (auto moved = move_entry(entry, destination, entry_stat); !moved) return moved;
        } else {
            continue;  // top-level files stay for the clean-up
        }
        logging::debug(kLogTarget, "Moved config dir {}: {} -> {}", json_errors::debug_quoted(name), from_profile_id,
                       to_profile_id);
    }
    logging::info(kLogTarget, "Moved staging data from {} to {}", from_profile_id, to_profile_id);
    return {};
}

std::uint32_t clean_temp_profiles() {
    // Holding the store's lock keeps a profile from being created under a
    // staging name while its directory is being removed.
    auto lock = profiles::lock_store();
    auto store = profiles::read_profiles_store(/*create_when_missing=*/false);
    if (store.unreadable) {
        logging::warn(kLogTarget, "Keeping staging directories: profiles.json cannot be read");
        return 0;
    }
    std::set<std::string, std::less<>> stored_ids;
    for (const auto& p : store.data.profiles) stored_ids.insert(p.id);

    std::error_code ec;
    fs::directory_iterator it(profiles_dir(), ec);
    std::vector<fs::path> staging;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string raw = it->path().filename().native();
        if (!raw.starts_with(kStagingPrefix)) continue;
        std::error_code status_ec;
        if (!fs::is_directory(it->status(status_ec))) continue;
        bool owned = std::any_of(stored_ids.begin(), stored_ids.end(),
                                 [&](const std::string& id) { return profiles::ids_clash(id, raw); });
        if (owned) continue;
        staging.push_back(it->path());
    }

    std::uint32_t removed = 0;
    for (const auto& dir : staging) {
        std::string name = path_text(dir.filename());
        logging::info(kLogTarget, "Cleaning orphaned temp profile directory: {}", name);
        if (auto gone = remove_tree(dir); !gone) {
            logging::warn(kLogTarget, "Failed to remove temp directory {}: {}", name, gone.error());
            continue;
        }
        ++removed;
    }
    if (removed > 0) logging::info(kLogTarget, "Cleaned {} orphaned temp profile directories", removed);
    return removed;
}

Result<CopySettingsResult> copy_minecraft_settings(std::string_view profile_id) {
    auto target = profile_game_dir(profile_id);
    if (!target) return target.failure();
    fs::path source = vanilla_game_dir();
    logging::info(kLogTarget, "Copying Minecraft settings from {} to {}", paths::quoted_path(source),
                  paths::quoted_path(target.value()));
    std::error_code ec;
    fs::create_directories(target.value(), ec);
    if (ec) return fail(fmt::format("Failed to create profile directory: {}", os_error_text(ec)));

    CopySettingsResult result;
    for (std::string_view file : kImportedSettings) {
        fs::path from = source / file;
        struct stat st {};
        if (::stat(from.c_str(), &st) != 0) {
            logging::debug(kLogTarget, "{} not found in vanilla .minecraft, skipping", file);
            result.skipped.push_back(SkippedFile{std::string(file), "File not found in vanilla Minecraft"});
            continue;
        }
        if (auto copied = copy_file_replacing(from, target.value() / file, true); !copied) {
            logging::warn(kLogTarget, "Failed to copy {}: {}", file, copied.error());
            result.skipped.push_back(SkippedFile{std::string(file), fmt::format("Copy failed: {}", copied.error())});
            continue;
        }
        logging::info(kLogTarget, "Copied {} to profile", file);
        result.copied.emplace_back(file);
    }
    return result;
}

void register_profile_dirs_commands() {
    lib::bind("get_profile_game_dir", [](const lib::Args& a) -> Result<OJson> {
        auto dir = get_profile_game_dir(a.str(0));
        if (!dir) return dir.failure();
        return OJson(dir.value());
    });
    lib::bind("move_profile_mods", [](const lib::Args& a) -> Result<OJson> {
        if (auto st = move_profile_mods(a.str(0), a.str(1)); !st) return st.failure();
        return OJson(nullptr);
    });
    lib::bind("clean_temp_profiles", [](const lib::Args&) -> Result<OJson> { return OJson(clean_temp_profiles()); });
    lib::bind("copy_minecraft_settings", [](const lib::Args& a) -> Result<OJson> {
        auto result = copy_minecraft_settings(a.str(0));
        if (!result) return result.failure();
        return to_ojson(result.value());
    });
}

}  // namespace orvalis::commands::profile_dirs
