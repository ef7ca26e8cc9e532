// The loader installers the launch calls when a profile's loader version has
// gone missing. They are called without an application handle, so they send
// no progress events.
//
// Fabric's installer lives in commands/mods/fabric. The Forge and NeoForge
// installers are not part of the launcher yet: until they are, each answers
// "Not implemented" (Forge first refuses the game versions it never
// supports), and the launch reports the profile as corrupted.
#pragma once

#include <string>

#include <fmt/format.h>

#include "commands/mods/fabric.hpp"
#include "lib/app_handle.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr const char* kInstallerNotImplemented = "Not implemented";

// Installs Forge for `minecraft_version`; only 1.8.9 is supported.
inline Result<std::string> install_forge_internal(const std::string& minecraft_version, AppHandle* app = nullptr) {
    (void)app;
    if (minecraft_version != "1.8.9") return fail(fmt::format("Forge is not supported for Minecraft {}", minecraft_version));
    return fail(kInstallerNotImplemented);
}

// Installs NeoForge for `minecraft_version`; the installed id.
inline Result<std::string> install_neoforge_internal(const std::string& minecraft_version, AppHandle* app = nullptr) {
    (void)minecraft_version;
    (void)app;
    return fail(kInstallerNotImplemented);
}

}  // namespace orvalis::commands::mods
