// The mods a user added to a profile one by one: "mods.json" beside the
// profile's "mods" folder, one `CustomModInfo` per mod from the repository
// or from a local file; and the listings and clean-ups of a profile's mods
// folder and of the shared folder <game>/mods.
//
// Every change of "mods.json" goes through `update_profile_mods_data`: one
// lock per profile around read, change and write, seen by every launcher
// process on the game directory, the write through a temporary sibling, so
// overlapping installs and removals lose no entry. A
// file that cannot be read counts as an empty list and is kept aside before
// the first write replaces it.
#pragma once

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

// The profile's list; empty when the file is missing or unreadable.
ProfileModsData load_profile_mods_data(std::string_view profile_id);
// Writes the list. "Failed to create mods data directory: {}",
// "Failed to serialize mods data: {}" or "Failed to write mods data: {}".
Status save_profile_mods_data(std::string_view profile_id, const ProfileModsData& data);
// Reads, changes and writes the list under the profile's lock; a failure
// of `change` is answered as it is and nothing is written.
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
// Empties the profile's mods folder for a new version, loader or preset: the
// mods the player added (those in "mods.json") move into the profile's
// folder "mods-set-aside" and leave the list; the launcher's own JARs are
// deleted. "Failed to set aside mod {}: {}" when one cannot be moved; then
// nothing is deleted.
Status clear_profile_mods(std::string_view profile_id);
std::vector<std::string> get_installed_mods();
void clear_mods();

void register_profile_mods_commands();

}  // namespace orvalis::commands::mods
