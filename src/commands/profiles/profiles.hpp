// The profiles store "profiles.json" in the launcher data directory: the list
// of profiles in creation order and the selected one, the profile-name rule
// and the profile commands of the page.
//
// Every command reads the whole store, changes it and writes it back under
// the store's lock; nothing of the store stays in memory between commands.
// Writes go to a temporary sibling that is flushed and renamed over the
// store, so a reader on another thread (the launch, the mod commands) never
// sees half a file. A store that cannot be parsed is kept aside as
// "profiles.json.corrupt-<UTC stamp>" before the first write replaces it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/json_reader.hpp"
#include "util/result.hpp"
#include "util/time_format.hpp"

namespace orvalis::commands::profiles {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::profiles";
inline constexpr std::string_view kProfilesFileName = "profiles.json";

// A creation time as the store keeps it: read from any RFC 3339 date-time,
// written in UTC with a trailing "Z" (time_format::store_time).
struct StoreTime {
    time_format::TimePoint value{};
    friend bool operator==(const StoreTime&, const StoreTime&) = default;
};

struct Profile {
    std::string id;         // the validated name; names the profile's game directory
    std::string name;       // equal to id after every create and rename
    std::string accountId;  // empty: the active account
    std::string version;
    std::string javaPath;   // "auto" or a Java executable
    std::uint32_t memory = 0;  // MiB
    StoreTime createdAt;
    std::optional<std::string> modLoader;  // null in profiles stored by older launchers
    std::optional<std::string> modPreset;

    static constexpr std::string_view json_name = "Profile";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("id", &Profile::id), jr::field("name", &Profile::name),
                               jr::field("accountId", &Profile::accountId), jr::field("version", &Profile::version),
                               jr::field("javaPath", &Profile::javaPath), jr::field("memory", &Profile::memory),
                               jr::field("createdAt", &Profile::createdAt),
                               jr::field("modLoader", &Profile::modLoader),
                               jr::field("modPreset", &Profile::modPreset));
    }
    friend bool operator==(const Profile&, const Profile&) = default;
};

struct ProfilesData {
    std::vector<Profile> profiles;
    std::optional<std::string> selectedProfile;

    static std::vector<Profile> no_profiles() { return {}; }
    static constexpr std::string_view json_name = "ProfilesData";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field_or("profiles", &ProfilesData::profiles, &ProfilesData::no_profiles),
                               jr::field("selectedProfile", &ProfilesData::selectedProfile));
    }
    friend bool operator==(const ProfilesData&, const ProfilesData&) = default;
};

// One JAR of a profile's "mods" folder, as get_profile_mods lists it.
struct ProfileMod {
    std::string filename;
    std::uint64_t size = 0;

    static constexpr std::string_view json_name = "ProfileMod";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("filename", &ProfileMod::filename), jr::field("size", &ProfileMod::size));
    }
    friend bool operator==(const ProfileMod&, const ProfileMod&) = default;
};

// The minimal view of one profile that the mod-loader and mod commands read
// ("commands::mods::load_profiles_for_hud_sync", the Fabric status): they need
// only the id, the game version and the loader, and must keep working on
// stores that this module would refuse for an unrelated field.
struct ProfileData {
    std::string id;
    std::string version;
    std::optional<std::string> modLoader;  // absent or null: none

    static constexpr std::string_view json_name = "ProfileData";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("id", &ProfileData::id), jr::field("version", &ProfileData::version),
                               jr::field("modLoader", &ProfileData::modLoader));
    }
    friend bool operator==(const ProfileData&, const ProfileData&) = default;
};

// Reads the text of "profiles.json" as {profiles: [ProfileData]} ("profiles"
// required, every other key ignored). The mod commands log and answer an
// empty list on failure; this only parses.
Result<std::vector<ProfileData>> parse_profile_data_list(std::string_view text);

// --- The name rule ---------------------------------------------------------

inline constexpr std::size_t kMaxNameBytes = 50;

// The trimmed name, or one of the name messages. Pure.
Result<std::string> validate_profile_name(std::string_view name);

// True when `id` can name a profile directory: exactly a name that passes
// validate_profile_name unchanged (so already trimmed). Staging ids
// ("temp-<ms>-<suffix>") pass.
bool is_profile_id(std::string_view id);

// Whether a new id clashes with an existing one. Ids are compared byte for
// byte; on file systems that ignore letter case (macOS) two ids that differ
// only in ASCII case would share one directory, so they clash there too.
bool ids_clash(std::string_view a, std::string_view b, bool fold_case);
// The rule for the system this program runs on.
bool ids_clash(std::string_view a, std::string_view b);

// --- The store -------------------------------------------------------------

// <data dir>/profiles.json; creates the launcher data directory on the way
// (a failure shows up when the file is read or written).
std::filesystem::path get_profiles_path();

// The exact bytes the store is written as: two-space pretty JSON, keys in
// declared order, no final line feed.
std::string profiles_file_text(const ProfilesData& data);

// The store's lock. Commands hold it across their read-change-write; the
// functions below take it themselves, so holding it while calling them is
// fine (it is recursive).
std::unique_lock<std::recursive_mutex> lock_store();

// What reading the store found.
struct StoreRead {
    ProfilesData data;
    bool unreadable = false;  // the file exists but could not be read or parsed
};

// Reads the store. A missing file is written with the defaults (a failure
// of that write is ignored) unless `create_when_missing` is false; an
// unreadable one answers the defaults and is left untouched.
StoreRead read_profiles_store(bool create_when_missing = true);

// The stored profiles, or the defaults; never fails.
ProfilesData load_profiles();

// Writes the whole store: "Failed to serialize profiles: {}" or
// "Failed to write profiles: {}".
Status save_profiles_data(const ProfilesData& data);

// --- Commands ----------------------------------------------------------------

struct NewProfile {
    std::string name;
    std::string accountId;
    std::string version;
    std::optional<std::string> javaPath;
    std::optional<std::uint32_t> memory;
    std::optional<std::string> modLoader;
    std::optional<std::string> modPreset;
};

struct ProfileChanges {
    std::optional<std::string> name;
    std::optional<std::string> accountId;
    std::optional<std::string> version;
    std::optional<std::string> javaPath;
    std::optional<std::uint32_t> memory;
    std::optional<std::string> modLoader;
    std::optional<std::string> modPreset;
};

std::vector<Profile> get_profiles();
Result<Profile> create_profile(const NewProfile& request, const Clock& clock = system_clock());
// With `set_aside` (the files the player was told would move, as
// get_profile_set_aside_mods named them) the profile's mods folder is
// cleared for the change (commands::mods::clear_profile_mods_for_change):
// a change refused after the clear, by a rename or a store write, puts the
// player's files back, so the profile never stays on its old version with
// an empty mods folder.
Result<Profile> update_profile(std::string_view id, const ProfileChanges& changes,
                               const std::optional<std::vector<std::string>>& set_aside = std::nullopt);
// What update_profile would refuse for the profile `id` renamed to `name`
// (no rename when absent), answered with its message before anything
// changes: an unknown profile, the name rule, another profile's id, and a
// directory that stands where the profile's would be renamed to. The
// editor asks this before it moves any of the profile's mods. `fold_case`
// as for ids_clash; the second form takes this system's rule.
Status check_profile_update(std::string_view id, const std::optional<std::string>& name, bool fold_case);
Status check_profile_update(std::string_view id, const std::optional<std::string>& name);
Status delete_profile(std::string_view id);
std::optional<Profile> get_selected_profile();
Status set_selected_profile(std::string_view id);
// JAR files (and disabled ones) of the profile's "mods" folder, sorted by
// lower-cased name; "Invalid profile id: {}" for an id that cannot name a
// profile directory.
Result<std::vector<ProfileMod>> get_profile_mods(std::string_view profile_id);

// Binds the commands above to the command table.
void register_profiles_commands();

}  // namespace orvalis::commands::profiles

namespace orvalis::jr {

template <>
struct Codec<commands::profiles::StoreTime> {
    static ReadResult<commands::profiles::StoreTime> read(const Node& n) {
        if (n.kind != Node::Kind::String) return detail::type_error(n, "a string");
        auto parsed = time_format::parse_rfc3339(n.string);
        if (!parsed) return ReadError{parsed.error(), n.end};
        return commands::profiles::StoreTime{parsed.value()};
    }
    static OJson write(const commands::profiles::StoreTime& v) { return time_format::store_time(v.value); }
};

}  // namespace orvalis::jr
