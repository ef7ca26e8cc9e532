// The Fabric update of one profile: brings the loader and the Fabric API to
// the versions the Fabric status reports as newest, each only when the
// status marks it as updatable, and tells the page its phases through
// "fabric-update-progress". The new Fabric API is downloaded and verified
// before the old one is removed, so a failed download keeps the old file.
#pragma once

#include <string>

#include "commands/loaders/fabric_status.hpp"
#include "lib/app_handle.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr const char* kFabricUpdateEvent = "fabric-update-progress";

// Answers the status computed afresh after the update.
Result<FabricUpdateStatus> update_fabric_components(AppHandle* app, const std::string& profile_id,
                                                    const LoaderEnvironment& loader = {});

}  // namespace orvalis::commands::mods
