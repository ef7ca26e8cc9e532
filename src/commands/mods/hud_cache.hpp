// The HUD build cache: each build's published checksum on the maker's file
// host, the download of a build, and bringing a build's cached copy up to
// date. A new copy replaces the cached one only once it has its published
// checksum, so a failed or corrupted download never costs the copy we had.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "downloading/effects.hpp"
#include "net/http/client.hpp"
#include "util/file_lock.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// Where the builds are published: $ORVALIS_FILES_URL exactly as set, else
// the file host's origin followed by "/orvalis-hud".
std::string hud_files_base_url();

// The published MD5 of a build, lower case. Failures: "Failed to fetch MD5: {}",
// "MD5 fetch failed with status: {}", "Failed to read MD5 response: {}",
// "Invalid MD5 file format", "Invalid MD5 hash length: {}".
Result<std::string> fetch_remote_md5(const net::http::HttpClient& client, std::string_view build);

// Downloads a build's JAR to `destination` (at least 1000 bytes), without
// checking it against the published checksum. Failures: "Failed to create
// cache directory: {}", "Failed to create downloader: {}", "Failed to
// download HUD mod after retries: {}" (reported), "Downloaded HUD mod too
// small, possibly corrupted".
Status download_hud_mod(std::string_view build, const std::filesystem::path& destination,
                        const downloading::Effects& effects = {});

// Whether a file name in the cache folder is a build's staging copy
// ("orvalis-hud-{build}-latest.new.jar"), which a refresh killed before it
// verified the copy leaves behind.
bool is_staging_name(std::string_view file_name);

// Who brings the cache up to date: the texts and log lines differ.
enum class HudRefreshFor { Install, Sync };

struct HudRefresh {
    std::string remote_md5;
    bool downloaded = false;  // a new copy was downloaded and verified
    // The build's lock file, held while this value lives: no other refresh
    // of the build, in this process or another, replaces the cache file or
    // writes the build's staging files meanwhile, and no other copy of the
    // build into a profile overlaps the caller's.
    std::optional<file_lock::FileLock> build_lock;
};

// Brings the build's cache file up to date: nothing to do when its checksum
// equals the published one, else a download into a staging sibling that is
// verified and then renamed over the cache file. One refresh of a build runs
// at a time across launcher processes: a second one waits after fetching the
// checksum, and then finds the cache file the first one placed.
Result<HudRefresh> refresh_hud_cache(const net::http::HttpClient& client, std::string_view build, HudRefreshFor who,
                                     const downloading::Effects& effects = {});

// The client every HUD command builds for the checksum requests.
Result<net::http::HttpClient> build_hud_client();

}  // namespace orvalis::commands::mods
