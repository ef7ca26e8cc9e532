// Installing a built-in preset into a profile: each listed mod for the
// profile's game version and loader, their required dependencies pass after
// pass to the end of every chain (each mod once, so a cycle ends), the HUD
// mod and the skin-loader configuration. A required dependency that is not
// installed is in the answer's `skipped` with its cause. Preset mods
// are files in the mods folder only; "mods.json" is not touched. Each file
// the install downloads is recorded as the launcher's own (record_placed_mod),
// so that a later change of the profile's mods may delete it.
#pragma once

#include <string>

#include "commands/mods/mods_environment.hpp"
#include "commands/mods/presets.hpp"
#include "lib/app_handle.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

struct PresetRequest {
    std::string profile_id;
    std::string preset_id;
    std::string minecraft_version;
    std::string mod_loader;
};

Result<PresetInstallResult> install_mod_preset(const PresetRequest& request, AppHandle* app,
                                               const Environment& env = environment());

void register_preset_install_commands();

}  // namespace orvalis::commands::mods
