// Which version of a repository mod to install for a game version and a
// loader: the first release in the repository's order, else the first
// version of any kind. Version lists come from the response cache while
// fresh, else from one request, and a fetched non-empty list is cached.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/mods/mods_environment.hpp"
#include "commands/mods/modrinth_records.hpp"
#include "net/http/client.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// The first version whose type is exactly "release", else the first one.
std::optional<ModrinthVersion> pick_compatible_version(const std::vector<ModrinthVersion>& versions);

// A failed request, an answer outside 2xx, a body that is not a version
// list or an empty list all answer nothing (nothing cached). An answer too
// large to read fails instead, "Failed to fetch versions of {}: Response too
// large: {}", so that the player learns why rather than that the mod has no
// version.
Result<std::optional<ModrinthVersion>> fetch_compatible_version(const net::http::HttpClient& client,
                                                        const std::string& project,
                                                        const std::string& minecraft_version,
                                                        const std::string& loader,
                                                        const Environment& env = environment());

}  // namespace orvalis::commands::mods
