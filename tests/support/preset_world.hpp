// The mods of the built-in presets in the test mod repository, for game
// versions 1.21.4, 1.21.1 and 26.1.2 on Fabric: sodium requires sodium-core, which requires
// render-base (three passes); lazydfu has no build for 1.21.4;
// customskinloader is the skin-loader mod.
#pragma once

#include "mod_repository.hpp"

namespace orvalis::testing {

inline constexpr const char* kPresetGameVersion = "1.21.4";

// `with_fabric_api` false leaves "fabric-api" to another fixture.
void add_preset_projects(ModRepository& repository, bool with_fabric_api = true);

}  // namespace orvalis::testing
