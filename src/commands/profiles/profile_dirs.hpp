// Profile game directories: <game dir>/profiles/<profile id>. Every profile
// plays in one, so its mods, options, server list and worlds stay apart.
//
// Also here: the staging directories ("temp-<ms>-<suffix>") in which the page
// prepares a mod preset before the profile exists, the move of staged content
// into a profile, the clean-up of left-over staging directories, the import
// of the player's settings from the game's own directory, and the few file
// operations these share with the profile store.
//
// Profile directories hold links to the shared game files (assets,
// libraries, versions). Nothing here follows a symbolic link into a
// directory when moving or removing: a link is moved or removed as a link, so
// what it points at survives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::profile_dirs {

// <game dir>/profiles.
std::filesystem::path profiles_dir();

// <game dir>/profiles/<id> for an id that can name a profile directory
// (profiles::is_profile_id), else "Invalid profile id: {}".
Result<std::filesystem::path> profile_game_dir(std::string_view id);
std::string invalid_profile_id_message(std::string_view id);

// The game's own default directory (below the home directory, "." without
// one), from which copy_minecraft_settings imports.
std::filesystem::path vanilla_game_dir();

// --- File operations ------------------------------------------------------

// An operating-system error as messages show it:
// "No such file or directory (os error 2)".
std::string os_error_text(std::error_code ec);
std::string os_error_text(int errno_value);

// Removes `path` with everything below it. Symbolic links are removed as
// links, never followed. A missing path is no failure. The failure is the
// first error met, as os_error_text.
Status remove_tree(const std::filesystem::path& path);

// Copies the content of `source` to `destination` through a temporary
// sibling renamed over it, so an existing file (or link) of that name is
// replaced, never written through. `follow_source` allows `source` to be a
// symbolic link to a file. The failure is os_error_text.
Status copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& destination,
                           bool follow_source);

// Moves the whole content of `source` into `destination`, merging with what
// is there: sub-directories are merged entry by entry, everything else
// (files and links) is renamed over a same-named entry, or copied and
// removed when the rename fails. `source` itself stays, emptied, for the
// caller. Failures: "Failed to create directory {}: {}",
// "Failed to read directory {}: {}", "Failed to copy {}: {}",
// "Failed to remove {}: {}".
Status move_dir(const std::filesystem::path& source, const std::filesystem::path& destination);

// --- Commands ------------------------------------------------------------------

struct SkippedFile {
    std::string name;
    std::string reason;
};

struct CopySettingsResult {
    std::vector<std::string> copied;
    std::vector<SkippedFile> skipped;
};
OJson to_ojson(const CopySettingsResult& result);

inline constexpr std::string_view kStagingPrefix = "temp-";
// The two files taken from the game's own directory, in this order.
inline constexpr std::string_view kImportedSettings[] = {"servers.dat", "options.txt"};

Result<std::string> get_profile_game_dir(std::string_view profile_id);
Status move_profile_mods(std::string_view from_profile_id, std::string_view to_profile_id);
// Removes the staging directories that no stored profile owns; answers how
// many were removed.
std::uint32_t clean_temp_profiles();
Result<CopySettingsResult> copy_minecraft_settings(std::string_view profile_id);

void register_profile_dirs_commands();

}  // namespace orvalis::commands::profile_dirs
