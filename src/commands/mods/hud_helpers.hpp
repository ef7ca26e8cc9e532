// The maker's in-game HUD mod: its five builds, which profiles can load
// which build, and the file work every HUD command shares (the digest of a
// build, its copy into a profile, the Fabric API check, the minimal reading
// of "profiles.json").
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/mods/profile_mods.hpp"
#include "commands/profiles/profiles.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr std::string_view kHudLogTarget = "orvalis_lib::commands::mods";
inline constexpr std::string_view kHudPrefix = "orvalis-hud";

// In sync order; the last serves Forge on 1.8.9.
inline constexpr std::array<std::string_view, 5> kHudBuilds = {"1.21.1", "1.21.4", "1.21.11", "26.1", "1.8.9-forge"};

std::vector<std::string> get_supported_hud_versions();

// Whether a build is made for a game version: the same text, or the text
// followed by "." (so "1.21.1" serves "1.21.1.2" but not "1.21.10").
bool serves_game_version(std::string_view build, std::string_view minecraft_version);

// The build a profile of this game version and loader can load, or none.
std::optional<std::string> resolve_hud_version_for_profile(std::string_view minecraft_version,
                                                           const std::optional<std::string>& mod_loader);

// "orvalis-hud-{build}-latest.jar".
std::string hud_file_name(std::string_view build);
// <game dir>/hud-cache/orvalis-hud-{build}-latest.jar.
std::filesystem::path hud_cache_file(std::string_view build);

// Lower-case hexadecimal MD5 of a file. Failures: "Failed to open file: {}",
// "Failed to read file: {}".
Result<std::string> compute_md5(const std::filesystem::path& path);

// Puts the cached build into the profile's "mods" folder under its fixed
// name, replacing that build's older copies and leaving other builds alone.
// The new copy is complete before any old one goes, and is recorded as the
// launcher's own (record_placed_mod; through `recorder`, when given, with
// the other files of the same install). Failures: "Invalid profile id: {}",
// "Failed to create profile mods directory: {}", "Failed to copy HUD mod to
// profile: {}".
Status copy_hud_mod_to_profile(const std::filesystem::path& cached, std::string_view profile_id,
                               std::string_view build, PlacedModsRecorder* recorder = nullptr);

// Whether the profile's "mods" folder holds the Fabric API as an enabled JAR.
bool profile_has_fabric_api(std::string_view profile_id);

// Every profile's id, version and loader from "profiles.json"; an empty list
// (with a log line) when the file is missing, unreadable or malformed.
std::vector<profiles::ProfileData> load_profiles_for_hud_sync();

struct HudSyncResult {
    std::string version;
    bool updated = false;
    std::vector<std::string> profiles_updated;
    std::optional<std::string> error;
};

struct HudSyncAllResult {
    std::vector<HudSyncResult> results;
    std::uint32_t total_profiles_updated = 0;
};

OJson to_ojson(const HudSyncResult& result);
OJson to_ojson(const HudSyncAllResult& result);

void register_hud_helper_commands();

}  // namespace orvalis::commands::mods
