#include "commands/mods/profile_mods.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "commands/profiles/directories.hpp"
#include "commands/mods/response_cache.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/file_lock.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"
#include "util/store_record.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJar = ".jar";
constexpr std::string_view kDisabledJar = ".jar.disabled";

bool ends_with(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Whether the path's metadata can be read (above all: it exists).
bool examinable(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

std::string entry_name(const fs::directory_entry& entry) { return utf8::lossy(entry.path().filename().native()); }

// The names of a folder's entries in listing order; nothing when the folder
// cannot be examined or listed. Entries that fail to read are skipped.
std::vector<fs::directory_entry> list_entries(const fs::path& dir) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    if (!examinable(dir)) return entries;
    fs::directory_iterator it(dir, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    return entries;
}

std::vector<std::string> jar_names(const fs::path& dir, bool with_disabled) {
    std::vector<std::string> names;
    for (const auto& entry : list_entries(dir)) {
        std::string name = entry_name(entry);
        if (ends_with(name, kJar) || (with_disabled && ends_with(name, kDisabledJar))) names.push_back(std::move(name));
    }
    return names;
}

using FileState = store_file::RecordState;
using FileRead = store_file::StoredRecord<ProfileModsData>;

FileRead read_mods_file(const fs::path& path) { return store_file::read_record<ProfileModsData>(path); }

Status write_mods_file(const fs::path& path, const ProfileModsData& data) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(fmt::format("Failed to create mods data directory: {}", profile_dirs::os_error_text(ec)));
    if (auto written = store_file::replace(path, mods_data_text(data), 0644); !written) {
        return fail(fmt::format("Failed to write mods data: {}", written.error()));
    }
    return {};
}

// One lock per profile id, made on first use and kept for the process:
// held by every read-change-write of that profile's "mods.json" in this
// process, so its threads queue here rather than on the lock file.
std::mutex& profile_lock(std::string_view profile_id) {
    static std::mutex table_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
    std::lock_guard lock(table_mutex);
    auto it = locks.find(profile_id);
    if (it == locks.end()) it = locks.emplace(std::string(profile_id), std::make_unique<std::mutex>()).first;
    return *it->second;
}

Status update_locked(const fs::path& path, const std::function<Status(ProfileModsData&)>& change) {
    FileRead read = read_mods_file(path);
    if (auto changed = change(read.data); !changed) return changed;
    if (read.state == FileState::Unreadable) {
        // A hand-edited list with one typo is kept beside the new one.
        auto aside = store_file::keep_aside(path, system_clock().now());
        if (!aside) return fail(fmt::format("Failed to write mods data: could not keep the unreadable file: {}", aside.error()));
        logging::warn(kModsLogTarget, "Kept the unreadable mods list as {} before replacing it",
                      paths::quoted_path(aside.value()));
    }
    return write_mods_file(path, read.data);
}

}  // namespace

Result<fs::path> get_profile_mods_data_path(std::string_view profile_id) {
    auto dir = profile_dirs::profile_game_dir(profile_id);
    if (!dir) return dir.failure();
    return dir.value() / "mods.json";
}

std::string mods_data_lock_name(std::string_view profile_id) { return "mods-" + std::string(profile_id); }

Result<fs::path> profile_mods_dir(std::string_view profile_id) {
    auto dir = profile_dirs::profile_game_dir(profile_id);
    if (!dir) return dir.failure();
    return dir.value() / "mods";
}

fs::path shared_mods_dir() { return get_game_dir() / "mods"; }

std::string mods_data_text(const ProfileModsData& data) { return to_pretty(jr::to_ojson(data)); }

ProfileModsData load_profile_mods_data(std::string_view profile_id) {
    auto path = get_profile_mods_data_path(profile_id);
    if (!path) return {};
    return read_mods_file(path.value()).data;
}

Status save_profile_mods_data(std::string_view profile_id, const ProfileModsData& data) {
    return update_profile_mods_data(profile_id, [&](ProfileModsData& current) -> Status {
        current = data;
        return {};
    });
}

Status update_profile_mods_data(std::string_view profile_id, const std::function<Status(ProfileModsData&)>& change) {
    auto path = get_profile_mods_data_path(profile_id);
    if (!path) return path.failure();
    std::lock_guard lock(profile_lock(profile_id));
    // Another launcher process (a second window, orvalis-cli) changing the
    // same list holds the profile's lock file; without it, its entry and
    // ours would each be written over the list the other one read.
    const auto file_lock = file_lock::FileLock::lock(get_lock_path(mods_data_lock_name(profile_id)));
    if (!file_lock) {
        logging::warn(kModsLogTarget, "Changing the mods list of profile {} without its lock file: {}", profile_id,
                      file_lock.error());
    }
    return update_locked(path.value(), change);
}

bool check_mod_installed_in_dir(const fs::path& dir, std::string_view slug) {
    if (!examinable(dir)) return false;
    const std::string lower = utf8::to_lower(slug);
    std::string dashes_to_underscores = lower, underscores_to_dashes = lower;
    std::replace(dashes_to_underscores.begin(), dashes_to_underscores.end(), '-', '_');
    std::replace(underscores_to_dashes.begin(), underscores_to_dashes.end(), '_', '-');
    for (const auto& entry : list_entries(dir)) {
        const std::string name = utf8::to_lower(entry_name(entry));
        if (!ends_with(name, kJar)) continue;
        // A link to nowhere holds no mod.
        std::error_code ec;
        if (!fs::exists(entry.path(), ec)) continue;
        for (const auto& form : {lower, dashes_to_underscores, underscores_to_dashes}) {
            if (name.find(form) != std::string::npos) return true;
        }
    }
    return false;
}

std::vector<CustomModInfo> get_profile_custom_mods(std::string_view profile_id) {
    return load_profile_mods_data(profile_id).custom_mods;
}

std::vector<std::string> get_profile_mod_files(std::string_view profile_id) {
    auto dir = profile_mods_dir(profile_id);
    if (!dir) return {};
    return jar_names(dir.value(), true);
}

Status remove_custom_mod(std::string_view profile_id, std::string_view slug) {
    auto dir = profile_mods_dir(profile_id);
    if (!dir) return dir.failure();
    auto removed = update_profile_mods_data(profile_id, [&](ProfileModsData& data) -> Status {
        const auto found = std::find_if(data.custom_mods.begin(), data.custom_mods.end(),
                                        [&](const CustomModInfo& mod) { return mod.slug == slug; });
        if (found == data.custom_mods.end()) return fail(fmt::format("Mod {} not found in profile", slug));
        // A recorded name that is not one plain file name is never used as a
        // path: the entry goes, and nothing outside the folder is touched.
        if (auto file_name = paths::plain_component(found->filename)) {
            const fs::path file = dir.value() / file_name.value();
            std::error_code ec;
            if (fs::exists(fs::symlink_status(file, ec))) {
                if (!fs::remove(file, ec) || ec) {
                    return fail(fmt::format("Failed to remove mod file: {}", profile_dirs::os_error_text(ec)));
                }
            }
        }
        std::erase_if(data.custom_mods, [&](const CustomModInfo& mod) { return mod.slug == slug; });
        return {};
    });
    if (!removed) return removed;
    logging::info(kModsLogTarget, "Removed mod {} from profile {}", slug, profile_id);
    return {};
}

namespace {

// A free name for `file_name` in `dir`: the name itself, else "{stem}-{n}{.jar...}".
fs::path free_name_in(const fs::path& dir, const std::string& file_name) {
    const std::size_t dot = file_name.find(kJar);
    const std::string stem = dot == std::string::npos ? file_name : file_name.substr(0, dot);
    const std::string ending = dot == std::string::npos ? std::string() : file_name.substr(dot);
    fs::path candidate = dir / file_name;
    std::error_code ec;
    for (int n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
        candidate = dir / fmt::format("{}-{}{}", stem, n, ending);
    }
    return candidate;
}

}  // namespace

Status clear_profile_mods(std::string_view profile_id) {
    auto dir = profile_mods_dir(profile_id);
    if (!dir) return dir.failure();
    const fs::path aside_dir = dir.value().parent_path() / kSetAsideFolder;
    std::optional<std::string> failure;
    const bool any_listed = !load_profile_mods_data(profile_id).custom_mods.empty();
    // The mods the player added (the list's entries) are moved aside, not
    // deleted, and leave the list with their files, so the list and the
    // folder agree; an entry whose file is gone already leaves the list too.
    auto listed = !any_listed ? Status{} : update_profile_mods_data(profile_id, [&](ProfileModsData& data) -> Status {
        std::erase_if(data.custom_mods, [&](const CustomModInfo& mod) {
            if (failure) return false;
            auto file_name = paths::plain_component(mod.filename);
            if (!file_name) return true;
            for (const std::string name : {std::string(file_name.value()), file_name.value() + ".disabled"}) {
                const fs::path file = dir.value() / name;
                std::error_code ec;
                if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;
                fs::create_directories(aside_dir, ec);
                if (!ec) fs::rename(file, free_name_in(aside_dir, name), ec);
                if (ec) {
                    failure = fmt::format("Failed to set aside mod {}: {}", name, profile_dirs::os_error_text(ec));
                    return false;
                }
                logging::info(kModsLogTarget, "Set aside mod {} of profile {}", name, profile_id);
            }
            return true;
        });
        return {};
    });
    if (!listed) return listed;
    if (failure) return fail(*failure);
    // What is left came with the launcher (preset and HUD mods) and goes.
    for (const auto& entry : list_entries(dir.value())) {
        std::error_code ec;
        if (!fs::is_regular_file(entry.path(), ec)) continue;
        const std::string name = entry_name(entry);
        if (ends_with(name, kJar) || ends_with(name, kDisabledJar)) fs::remove(entry.path(), ec);
    }
    return {};
}

std::vector<std::string> get_installed_mods() { return jar_names(shared_mods_dir(), false); }

void clear_mods() {
    for (const auto& entry : list_entries(shared_mods_dir())) {
        std::error_code ec;
        if (!fs::is_regular_file(entry.path(), ec)) continue;
        if (entry.path().extension() == kJar) fs::remove(entry.path(), ec);
    }
}

void register_profile_mods_commands() {
    lib::bind("get_profile_custom_mods", [](const lib::Args& args) -> Result<OJson> {
        return jr::to_ojson(get_profile_custom_mods(args.str(0)));
    });
    lib::bind("get_profile_mod_files", [](const lib::Args& args) -> Result<OJson> {
        return OJson(get_profile_mod_files(args.str(0)));
    });
    lib::bind("clear_profile_mods", [](const lib::Args& args) -> Result<OJson> {
        if (auto cleared = clear_profile_mods(args.str(0)); !cleared) return cleared.failure();
        return OJson(nullptr);
    });
    lib::bind("remove_custom_mod", [](const lib::Args& args) -> Result<OJson> {
        if (auto removed = remove_custom_mod(args.str(0), args.str(1)); !removed) return removed.failure();
        return OJson(nullptr);
    });
    lib::bind("get_installed_mods", [](const lib::Args&) -> Result<OJson> { return OJson(get_installed_mods()); });
    lib::bind("clear_mods", [](const lib::Args&) -> Result<OJson> {
        clear_mods();
        return OJson(nullptr);
    });
}

}  // namespace orvalis::commands::mods
