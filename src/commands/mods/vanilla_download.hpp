// The plain game version a Forge or NeoForge version inherits from: its
// description and client JAR under "versions", fetched from the game
// vendor's manifest. Lighter than a version install: no libraries, natives
// or assets, no progress events, no retries.
#pragma once

#include <filesystem>
#include <string>

#include "net/http/client.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// Makes sure versions/<version>/<version>.json and .jar exist below
// `game_dir`. Only a 2xx answer counts; the client JAR must have the SHA-1
// the description publishes; both files are written through a temporary
// sibling, so an error page never takes the place of either. An existing
// file is never replaced.
Status download_vanilla_version(const std::string& version, const std::filesystem::path& game_dir,
                                const net::http::HttpClient& client);

}  // namespace orvalis::commands::mods
