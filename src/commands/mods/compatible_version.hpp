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

// The version to install, from a fresh cached list or one request. A list
// read from the repository that holds no version answers nothing (and is
// not cached); an answer that cannot be read as a list (no answer, a status
// outside 2xx, a body cut short, too large or not a version list) fails with
// "Failed to fetch versions of {}: {}" (read_version_list), so the player
// learns that the repository could not be read rather than that the mod has
// no version for the game.
Result<std::optional<ModrinthVersion>> fetch_compatible_version(const net::http::HttpClient& client,
                                                        const std::string& project,
                                                        const std::string& minecraft_version,
                                                        const std::string& loader,
                                                        const Environment& env = environment());

}  // namespace orvalis::commands::mods
