// Putting one mod into a profile: from the repository by its slug
// (`install_mod_internal`, which changes the caller's list in memory and
// never writes "mods.json"), or from a JAR the user picked on disk
// (`install_manual_mod`, which records it at once).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/mods/mods_environment.hpp"
#include "commands/mods/profile_mods.hpp"
#include "net/http/client.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// Why a repository version gives nothing to install.
inline constexpr std::string_view kNoFilesFound = "No files found for mod version";

struct ModInstallOutcome {
    enum class Kind { AlreadyTracked, Installed };
    Kind kind = Kind::AlreadyTracked;
    std::optional<CustomModInfo> installed;  // the new entry (also appended to the list)
};

// Why a repository install with an empty slug is refused.
inline constexpr std::string_view kEmptySlugRefused = "Invalid mod slug: the slug is empty";

// Installs the compatible version's primary file (else its first file) into
// `mods_dir` unless a file of that name is there, and appends its entry to
// `mods_data`. Failures: `kEmptySlugRefused` (nothing is asked of the
// repository), "No compatible version found for {}", "Failed to fetch
// versions of {}: {}" (the list could not be read), "No files found for mod
// version", "Invalid mod file name: {}" (a path, a control character or a
// leading "-" in the repository's name) or the download's message;
// `mods_data` is then unchanged.
Result<ModInstallOutcome> install_mod_internal(const net::http::HttpClient& client, std::string_view profile_id,
                                               const std::string& slug, const std::string& minecraft_version,
                                               const std::filesystem::path& mods_dir, ProfileModsData& mods_data,
                                               const std::string& mod_loader,
                                               const std::optional<std::string>& icon_url,
                                               const Environment& env = environment());

// The name and slug a local file is recorded under: the file name without
// its ".jar" endings, cut before the first "-"-separated piece holding a
// digit; the slug that name lower-cased with blanks as "-". When the cut
// leaves nothing, the name is the whole file name and the slug is made the
// same way from the file name without its ".jar" endings (empty only for a
// name of nothing but ".jar" endings).
struct ManualModNames {
    std::string name;
    std::string slug;
    bool operator==(const ManualModNames&) const = default;
};
ManualModNames manual_mod_names(std::string_view file_name);

// Copies a local JAR into the profile's mods folder and appends its entry.
// Failures: "Source file does not exist", "Only .jar files are supported",
// "Invalid filename" (also for a name holding a control character),
// "Source is not a regular file", "Invalid filename: no mod name in {}" (the
// name is nothing but ".jar" endings), "Failed to create mods directory: {}",
// "Failed to copy mod file: {}" or the list's write failure.
Result<CustomModInfo> install_manual_mod(std::string_view profile_id, const std::filesystem::path& source_path,
                                         const Environment& env = environment());

void register_mod_install_commands();

}  // namespace orvalis::commands::mods
