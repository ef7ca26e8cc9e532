// Loading an installed version for a launch: the description with its
// inheritance chain merged, and the installed loader version of a profile.
#pragma once

#include <filesystem>
#include <string>

#include "minecraft/version.hpp"
#include "util/result.hpp"

namespace orvalis::commands::launcher {

// Reads versions/<id>/<id>.json below `base_dir`, following "inheritsFrom"
// to the root of the chain and merging each level over its parent.
Result<minecraft::version::VersionDetails> load_version_details(const std::filesystem::path& base_dir,
                                                                const std::string& version_id);
// The same, also setting `game_version` to the id at the root of the chain:
// the plain game version a loader version inherits from, directly or not
// (the id itself when it inherits from nothing).
Result<minecraft::version::VersionDetails> load_version_details(const std::filesystem::path& base_dir,
                                                                const std::string& version_id,
                                                                std::string& game_version);

// The id of an installed loader version for a game version (the first
// matching directory that holds its description).
Result<std::string> find_fabric_version(const std::filesystem::path& base_dir, const std::string& game_version);
Result<std::string> find_forge_version(const std::filesystem::path& base_dir, const std::string& game_version);
Result<std::string> find_neoforge_version(const std::filesystem::path& base_dir, const std::string& game_version);

}  // namespace orvalis::commands::launcher
