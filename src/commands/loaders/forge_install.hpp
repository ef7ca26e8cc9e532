// Forge for game version 1.8.9: always the one build 11.15.1.2318. The
// installer JAR is streamed into a private scratch directory, checked
// against its trusted digest and read there: only its
// "install_profile.json" entry, by name. The
// version description inside is stored as a new version, its libraries are
// fetched as one batch, and the game's 1.8.9 client JAR is copied beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/loaders/installer_download.hpp"
#include "downloading/download_manager.hpp"
#include "lib/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr const char* kForgeGameVersion = "1.8.9";
inline constexpr const char* kForgeBuild = "1.8.9-11.15.1.2318-1.8.9";
// The settings pinning the installer's SHA-256 and SHA-1 (see lib/endpoints).
inline constexpr const char* kForgeInstallerPinSetting = "forge_installer_sha256";
inline constexpr const char* kForgeInstallerSha1Setting = "forge_installer_sha1";
// The id the installer's description gives that build.
inline constexpr const char* kForgeVersionId = "1.8.9-forge1.8.9-11.15.1.2318-1.8.9";

// The installer's address below the Forge repository root.
std::string forge_installer_url(const std::string& repository_root);

// One batch item per library of `version_info` that takes part and is not
// on disk yet, in profile order: libraries with a "disallow" rule, with a
// coordinate that is not group:artifact:version of plain names, or whose
// file exists below `libraries_dir` are left out. Forge's own library is
// fetched as its "universal" JAR and stored under the plain name. The
// path in the URL has its segments percent-encoded; the file's is plain.
std::vector<downloading::download_manager::DownloadItem> forge_library_items(const Json& version_info,
                                                                             const std::filesystem::path& libraries_dir,
                                                                             const std::string& default_root);

// Outside effects of the install; empty members mean the real ones (tests
// run the library batch's retries in virtual time).
struct ForgeInstallEnvironment {
    downloading::Effects downloads{};
    // The connectivity snapshot of a failed library batch's report; none:
    // commands::network::connectivity_snapshot.
    std::function<Json(const std::string& url)> snapshot{};
    // The most the installer may weigh.
    std::uint64_t installer_size_limit = kInstallerSizeLimit;
};

// Installs Forge for `minecraft_version` below the game directory and
// answers the installed version id. With `app` it reports its progress.
Result<std::string> install_forge_internal(const std::string& minecraft_version, AppHandle* app = nullptr);
Result<std::string> install_forge_with(const std::string& minecraft_version, AppHandle* app,
                                       const ForgeInstallEnvironment& environment);

}  // namespace orvalis::commands::mods
