// The native libraries of a launch. The game loads its platform libraries
// from one flat directory, <base>/versions/<minecraft version>/natives, that
// the launcher fills from the native JARs among the version's libraries:
// missing JARs are fetched in one batch, then the directory is unpacked
// afresh whenever its ".extracted_marker" does not name the launched version
// and its library count.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "downloading/download_manager.hpp"
#include "downloading/effects.hpp"
#include "minecraft/launch.hpp"
#include "platform/platform.hpp"
#include "util/result.hpp"

namespace orvalis::commands::launcher {

inline constexpr std::string_view kNativesMarker = ".extracted_marker";

// The classifier with every "${arch}" replaced by "64".
std::string expand_arch(std::string classifier);

// The download items of every native JAR (classifier form) of the allowed
// libraries whose file is not in the libraries directory yet.
std::vector<downloading::download_manager::DownloadItem> missing_native_jars(
    const minecraft::launch::LaunchConfig& config, const platform::PlatformRow& row = platform::current());

// Fetches the missing native JARs in one batch. Fails with
// "Failed to download {} native JARs: {}" naming the failed items.
Status download_missing_natives(const minecraft::launch::LaunchConfig& config,
                                const platform::PlatformRow& row = platform::current(),
                                downloading::Effects effects = {});

// "{version_id}:{number of libraries}", the marker's whole content.
std::string natives_marker_text(const minecraft::launch::LaunchConfig& config);

// The launch's marker check: unpacks into `natives_dir` unless its marker
// already holds natives_marker_text, then writes the marker. Extractions
// into natives directories are serialised within the process.
Status extract_natives_if_needed(const minecraft::launch::LaunchConfig& config,
                                 const std::filesystem::path& natives_dir,
                                 const platform::PlatformRow& row = platform::current());

// Empties and recreates `natives_dir` and unpacks the native files of every
// allowed library into it (classifier form first, then the platform's
// "-natives-<os>" artifact). A missing or unreadable JAR is logged and
// skipped; the only failure is "Failed to create natives directory: {}".
Status extract_natives(const minecraft::launch::LaunchConfig& config, const std::filesystem::path& natives_dir,
                       const platform::PlatformRow& row = platform::current());

// Whether a JAR entry is a native library to unpack: a file name ending in
// ".so", ".dll", ".dylib" or ".jnilib", outside META-INF/, neither absolute
// nor holding a ".." component.
bool is_native_entry(std::string_view name);

// Unpacks the native entries of one JAR, each under the last component of
// its name, directly into `natives_dir`: the number of files written.
Result<std::size_t> extract_native_jar(const std::filesystem::path& jar, const std::filesystem::path& natives_dir);

}  // namespace orvalis::commands::launcher
