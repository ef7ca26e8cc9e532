// The plain game version a Forge or NeoForge version inherits from: its
// description and client JAR under "versions", fetched from the game
// vendor's manifest. Lighter than a version install: no libraries, natives
// or assets, no progress events, no retries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "net/http/client.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/store_file.hpp"

namespace orvalis::commands::mods {

// What a fetch brought for one version, not yet in place.
struct VanillaFiles {
    bool needed = false;                 // false: both files were there
    std::optional<Json> description{};  // fetched when its file was missing
    // Fetched and verified when its file was missing, and already written
    // under a hidden temporary name in the game directory (removed if never
    // stored), so storing it is a rename.
    std::optional<store_file::Staged> client{};
    // Why the client could not be had; the description is stored all the same.
    std::optional<std::string> client_failure{};
};

// The network half of download_vanilla_version: fetches what is missing now
// and checks it; puts nothing in place (the verified client JAR is only
// staged). Fails only when no description could be had. Safe to run beside
// other work.
Result<VanillaFiles> fetch_vanilla_version(const std::string& version, const std::filesystem::path& game_dir,
                                           const net::http::HttpClient& client);

// The disk half: writes the fetched files that are still missing (the
// description first, then fails with the client's failure if there was
// one) and logs the download. Does nothing when nothing was needed.
Status store_vanilla_version(const std::string& version, const std::filesystem::path& game_dir,
                             VanillaFiles& files);

// Makes sure versions/<version>/<version>.json and .jar exist below
// `game_dir`. Only a 2xx answer counts; the client JAR must have the SHA-1
// the description publishes; both files are written through a temporary
// sibling, so an error page never takes the place of either. An existing
// file is never replaced.
Status download_vanilla_version(const std::string& version, const std::filesystem::path& game_dir,
                                const net::http::HttpClient& client);

}  // namespace orvalis::commands::mods
