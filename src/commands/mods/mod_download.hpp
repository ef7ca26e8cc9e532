// Fetching one mod JAR from the repository's file host into a mods folder.
//
// At most one download per destination runs at a time in the whole
// process: a second task asking for the same destination waits in 500 ms
// steps until the first has placed a file of more than 1000 bytes (then it
// is done) or has given the destination up (then it downloads itself). A
// JAR is code the game runs, so a file the repository publishes no digest
// for is refused, and a file that does not match its digest never reaches
// the folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/mods/mods_environment.hpp"
#include "commands/mods/modrinth_records.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// A file this small is taken for a broken download.
inline constexpr std::uint64_t kMinModFileSize = 1000;
// How long a task waits before looking again at a destination another task holds.
inline constexpr std::chrono::milliseconds kBusyDestinationWait{500};

// Gives a destination back to the process-wide set of downloads in flight
// when it ends, whatever ended the download.
class DownloadGuard {
public:
    explicit DownloadGuard(std::string key) : key_(std::move(key)) {}
    ~DownloadGuard();
    DownloadGuard(const DownloadGuard&) = delete;
    DownloadGuard& operator=(const DownloadGuard&) = delete;

private:
    std::string key_;
};

// Why a mod file the repository lists without any digest is not installed:
// nothing would tell a tampered JAR from the real one.
inline constexpr std::string_view kNoChecksumReason = "no checksum published, not installed";

// Whether a mod file name holds a control character (U+0000-U+001F,
// U+007F-U+009F): such a name would break the lists and log lines that show
// it, and no real mod carries one.
bool has_control_character(std::string_view file_name);

// The name a file the repository lists is saved under in a mods folder: the
// last part of its `filename` (after the last "/"), so that it lands
// directly in the folder; nothing when that part is not one plain name,
// holds a control character, or starts with "-" (it would read as an option
// to any tool the player runs over the folder: "rm *", "ls *").
std::optional<std::string> repository_file_name(std::string_view filename);

// Whether the repository lists a digest the download can be verified against.
bool has_published_checksum(const std::optional<ModrinthHashes>& hashes);

// Whether a destination is held by a download right now.
bool is_download_active(const std::filesystem::path& destination);

// Downloads `url` to `destination`, verified against the SHA-512 of
// `hashes` (else its SHA-1). Failures: "{file name}: no checksum published,
// not installed" (nothing is requested),
// "Mod download address is not http(s): {}", "Failed to create downloader: {}",
// "Download failed after retries: {}" (reported to the maker; the
// destination and its partial file are deleted), "File was not created",
// "Downloaded file too small, possibly corrupted" (the file is deleted).
Status download_mod_file(const std::string& url, const std::filesystem::path& destination,
                         const std::optional<ModrinthHashes>& hashes, const Environment& env = environment());

}  // namespace orvalis::commands::mods
