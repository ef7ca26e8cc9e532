// The loader installers the launch calls when a profile's loader version has
// gone missing. They are called without an application handle, so they send
// no progress events.
//
// Forge and NeoForge have their installers in commands/mods. Fabric's is
// not part of the launcher yet: until it is, it answers "Not implemented",
// and the launch reports the profile as corrupted.
#pragma once

#include <string>

#include <fmt/format.h>

#include "commands/mods/forge_install.hpp"
#include "commands/mods/neoforge_install.hpp"
#include "lib/app_handle.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr const char* kInstallerNotImplemented = "Not implemented";

// Installs the Fabric loader for `minecraft_version`; the installed id.
inline Result<std::string> install_fabric_internal(const std::string& minecraft_version, AppHandle* app = nullptr) {
    (void)minecraft_version;
    (void)app;
    return fail(kInstallerNotImplemented);
}

}  // namespace orvalis::commands::mods
