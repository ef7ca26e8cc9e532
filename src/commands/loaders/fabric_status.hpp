// The Fabric status of one profile: which loader and Fabric API it has, the
// newest of each for its game version, and whether each can be updated.
// Read only: it looks at the shared "versions" directory and the profile's
// "mods" directory and asks Fabric's metadata service and the mod
// repository; a failed look-up leaves its latest version empty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/loaders/fabric.hpp"
#include "commands/mods/modrinth_records.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr const char* kFabricApiSlug = "fabric-api";

struct FabricUpdateStatus {
    std::string minecraft_version;
    std::optional<std::string> current_loader_version;
    std::optional<std::string> latest_loader_version;
    std::optional<std::string> current_api_version;
    std::optional<std::string> latest_api_version;
    bool loader_update_available = false;
    bool api_update_available = false;
    std::optional<std::string> error;

    bool operator==(const FabricUpdateStatus&) const = default;
};

// The eight keys in their order, absent values as null.
OJson to_json(const FabricUpdateStatus& status);

// The loader version in the first entry of `versions_dir` named
// "fabric-loader-{version}-{mc}" (listing order; file or directory).
std::optional<std::string> installed_fabric_loader_version(const std::filesystem::path& versions_dir,
                                                           const std::string& mc);

// The Fabric API version of the first "fabric-api*.jar" in `mods_dir` that
// decides: "fabric-api-{version}[-...].jar" with a version starting with a
// digit; a JAR of another shape ends the search with none.
std::optional<std::string> fabric_api_version_in(const std::filesystem::path& mods_dir);
// The same for a profile's own mods directory.
std::optional<std::string> get_installed_fabric_api_version(const std::string& profile_id);

// The repository version to take: the first release, else the first listed.
const ModrinthVersion* choose_fabric_api_version(const std::vector<ModrinthVersion>& versions);

// The status of a Fabric profile; fails with "Profile {} not found",
// "This profile does not use Fabric" or the HTTP client's set-up message.
Result<FabricUpdateStatus> get_fabric_status(const std::string& profile_id, const LoaderEnvironment& loader = {});

}  // namespace orvalis::commands::mods
