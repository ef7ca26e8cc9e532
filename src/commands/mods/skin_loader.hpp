// The skin-loader mod's configuration in every profile.
//
// Profiles may carry the CustomSkinLoader client mod. It reads
// "CustomSkinLoader/CustomSkinLoader.json" in the profile's game directory
// and keeps its caches ("caches", "ProfileCache") beside it. With custom
// skins on, the file lists the maker's texture source first, then the game
// vendor's API; with them off, the game's own profile textures first, and
// the mod's JAR is renamed with ".disabled" so the game does not load it.
//
// The user's choice is `skinsEnabled` in the settings. It is applied to
// the folder under <game dir>/profiles of every profile the launcher knows
// (a folder no profile owns is left alone) when it changes, when the caches
// are cleared and once at every start of the launcher.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr std::string_view kSkinLoaderLogTarget = "orvalis_lib::commands::mods";

// The configuration object: the twelve fixed keys and `loadlist`.
Json base_csl_config(Json loadlist);

// The two load lists: the maker's textures then the vendor's API ("full"),
// or the game profile then the vendor's API ("mojang-only").
Json full_csl_load_list();
Json mojang_only_csl_load_list();

// The file's bytes: sorted keys, two-space indentation, no final line feed.
std::string csl_config_text(bool skins_enabled);

// Writes the configuration of one profile. Failures:
// "Invalid profile id: {}", "Failed to create CustomSkinLoader config directory: {}",
// "Failed to serialize CustomSkinLoader config: {}", "Failed to write CustomSkinLoader config: {}".
Status write_custom_skin_loader_config(std::string_view profile_id, bool skins_enabled);

// Enables or disables the mod's JAR in the profile's "mods" folder by its
// name; true when a name changed. Failures: "Invalid profile id: {}",
// "Failed to read mods directory: {}", "Failed to enable CustomSkinLoader mod: {}",
// "Failed to disable CustomSkinLoader mod: {}".
Result<bool> toggle_csl_mod_file(std::string_view profile_id, bool enable);

// Saves the setting, then clears each profile's caches and configuration,
// switches the JAR and writes the configuration. Failures: the settings
// save, "Failed to read profiles directory: {}".
Status set_skins_enabled(bool enabled);

// Clears the caches of every profile that has a configuration folder and
// writes its configuration afresh; answers how many. Failure:
// "Failed to read profiles directory: {}".
Result<std::uint32_t> clear_skin_loader_cache();

// Writes every profile's configuration from the setting; never fails.
void refresh_all_csl_configs();

// Binds set_skins_enabled and clear_skin_loader_cache.
void register_skin_loader_commands();

}  // namespace orvalis::commands::mods
