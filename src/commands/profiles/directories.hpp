// The launcher's two places on disk:
//  - the launcher data directory: <per-user data dir>/Orvalis (./Orvalis when
//    the platform reports none): settings, accounts, profiles, logs, Java
//    runtimes, caches;
//  - the game directory: <home>/.orvalis (./.orvalis without a home):
//    versions, libraries, assets, one directory per profile.
// Computing them creates nothing unless the name says so.
//
// Also the page's directory commands: the getters, the wipe of everything
// the launcher keeps, and the check of a directory picked as a game
// installation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "util/json_reader.hpp"
#include "util/result.hpp"

namespace orvalis::commands {

std::filesystem::path get_data_dir();
std::filesystem::path get_game_dir();

// <game dir>/locks/<name>.lock: the file launcher processes lock around one
// piece of work on shared files ("version-1.20.1", "runtime-java"). `name`
// must be a plain path component.
std::filesystem::path get_lock_path(std::string_view name);

// <data dir>/settings.json, creating the data directory first (a failure
// to create it is ignored and shows up when the file is read or written).
std::filesystem::path get_settings_path();

// A path as text for the page: UTF-8 with invalid sequences replaced.
std::string path_text(const std::filesystem::path& path);

// The page's getters. Those that create their directory (with parents)
// fail with "Failed to create <what> directory: {}".
Result<std::string> get_data_directory();    // logs "Data directory: {:?}"
Result<std::string> get_config_directory();  // the same directory, no log line
Result<std::string> get_logs_directory();    // <data dir>/logs
std::string get_java_directory();            // <data dir>/java, not created
Result<std::string> get_game_directory();    // the game directory
// The directory holding the running executable (the executable itself when
// it has no parent); "Failed to get executable path: {}".
Result<std::string> get_install_directory();

// Wipes everything the launcher keeps: every credential-store item under
// the launcher's service name, every entry of the data directory (which
// itself stays) and the game directory. Symbolic links are removed as
// links; what they point to is never touched. Stops at the first entry that
// cannot be removed: "Failed to remove {name}: {error}",
// "Failed to remove game directory: {error}".
Status clear_data_directory();

// Answer of validate_minecraft_directory.
struct DirectoryValidation {
    bool valid = false;
    std::string path;
    std::optional<std::string> reason;
    bool has_versions = false;
    bool has_libraries = false;
    bool has_assets = false;
    std::uint32_t version_count = 0;

    bool operator==(const DirectoryValidation&) const = default;

    static constexpr std::string_view json_name = "DirectoryValidation";
    static constexpr auto json_fields() {
        using V = DirectoryValidation;
        return std::make_tuple(jr::field("valid", &V::valid), jr::field("path", &V::path),
                               jr::field("reason", &V::reason), jr::field("has_versions", &V::has_versions),
                               jr::field("has_libraries", &V::has_libraries),
                               jr::field("has_assets", &V::has_assets),
                               jr::field("version_count", &V::version_count));
    }
};

// Whether `path` looks like a game installation: a "versions", "libraries"
// or "assets" directory, or a launcher_profiles file. Never fails.
DirectoryValidation validate_minecraft_directory(const std::string& path);

// Binds the directory commands above.
void register_directory_commands();

}  // namespace orvalis::commands
