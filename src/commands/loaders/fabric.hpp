// Fabric: choosing a loader version and installing it.
//
// Fabric's metadata service lists, per game version, its loader versions and
// serves each loader's launcher profile: a version description in the game
// vendor's format that inherits from the plain game version and names the
// loader's libraries by Maven coordinate and repository. Installing stores
// that profile as the version "fabric-loader-{loader}-{game}", fetches its
// libraries into the shared "libraries" directory (16 at once, present and
// valid ones skipped) and copies the game's client JAR beside it when the
// plain game version is installed. Every run starts afresh: a second run
// re-reads the metadata, rewrites the description and skips what is there.
//
// Outside values that become paths (the game version, the loader version,
// coordinates) must be plain path segments; values put into the service's
// URLs are percent-encoded; library repositories must be http(s).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/game_files/downloader.hpp"
#include "downloading/download_manager.hpp"
#include "lib/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// Endpoint settings: the metadata service's version-2 API root and the
// Fabric Maven repository (probed when libraries cannot be fetched).
inline constexpr std::string_view kFabricMetaSetting = "fabric_meta";
inline constexpr std::string_view kFabricMavenSetting = "fabric_maven";

// Each metadata read makes at most five attempts.
inline constexpr std::uint32_t kFabricMaxRetries = 4;
inline constexpr std::uint32_t kFabricAttempts = kFabricMaxRetries + 1;
inline constexpr std::string_view kFabricVersionsLabel = "Fabric versions";
inline constexpr std::string_view kFabricProfileLabel = "Fabric profile";

// Where the Fabric code sleeps, probes the network and downloads; empty
// members mean the real ones (tests run retries in virtual time).
using LoaderEnvironment = downloader::Environment;

struct FabricLoaderChoice {
    std::string version;
    bool stable = false;  // chosen as the first stable loader listed
};

// The loader to install from the service's answer: the first entry whose
// `loader.stable` is JSON true and whose `loader.version` is usable, else
// the first entry's version when usable. Usable: a string and, with
// `path_segment`, one plain path segment. Fails with
// "Invalid Fabric API response format" (not an array) or
// "No Fabric loader versions found".
Result<FabricLoaderChoice> choose_fabric_loader(const Json& answer, bool path_segment);

// "{root}/versions/loader/{mc}" and "{root}/versions/loader/{mc}/{loader}/profile/json"
// on the metadata service, the values percent-encoded.
std::string fabric_loader_list_url(std::string_view mc);
std::string fabric_profile_url(std::string_view mc, std::string_view loader_version);

// The newest loader for a game version (the page's get_fabric_loader_version).
// A failed read probes the network, files an error report and fails with
// "Failed to fetch Fabric versions after 5 attempts: {}".
Result<std::string> get_fabric_loader_version(const std::string& mc, const LoaderEnvironment& environment = {});

// One download per usable `libraries` entry of a launcher profile, in order
// (duplicates kept): url = the entry's `url` followed by the library's JAR
// path with its segments percent-encoded, stored at the plain path below
// `libraries_dir`, with the entry's `size`
// and `sha1` when given. Entries without a usable coordinate or an http(s)
// `url` are left out.
std::vector<downloading::download_manager::DownloadItem> fabric_library_items(
    const Json& profile, const std::filesystem::path& libraries_dir);

// Installs Fabric for `mc` into the game directory and answers the version
// id. With `app` it reports "mod-install-progress"; without one (the
// launch's silent reinstall) it sends nothing and otherwise behaves the same.
Result<std::string> install_fabric_internal(const std::string& mc, AppHandle* app,
                                            const LoaderEnvironment& environment);
Result<std::string> install_fabric_internal(const std::string& mc, AppHandle* app = nullptr);

// Binds get_fabric_loader_version and install_fabric.
void register_fabric_commands();

}  // namespace orvalis::commands::mods
