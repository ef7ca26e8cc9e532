// Which loader version the launcher installs for a game version, and whether
// one is already present in the shared game directory.
//
// Loader versions live beside the game versions in <game dir>/versions,
// named by their installers:
//   Fabric    "fabric-loader-{loader}-{game}"
//   Forge     "{game}-forge{forge}"      (only 1.8.9: one fixed build)
//   NeoForge  "{game}-neoforge{build}"   (one pinned build per game version)
// The page's five detection commands only look at names and files: they
// never fetch, create or repair anything.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr std::string_view kLoaderLogTarget = "orvalis_lib::commands::mods";

inline constexpr std::string_view kFabricIdPrefix = "fabric-loader-";

// Whether a name in "versions" is a loader version for game version `mc`.
bool is_fabric_version_name(std::string_view name, std::string_view mc);    // "fabric-loader-" ... "-{mc}"
bool is_forge_version_name(std::string_view name, std::string_view mc);     // "{mc}-forge" ...
bool is_neoforge_version_name(std::string_view name, std::string_view mc);  // "{mc}-neoforge" ...

// The Fabric version id "fabric-loader-{loader}-{mc}".
std::string fabric_version_id(std::string_view loader_version, std::string_view mc);

// The NeoForge build pinned for a game version (exact match), or
// "NeoForge is not supported for Minecraft {}".
Result<std::string> resolve_neoforge_version(std::string_view mc);
// "{mc}-neoforge{build}" for a build of `resolve_neoforge_version`.
std::string neoforge_version_id(std::string_view mc, std::string_view build);

// The Forge version id for 1.8.9, or "Forge is not supported for Minecraft {}".
Result<std::string> get_forge_version(std::string_view mc);
// The NeoForge version id, or "NeoForge is not supported for Minecraft {}".
Result<std::string> get_neoforge_version(std::string_view mc);

// A Fabric version for `mc` whose description is present (any of them).
bool is_fabric_installed(std::string_view mc);
// The first Forge version for `mc` in listing order decides: whether its
// description is present. Logs "Failed to read versions directory: {}" at
// Error when "versions" cannot be listed.
bool is_forge_installed(std::string_view mc);
// Whether the pinned NeoForge version's description and NeoForge's own
// universal JAR under "libraries" are both present; fails for a game
// version without a build.
Result<bool> is_neoforge_installed(std::string_view mc);

// Binds get_forge_version, get_neoforge_version, is_fabric_installed,
// is_forge_installed and is_neoforge_installed.
void register_loader_detection_commands();

}  // namespace orvalis::commands::mods
