// Checking and repairing an installed game version.
//
// The check reads the version's description (with the description of the
// game version a loader version inherits from), then looks at the client
// JAR, the libraries and native libraries that apply to this system, the
// asset index and the asset objects, and answers a report: counters, the
// problems found and whether the game can still start. It writes nothing.
// Files are hashed in full, except the asset objects: those are only looked
// up, and a sample of at most 50 spread over the index is hashed.
//
// The repair runs the check, downloads again the client JAR, the asset
// index and the library files the check found missing or damaged, one after
// the other, and checks again. Asset objects and native libraries are left
// to the install and the launch.
//
// Every path built from a description (version ids, the parent id, artifact
// paths, the asset index id, asset hashes) passes the containment helper, so
// the check reads and the repair writes only below "versions", "libraries"
// and "assets" of the game directory (the repair only below "versions",
// "libraries" and "assets/indexes").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "downloading/effects.hpp"
#include "minecraft/version.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::downloader {

// At most this many asset objects are hashed by one check.
inline constexpr std::size_t kAssetSampleSize = 50;
// Missing asset objects listed one by one before the summary takes over.
inline constexpr std::size_t kListedMissingAssets = 5;

inline constexpr std::string_view kMissingIssue = "Missing";

struct IntegrityIssue {
    std::string name;   // what the file is: "1.20.1.jar", a library coordinate, an asset name, ...
    std::string path;   // where it is, as the report shows it
    std::string issue;  // what is wrong
    std::optional<std::uint64_t> actual_size;    // from the file system; none when unreadable
    std::optional<std::uint64_t> expected_size;  // from the description; none for the asset summary
    // Why the repair could not replace the file (the last download failure);
    // none when it was not tried or a check found it.
    std::optional<std::string> repair_error{};

    bool operator==(const IntegrityIssue&) const = default;
};

struct IntegrityReport {
    std::string version_id;
    std::uint64_t total_files = 0;
    std::uint64_t verified = 0;
    std::uint64_t missing = 0;
    std::uint64_t corrupted = 0;
    std::uint64_t repaired = 0;
    std::vector<IntegrityIssue> issues;
    bool is_playable = true;

    bool operator==(const IntegrityReport&) const = default;
};

// name, path, issue, actualSize, expectedSize (absent sizes as null), and
// repairError when the repair tried the file and failed.
OJson to_json(const IntegrityIssue& issue);
// versionId, totalFiles, verified, missing, corrupted, repaired, issues, isPlayable.
OJson to_json(const IntegrityReport& report);

// The objects of an asset index (name, object), in the order the file lists
// them; the record reader's failure when the text is not an asset index.
using AssetEntries = std::vector<std::pair<std::string, minecraft::version::AssetObject>>;
Result<AssetEntries> read_asset_entries(std::string_view text);

// Checks the installed version `version_id` below the game directory.
// Fails only when its description (or its parent's) cannot be found, read
// or parsed; every problem with a single file is an issue of the report.
Result<IntegrityReport> verify_profile_integrity(const std::string& version_id);

// Checks, downloads again what the check found missing or mismatched (the
// client JAR, the asset index, library main artifacts), and checks again
// when something was downloaded; `repaired` counts the successful downloads.
// A failed download is passed over and its issue stays in the report, with
// the download's failure as its `repair_error`, so the player learns why.
// `effects` replaces the downloader's clock, sleeper and random source.
Result<IntegrityReport> repair_profile_integrity(const std::string& version_id,
                                                 const downloading::Effects& effects = {});

// Binds verify_profile_integrity and repair_profile_integrity.
void register_integrity_commands();

}  // namespace orvalis::commands::downloader
