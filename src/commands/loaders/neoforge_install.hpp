// NeoForge for four game versions, one fixed build each. NeoForge's own
// installer is fetched, checked against its trusted digest, and run with
// Java in a private scratch directory that looks like a game directory; the
// version description it writes is patched, stored under the launcher's own
// id, and the libraries it fetched are copied into the shared "libraries".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/loaders/installer_download.hpp"  // kInstallerSizeLimit
#include "commands/loaders/loader_detection.hpp"  // resolve_neoforge_version
#include "lib/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// The setting that holds the trusted SHA-256 of one build's installer.
std::string neoforge_installer_pin_setting(const std::string& build);

// The installer's address below the NeoForge repository root.
std::string neoforge_installer_url(const std::string& repository_root, const std::string& build);

// The installer's description as the launcher stores it: `id` set to `id`,
// and every value after "--fml.mcVersion" in arguments.game set to
// `minecraft_version`.
Json patch_neoforge_description(Json description, const std::string& id, const std::string& minecraft_version);

// Copies every file below `source` to the same place below `destination`,
// creating directories as needed; a file that exists there is kept. The
// failure is the first system error met.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

// NeoForge's installer fetches about 100 MB of libraries and may run for
// long on a slow line; it is stopped only once it has printed nothing and
// written no byte for this long. How often its files are measured.
inline constexpr std::chrono::milliseconds kNeoForgeInstallerIdleLimit = std::chrono::minutes(5);
inline constexpr std::chrono::milliseconds kNeoForgeInstallerProbeInterval = std::chrono::seconds(2);

// Limits of one install; tests use small ones.
struct NeoForgeInstallEnvironment {
    std::chrono::milliseconds installer_idle_limit = kNeoForgeInstallerIdleLimit;
    std::uint64_t installer_size_limit = kInstallerSizeLimit;
};

// Installs NeoForge for `minecraft_version` below the game directory and
// answers the installed version id. With `app` it reports its progress.
Result<std::string> install_neoforge_internal(const std::string& minecraft_version, AppHandle* app = nullptr);
Result<std::string> install_neoforge_with(const std::string& minecraft_version, AppHandle* app,
                                          const NeoForgeInstallEnvironment& environment);

}  // namespace orvalis::commands::mods
