// The HUD mod into profiles: one profile (`install_hud_mod`, and the preset
// install), or every profile that can load a build (`sync_hud_mods`, run by
// the page shortly after it starts).
#pragma once

#include <string_view>

#include "commands/mods/hud_helpers.hpp"
#include "downloading/effects.hpp"
#include "net/http/client.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// Brings the build's cache up to date and copies it into the profile (its
// record written through `recorder`, when given).
Status install_hud_mod_for_profile(const net::http::HttpClient& client, std::string_view profile_id,
                                   std::string_view build, const downloading::Effects& effects = {},
                                   PlacedModsRecorder* recorder = nullptr);

// The command: the build that suits the game version and loader, into the
// profile. "No HUD mod available for {} (loader: {})" when there is none.
Status install_hud_mod(std::string_view profile_id, std::string_view minecraft_version,
                       const std::optional<std::string>& mod_loader, const downloading::Effects& effects = {});

// One build: refresh its cache, then copy it into every eligible profile
// that does not hold the current file. Never fails; failures are recorded.
HudSyncResult sync_hud_mod_for_version(const net::http::HttpClient& client, std::string_view build,
                                       const downloading::Effects& effects = {});

// Every build in order. Fails only when the HTTP client cannot be built.
Result<HudSyncAllResult> sync_hud_mods(const downloading::Effects& effects = {});

void register_hud_commands();

}  // namespace orvalis::commands::mods
