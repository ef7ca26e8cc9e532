#include "commands/mods/profile_mods.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "commands/profiles/directories.hpp"
#include "commands/mods/mods_environment.hpp"
#include "commands/mods/response_cache.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/digest.hpp"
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

FileRead read_mods_file(const fs::path& path) {
    return store_file::read_record<ProfileModsData>(path, kMaxModsStoreBytes);
}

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
// process, so its threads wait here rather than on the lock file.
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
        logging::warn(kModsLogTarget, "The mods list {} cannot be read: {}", paths::quoted_path(path), read.error);
        // A hand-edited list with one typo is kept beside the new one.
        auto aside = store_file::keep_aside(path, system_clock().now());
        if (!aside) return fail(fmt::format("Failed to write mods data: could not keep the unreadable file: {}", aside.error()));
        logging::warn(kModsLogTarget, "Kept the unreadable mods list as {} before replacing it",
                      paths::quoted_path(aside.value()));
    }
    return write_mods_file(path, read.data);
}

// Runs `body` holding the profile's locks: this process's, then the lock
// file every other launcher process on the game directory takes. Both
// waits together last kModsLockWait at most: another thread of this
// launcher that never finishes its change (a mods list it cannot read to
// the end) answers kProfileModsBusyHere, another process's change (a
// second window, orvalis-cli) kProfileModsBusy. Without the lock file, its
// entry and ours would each be written over the list the other one read.
Status with_profile_mods_lock(std::string_view profile_id, const std::function<Status()>& body) {
    const Environment& env = environment();
    const Clock& clock = env.clock_or_default();
    Sleeper& sleeper = env.sleeper_or_default();
    const auto deadline = clock.steady_now() + kModsLockWait;
    std::unique_lock lock(profile_lock(profile_id), std::defer_lock);
    while (!lock.try_lock()) {
        if (clock.steady_now() >= deadline) {
            logging::warn(kModsLogTarget, "Gave up waiting for another change of the mods of profile {}", profile_id);
            return fail(std::string(kProfileModsBusyHere));
        }
        sleeper.sleep_for(file_lock::FileLock::kRetryInterval);
    }
    const auto left = std::max(std::chrono::steady_clock::duration::zero(), deadline - clock.steady_now());
    const auto file_lock = file_lock::FileLock::lock_within(
        get_lock_path(mods_data_lock_name(profile_id)),
        std::chrono::duration_cast<std::chrono::milliseconds>(left), clock, sleeper);
    if (!file_lock) {
        logging::warn(kModsLogTarget, "Changing the mods of profile {} without its lock file: {}", profile_id,
                      file_lock.error());
    } else if (!file_lock->held()) {
        logging::warn(kModsLogTarget, "Gave up waiting for the mods lock of profile {}", profile_id);
        return fail(std::string(kProfileModsBusy));
    }
    return body();
}

using PlacedRead = store_file::StoredRecord<PlacedModFiles>;

fs::path placed_record_path(const fs::path& mods_dir) { return mods_dir / kPlacedRecordName; }

// Regular files only: a link is never the file the launcher wrote.
std::optional<std::uint64_t> regular_file_size(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
    const auto size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    return size;
}

std::optional<std::string> sha256_of(const fs::path& file) {
    auto hash = digest::hash_file(file, digest::Algorithm::Sha256);
    if (!hash.ok()) return std::nullopt;
    return hash.hex;
}

PlacedRead read_placed_record(const fs::path& mods_dir) {
    return store_file::read_record<PlacedModFiles>(placed_record_path(mods_dir), kMaxModsStoreBytes);
}

// The recorded file that `name` is, if it is still that file. Only the name
// the launcher gave it counts: a preset JAR the player renamed to
// ".jar.disabled" is the player's choice now, and the skin loader disabled
// by the launcher is recorded under its disabled name (rename_placed_mod).
bool still_placed_file(const PlacedModFiles& placed, const fs::path& file, std::string_view name) {
    const auto size = regular_file_size(file);
    if (!size) return false;
    for (const auto& record : placed.placed) {
        if (name != record.filename || record.size != *size) continue;
        const auto sha256 = sha256_of(file);
        return sha256 && digest::hex_equal(*sha256, record.sha256);
    }
    return false;
}

// The record without the entries whose files are gone.
PlacedModFiles still_present(PlacedModFiles placed, const fs::path& mods_dir) {
    std::erase_if(placed.placed, [&](const PlacedModFile& record) {
        std::error_code ec;
        return !fs::exists(fs::symlink_status(mods_dir / record.filename, ec));
    });
    return placed;
}

Status write_placed_record(const fs::path& mods_dir, const PlacedModFiles& placed) {
    if (auto written = store_file::replace(placed_record_path(mods_dir), to_pretty(jr::to_ojson(placed)), 0644);
        !written) {
        return fail(fmt::format("Failed to write the record of the launcher's mods: {}", written.error()));
    }
    return {};
}

}  // namespace

namespace {

// Adds `entries` to the profile's record in one write, replacing older
// entries of the same names and dropping those whose files are gone.
Status record_placed_entries(std::string_view profile_id, const std::vector<PlacedModFile>& entries) {
    if (entries.empty()) return {};
    auto dir = profile_mods_dir(profile_id);
    if (!dir) return dir.failure();
    return with_profile_mods_lock(profile_id, [&]() -> Status {
        const PlacedRead read = read_placed_record(dir.value());
        if (read.state == FileState::Unreadable) {
            logging::warn(kModsLogTarget, "The record of the launcher's mods in profile {} cannot be read ({}); it is written anew",
                          profile_id, read.error);
        }
        PlacedModFiles placed = still_present(read.data, dir.value());
        std::erase_if(placed.placed, [&](const PlacedModFile& record) {
            return std::any_of(entries.begin(), entries.end(),
                               [&](const PlacedModFile& entry) { return entry.filename == record.filename; });
        });
        placed.placed.insert(placed.placed.end(), entries.begin(), entries.end());
        return write_placed_record(dir.value(), placed);
    });
}

Result<PlacedModFile> placed_entry(const fs::path& file) {
    const auto size = regular_file_size(file);
    const auto sha256 = size ? sha256_of(file) : std::nullopt;
    if (!sha256) return fail(fmt::format("Failed to read the placed mod {}", paths::quoted_path(file)));
    return PlacedModFile{utf8::lossy(file.filename().native()), *size, *sha256};
}

}  // namespace

Status record_placed_mod(std::string_view profile_id, const fs::path& file) {
    auto entry = placed_entry(file);
    if (!entry) return entry.failure();
    return record_placed_entries(profile_id, {entry.value()});
}

PlacedModsRecorder::PlacedModsRecorder(std::string profile_id) : profile_id_(std::move(profile_id)) {}

PlacedModsRecorder::~PlacedModsRecorder() {
    if (auto recorded = commit(); !recorded) {
        logging::warn(kModsLogTarget, "The mods just placed in profile {} are not recorded as the launcher's own: {}",
                      profile_id_, recorded.error());
    }
}

Status PlacedModsRecorder::add(const fs::path& file) {
    auto entry = placed_entry(file);
    if (!entry) return entry.failure();
    std::erase_if(pending_, [&](const PlacedModFile& old) { return old.filename == entry->filename; });
    pending_.push_back(std::move(entry).value());
    return {};
}

Status PlacedModsRecorder::commit() {
    std::vector<PlacedModFile> entries = std::move(pending_);
    pending_.clear();
    return record_placed_entries(profile_id_, entries);
}

Status rename_placed_mod(std::string_view profile_id, std::string_view from, std::string_view to) {
    auto dir = profile_mods_dir(profile_id);
    if (!dir) return dir.failure();
    return with_profile_mods_lock(profile_id, [&]() -> Status {
        const PlacedRead read = read_placed_record(dir.value());
        PlacedModFiles placed = read.data;
        const auto found = std::find_if(placed.placed.begin(), placed.placed.end(),
                                        [&](const PlacedModFile& record) { return record.filename == from; });
        if (found == placed.placed.end()) return {};
        // Only while the renamed file is still the one the launcher placed.
        PlacedModFile renamed = *found;
        placed.placed.erase(found);
        renamed.filename = std::string(to);
        if (still_placed_file(PlacedModFiles{{renamed}}, dir.value() / renamed.filename, renamed.filename)) {
            std::erase_if(placed.placed, [&](const PlacedModFile& record) { return record.filename == renamed.filename; });
            placed.placed.push_back(std::move(renamed));
        }
        return write_placed_record(dir.value(), still_present(std::move(placed), dir.value()));
    });
}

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
    return with_profile_mods_lock(profile_id, [&] { return update_locked(path.value(), change); });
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

namespace {

bool names_jar(std::string_view name) { return ends_with(name, kJar) || ends_with(name, kDisabledJar); }

// The file names (enabled and disabled) of the list's entries that are plain names.
std::set<std::string, std::less<>> listed_names(const ProfileModsData& data) {
    std::set<std::string, std::less<>> names;
    for (const auto& mod : data.custom_mods) {
        if (auto file_name = paths::plain_component(mod.filename)) {
            names.insert(std::string(file_name.value()));
            names.insert(file_name.value() + ".disabled");
        }
    }
    return names;
}

// The one rule of what a clear deletes: only the launcher's own files,
// unchanged since it placed them, and only when the list can be read (an
// unreadable list proves nothing about what the player added). Each file
// keeps the name it has in the folder, byte for byte: a name that is not
// UTF-8 (a Latin-1 JAR from an old archive) is shown with replacement
// characters, and that shown name leads to no file.
struct ClearPlan {
    ModsClearPlan shown;
    std::vector<fs::path> set_aside;  // the real names, in the order of shown.set_aside
    std::vector<fs::path> remove;     // likewise for shown.remove
};

ClearPlan plan_clear(const fs::path& dir, const FileRead& list, const PlacedModFiles& placed) {
    ClearPlan plan;
    plan.shown.list_unreadable = list.state == FileState::Unreadable;
    const auto listed = listed_names(list.data);
    for (const auto& entry : list_entries(dir)) {
        const std::string name = entry_name(entry);
        if (!names_jar(name)) continue;
        std::error_code ec;
        const auto status = fs::symlink_status(entry.path(), ec);
        if (ec || fs::is_directory(status)) continue;  // a folder named like a JAR is no mod file
        const bool launchers_own =
            !plan.shown.list_unreadable && !listed.contains(name) && still_placed_file(placed, entry.path(), name);
        (launchers_own ? plan.shown.remove : plan.shown.set_aside).push_back(name);
        (launchers_own ? plan.remove : plan.set_aside).push_back(entry.path().filename());
    }
    return plan;
}

// The shown names of the files about to be set aside that the player was
// not told of: each name told covers one file of that name.
std::vector<std::string> not_named(const std::vector<std::string>& moving, const std::vector<std::string>& named) {
    std::multiset<std::string, std::less<>> told(named.begin(), named.end());
    std::vector<std::string> unnamed;
    for (const auto& name : moving) {
        if (auto it = told.find(name); it != told.end()) {
            told.erase(it);
        } else {
            unnamed.push_back(name);
        }
    }
    return unnamed;
}

// After a set-aside stopped half-way: the entries whose files are still in
// the folder are listed again.
ProfileModsData still_in_folder(const ProfileModsData& list, const fs::path& dir) {
    ProfileModsData kept;
    for (const auto& mod : list.custom_mods) {
        auto file_name = paths::plain_component(mod.filename);
        if (!file_name) continue;
        for (const std::string& name : {std::string(file_name.value()), file_name.value() + ".disabled"}) {
            std::error_code ec;
            if (fs::exists(fs::symlink_status(dir / name, ec))) {
                kept.custom_mods.push_back(mod);
                break;
            }
        }
    }
    return kept;
}

// One file the clear set aside: where it was and where it went.
struct SetAsideMove {
    fs::path from, to;
    std::string shown;
};

// Puts the set-aside files back under their own names, last moved first.
// A name taken meanwhile keeps its new file; the set-aside one stays where
// it went and is named in the log.
void put_back(std::string_view profile_id, const std::vector<SetAsideMove>& moves) {
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(move->from, ec))) {
            logging::warn(kModsLogTarget, "Could not put back mod {} of profile {}: a file of that name is there now; it stays in {}",
                          move->shown, profile_id, paths::quoted_path(move->to));
            continue;
        }
        fs::rename(move->to, move->from, ec);
        if (ec) {
            logging::warn(kModsLogTarget, "Could not put back mod {} of profile {}: {}; it stays in {}", move->shown,
                          profile_id, profile_dirs::os_error_text(ec), paths::quoted_path(move->to));
        } else {
            logging::info(kModsLogTarget, "Put back mod {} of profile {}", move->shown, profile_id);
        }
    }
}

// The clear of the profile's folder `dir` for `change`: the player's files
// set aside, then the change, then the launcher's own files deleted in the
// folder of the profile the change answers (it may have been renamed). A
// set-aside or a change that fails puts back what was set aside and lists
// again what is in the folder; nothing of the launcher's is deleted then.
Status clear_locked(std::string_view profile_id, const fs::path& dir, const fs::path& list_path,
                    const std::optional<std::vector<std::string>>& named, const ProfileChange& change) {
    const fs::path aside_dir = dir.parent_path() / kSetAsideFolder;
    const FileRead list = read_mods_file(list_path);
    const PlacedRead placed = read_placed_record(dir);
    if (placed.state == FileState::Unreadable) {
        logging::warn(kModsLogTarget, "The record of the launcher's mods in profile {} cannot be read ({}); every mod is set aside",
                      profile_id, placed.error);
    }
    const ClearPlan plan = plan_clear(dir, list, placed.data);
    if (named) {
        if (const auto unnamed = not_named(plan.shown.set_aside, *named); !unnamed.empty()) {
            logging::warn(kModsLogTarget, "Not clearing the mods of profile {}: {} came into the folder after the question",
                          profile_id, fmt::join(unnamed, ", "));
            return fail(fmt::format("{}: {} would also be set aside. Nothing was moved.", kModsFolderChanged,
                                    fmt::join(unnamed, ", ")));
        }
    }

    if (list.state == FileState::Unreadable) {
        logging::warn(kModsLogTarget, "The mods list of profile {} cannot be read: {}", profile_id, list.error);
        auto aside = store_file::keep_aside(list_path, system_clock().now());
        if (!aside) return fail(fmt::format("Failed to write mods data: could not keep the unreadable file: {}", aside.error()));
        logging::warn(kModsLogTarget, "Kept the unreadable mods list as {}; no mod of profile {} is deleted",
                      paths::quoted_path(aside.value()), profile_id);
    }
    // The listed mods all leave the folder (or left it already): the list is
    // written empty before anything moves.
    const bool list_emptied = list.state == FileState::Unreadable || !list.data.custom_mods.empty();
    if (list_emptied) {
        if (auto written = write_mods_file(list_path, ProfileModsData{}); !written) return written;
    }
    std::vector<SetAsideMove> moves;
    const auto undo = [&](std::string failure) -> Status {
        put_back(profile_id, moves);
        if (list_emptied) {
            if (auto relisted = write_mods_file(list_path, still_in_folder(list.data, dir)); !relisted) {
                logging::warn(kModsLogTarget, "Could not list the mods still in profile {} again: {}", profile_id,
                              relisted.error());
            }
        }
        return fail(std::move(failure));
    };

    for (std::size_t i = 0; i < plan.set_aside.size(); ++i) {
        const std::string& shown = plan.shown.set_aside[i];
        std::error_code ec;
        fs::create_directories(aside_dir, ec);
        const fs::path from = dir / plan.set_aside[i];
        const fs::path to = ec ? fs::path() : free_name_in(aside_dir, plan.set_aside[i].native());
        // A link moves as a link: rename never follows it.
        if (!ec) fs::rename(from, to, ec);
        if (ec) return undo(fmt::format("Failed to set aside mod {}: {}", shown, profile_dirs::os_error_text(ec)));
        moves.push_back(SetAsideMove{from, to, shown});
        logging::info(kModsLogTarget, "Set aside mod {} of profile {}", shown, profile_id);
    }

    auto changed = change();
    if (!changed) return undo(changed.error());
    auto now_dir = profile_mods_dir(changed.value());
    if (!now_dir) return now_dir.failure();

    for (std::size_t i = 0; i < plan.remove.size(); ++i) {
        std::error_code ec;
        if (fs::remove(now_dir.value() / plan.remove[i], ec)) {
            logging::info(kModsLogTarget, "Removed the launcher's mod {} of profile {}", plan.shown.remove[i], profile_id);
        } else if (ec) {
            logging::warn(kModsLogTarget, "Failed to remove the launcher's mod {} of profile {}: {}", plan.shown.remove[i],
                          profile_id, profile_dirs::os_error_text(ec));
        }
    }
    if (placed.state != FileState::Missing) {
        if (auto written = write_placed_record(now_dir.value(), still_present(placed.data, now_dir.value())); !written) {
            logging::warn(kModsLogTarget, "{}", written.error());
        }
    }
    return {};
}

}  // namespace

Result<ModsClearPlan> plan_clear_profile_mods(std::string_view profile_id) {
    auto dir = profile_mods_dir(profile_id);
    if (!dir) return dir.failure();
    auto list_path = get_profile_mods_data_path(profile_id);
    if (!list_path) return list_path.failure();
    return plan_clear(dir.value(), read_mods_file(list_path.value()), read_placed_record(dir.value()).data).shown;
}

Status clear_profile_mods_for_change(std::string_view profile_id, const std::optional<std::vector<std::string>>& named,
                                     const ProfileChange& change) {
    auto dir = profile_mods_dir(profile_id);
    if (!dir) return dir.failure();
    auto list_path = get_profile_mods_data_path(profile_id);
    if (!list_path) return list_path.failure();
    return with_profile_mods_lock(profile_id,
                                  [&] { return clear_locked(profile_id, dir.value(), list_path.value(), named, change); });
}

Status clear_profile_mods(std::string_view profile_id, const std::optional<std::vector<std::string>>& named) {
    const std::string id(profile_id);
    return clear_profile_mods_for_change(profile_id, named, [&]() -> Result<std::string> { return id; });
}

namespace {

// The names of the set-aside folder's entries, sorted; none when it is missing.
std::vector<std::string> entry_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : list_entries(dir)) names.push_back(entry_name(entry));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

Result<SetAsideMods> get_profile_set_aside_mods(std::string_view profile_id) {
    auto dir = profile_mods_dir(profile_id);
    if (!dir) return dir.failure();
    // The clear's own rule, changing nothing: what the player is told will
    // move is what the clear moves.
    auto plan = plan_clear_profile_mods(profile_id);
    if (!plan) return plan.failure();
    const fs::path folder = dir.value().parent_path() / kSetAsideFolder;
    SetAsideMods answer;
    answer.folder = utf8::lossy(folder.native());
    answer.setAside = entry_names(folder);
    answer.toSetAside = std::move(plan->set_aside);
    return answer;
}

std::vector<std::string> get_installed_mods() { return jar_names(shared_mods_dir(), false); }

void clear_mods() {
    for (const auto& entry : list_entries(shared_mods_dir())) {
        std::error_code ec;
        if (!fs::is_regular_file(entry.path(), ec)) continue;
        if (entry.path().extension() == kJar) fs::remove(entry.path(), ec);
    }
}

Result<std::optional<std::vector<std::string>>> set_aside_argument(const lib::Args& args, std::size_t i) {
    if (!args.has(i) || args.json(i).is_null()) return std::optional<std::vector<std::string>>();
    const Json& value = args.json(i);
    if (!value.is_array()) return args.invalid(i, "expected a sequence");
    std::vector<std::string> names;
    for (const auto& item : value) {
        if (!item.is_string()) return args.invalid(i, "expected a sequence of strings");
        names.push_back(item.get<std::string>());
    }
    return std::optional<std::vector<std::string>>(std::move(names));
}

void register_profile_mods_commands() {
    lib::bind("get_profile_custom_mods", [](const lib::Args& args) -> Result<OJson> {
        return jr::to_ojson(get_profile_custom_mods(args.str(0)));
    });
    lib::bind("get_profile_mod_files", [](const lib::Args& args) -> Result<OJson> {
        return OJson(get_profile_mod_files(args.str(0)));
    });
    lib::bind("clear_profile_mods", [](const lib::Args& args) -> Result<OJson> {
        auto named = set_aside_argument(args, 1);
        if (!named) return named.failure();
        if (auto cleared = clear_profile_mods(args.str(0), named.value()); !cleared) return cleared.failure();
        return OJson(nullptr);
    });
    lib::bind("get_profile_set_aside_mods", [](const lib::Args& args) -> Result<OJson> {
        auto found = get_profile_set_aside_mods(args.str(0));
        if (!found) return found.failure();
        return jr::to_ojson(found.value());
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
