// The mods a user added to a profile one by one: "mods.json" beside the
// profile's "mods" folder, one `CustomModInfo` per mod from the repository
// or from a local file; the record of the files the launcher placed there
// itself (preset mods, the HUD build); and the listings and clean-ups of a
// profile's mods folder and of the shared folder <game>/mods.
//
// Every change of "mods.json", of the placement record and of the folder
// by an install or a clear holds one lock per profile, seen by every
// launcher process on the game directory; a change waits for another
// change, in this process or another, for kModsLockWait at most and then
// fails with kProfileModsBusyHere or kProfileModsBusy. Every read of these
// files is bounded (kMaxModsStoreBytes) and never waits on a FIFO. Files
// are written through a temporary sibling, so overlapping installs and
// removals lose no entry. A "mods.json" that
// cannot be read counts as an empty list and is kept aside before the
// first write replaces it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "util/json_reader.hpp"
#include "util/result.hpp"

namespace orvalis::lib {
class Args;
}

namespace orvalis::commands::mods {

struct CustomModInfo {
    std::string slug;
    std::string name;
    std::string filename;
    std::string version;
    std::optional<std::string> modrinth_id;
    std::optional<std::string> icon_url;
    std::optional<std::uint64_t> file_size;
    bool is_manual = false;
    std::string installed_at;

    static constexpr std::string_view json_name = "CustomModInfo";
    static constexpr auto json_fields() {
        return std::make_tuple(
            jr::field("slug", &CustomModInfo::slug), jr::field("name", &CustomModInfo::name),
            jr::field("filename", &CustomModInfo::filename), jr::field("version", &CustomModInfo::version),
            jr::field("modrinth_id", &CustomModInfo::modrinth_id), jr::field("icon_url", &CustomModInfo::icon_url),
            jr::field("file_size", &CustomModInfo::file_size), jr::field("is_manual", &CustomModInfo::is_manual),
            jr::field("installed_at", &CustomModInfo::installed_at));
    }
    bool operator==(const CustomModInfo&) const = default;
};

struct ProfileModsData {
    std::vector<CustomModInfo> custom_mods;

    static constexpr std::string_view json_name = "ProfileModsData";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("custom_mods", &ProfileModsData::custom_mods));
    }
    bool operator==(const ProfileModsData&) const = default;
};

// <game>/profiles/<id>/mods.json; "Invalid profile id: {}" for an id that
// cannot name a profile directory.
Result<std::filesystem::path> get_profile_mods_data_path(std::string_view profile_id);
// The name of the lock file (get_lock_path) that every change of the
// profile's "mods.json" holds, in this process and in any other.
std::string mods_data_lock_name(std::string_view profile_id);
// <game>/profiles/<id>/mods, likewise.
Result<std::filesystem::path> profile_mods_dir(std::string_view profile_id);
// <game>/mods.
std::filesystem::path shared_mods_dir();

// Beside a profile's "mods" folder: where its player's own mods go when a
// new version, loader or preset replaces the mods.
inline constexpr std::string_view kSetAsideFolder = "mods-set-aside";

// How long a change of a profile's mods waits for another change of them,
// in another launcher process or in this one, and what it answers then.
inline constexpr std::chrono::seconds kModsLockWait{5};
inline constexpr std::string_view kProfileModsBusy =
    "Another launcher is changing this profile's mods. Try again when it has finished.";
inline constexpr std::string_view kProfileModsBusyHere =
    "The launcher is still changing this profile's mods. Try again when it has finished.";

// The most "mods.json" and the placement record may hold: a list of
// thousands of mods takes a few MiB; a larger file is unreadable.
inline constexpr std::uint64_t kMaxModsStoreBytes = 16ull * 1024 * 1024;

// One file the launcher put into a profile's mods folder itself, as it was
// then: a clear may delete it only while it is still that file.
struct PlacedModFile {
    std::string filename;
    std::uint64_t size = 0;
    std::string sha256;

    static constexpr std::string_view json_name = "PlacedModFile";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("filename", &PlacedModFile::filename),
                               jr::field("size", &PlacedModFile::size), jr::field("sha256", &PlacedModFile::sha256));
    }
    bool operator==(const PlacedModFile&) const = default;
};

struct PlacedModFiles {
    std::vector<PlacedModFile> placed;

    static constexpr std::string_view json_name = "PlacedModFiles";
    static constexpr auto json_fields() { return std::make_tuple(jr::field("placed", &PlacedModFiles::placed)); }
    bool operator==(const PlacedModFiles&) const = default;
};

// Inside the mods folder, so that it travels with the files when a preset
// installed into a staging profile is moved into place; the game loads only
// JARs and skips hidden files.
inline constexpr std::string_view kPlacedRecordName = ".orvalis-placed.json";

// Records `file` (a file the launcher has just written into the profile's
// mods folder) with its size and SHA-256, replacing an older entry of the
// same name and dropping entries whose files are gone.
Status record_placed_mod(std::string_view profile_id, const std::filesystem::path& file);

// The same for the many files of one install, written to the record once:
// add() takes each file's size and SHA-256 as it is placed; commit() (or
// the end of the recorder, on every way out of the install) writes them.
class PlacedModsRecorder {
public:
    explicit PlacedModsRecorder(std::string profile_id);
    ~PlacedModsRecorder();
    PlacedModsRecorder(const PlacedModsRecorder&) = delete;
    PlacedModsRecorder& operator=(const PlacedModsRecorder&) = delete;

    Status add(const std::filesystem::path& file);
    Status commit();

private:
    std::string profile_id_;
    std::vector<PlacedModFile> pending_;
};

// The launcher renamed its own file `from` to `to` in the profile's mods
// folder (the skin loader disabled or enabled): the record follows, as long
// as the file is still the one it placed.
Status rename_placed_mod(std::string_view profile_id, std::string_view from, std::string_view to);

// The profile's list; empty when the file is missing or unreadable.
ProfileModsData load_profile_mods_data(std::string_view profile_id);
// Writes the list. "Failed to create mods data directory: {}",
// "Failed to serialize mods data: {}" or "Failed to write mods data: {}".
Status save_profile_mods_data(std::string_view profile_id, const ProfileModsData& data);
// Reads, changes and writes the list under the profile's lock; a failure
// of `change` is answered as it is and nothing is written. `change` may
// also change the mods folder (a local JAR copied in): nothing else changes
// the profile's mods meanwhile. kProfileModsBusy when another launcher
// process keeps the lock.
Status update_profile_mods_data(std::string_view profile_id, const std::function<Status(ProfileModsData&)>& change);

// The pretty file text: two-space indentation, no final line feed.
std::string mods_data_text(const ProfileModsData& data);

// Whether an enabled JAR in `dir` carries the slug (or its "-"/"_"
// variants) in its lower-cased name; a link that leads nowhere is no JAR.
bool check_mod_installed_in_dir(const std::filesystem::path& dir, std::string_view slug);

// The commands.
std::vector<CustomModInfo> get_profile_custom_mods(std::string_view profile_id);
std::vector<std::string> get_profile_mod_files(std::string_view profile_id);
Status remove_custom_mod(std::string_view profile_id, std::string_view slug);
// Empties the profile's mods folder for a new version, loader or preset.
// Only a file the launcher placed itself and that is still that file (in
// the placement record under that very name, same size and SHA-256, not
// listed in "mods.json") is deleted; every other JAR, enabled or disabled,
// and every link named like one (moved as a link) goes into the profile's
// folder "mods-set-aside" under its own name, byte for byte, earlier copies
// there kept under free names. When "mods.json" cannot be read nothing is
// deleted at all, and the unreadable file is kept beside it. The list is
// written before any file moves, to what it will be once the listed mods
// left; so a kill leaves at worst a JAR in the folder the list does not
// name, which the next clear sets aside. "Failed to set aside mod {}: {}"
// when one cannot be moved: the files already set aside go back, the list
// names again those in the folder, and nothing is deleted;
// kProfileModsBusy when another launcher keeps the lock.
//
// `named`: the files the player was told would be set aside, by the names
// get_profile_set_aside_mods gave. A JAR that came into the folder since
// would be moved without the player knowing: the clear moves nothing then
// and answers kModsFolderChanged with the new names, so the player is asked
// again.
inline constexpr std::string_view kModsFolderChanged = "The mods folder changed after you confirmed";
Status clear_profile_mods(std::string_view profile_id, const std::optional<std::vector<std::string>>& named = std::nullopt);

// The command argument `i` holding the names the player was told of: absent
// or null for none, else an array of strings (the framework's
// invalid-arguments failure otherwise).
Result<std::optional<std::vector<std::string>>> set_aside_argument(const lib::Args& args, std::size_t i);

// A change of the profile that needs its mods folder cleared (a new
// version, loader or preset); it answers the profile's id afterwards, which
// a rename changes.
using ProfileChange = std::function<Result<std::string>()>;
// Clears the folder as clear_profile_mods does, runs `change` once the
// player's files are set aside, still holding the profile's mods lock, and
// deletes the launcher's own files only once `change` succeeded. When
// `change` fails the set-aside files go back into the folder, the list
// names them again and the answer is the change's failure: a refused change
// never leaves the profile as it was but without its mods.
Status clear_profile_mods_for_change(std::string_view profile_id, const std::optional<std::vector<std::string>>& named,
                                     const ProfileChange& change);

// What clear_profile_mods would do with the folder as it is now, read only
// (get_profile_set_aside_mods tells the player from it): the JARs that
// would be set aside (enabled, disabled, links) and the launcher's own that would be
// deleted, in listing order. A preset JAR the player disabled is set aside:
// only a file under the very name the launcher gave it is its own.
struct ModsClearPlan {
    std::vector<std::string> set_aside;
    std::vector<std::string> remove;
    bool list_unreadable = false;  // "mods.json" cannot be read: it is kept aside, nothing is deleted
};
Result<ModsClearPlan> plan_clear_profile_mods(std::string_view profile_id);

std::vector<std::string> get_installed_mods();
// What a clear of the profile's mods folder would set aside, and what the
// set-aside folder holds already: read without changing anything, so the
// player is told before a new version, loader or preset moves a file.
struct SetAsideMods {
    std::string folder;                   // the profile's "mods-set-aside", absolute
    std::vector<std::string> setAside;    // its entries now, sorted by name
    std::vector<std::string> toSetAside;  // the entries of mods/ the next clear would move there

    static constexpr std::string_view json_name = "SetAsideMods";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("folder", &SetAsideMods::folder), jr::field("setAside", &SetAsideMods::setAside),
                               jr::field("toSetAside", &SetAsideMods::toSetAside));
    }
    bool operator==(const SetAsideMods&) const = default;
};
Result<SetAsideMods> get_profile_set_aside_mods(std::string_view profile_id);

void clear_mods();

void register_profile_mods_commands();

}  // namespace orvalis::commands::mods
