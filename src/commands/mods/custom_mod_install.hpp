// `install_custom_mod`: one repository mod into a profile, with the mods it
// requires (and the mods those require, ...) when asked, reporting each
// step through "mod-install-progress" and recording what it installed in
// the profile's "mods.json".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/mods/mods_environment.hpp"
#include "commands/mods/profile_mods.hpp"
#include "lib/app_handle.hpp"
#include "net/http/client.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

struct CustomModInstallResult {
    bool success = false;
    std::optional<CustomModInfo> mod_info;
    std::vector<std::string> dependencies_installed;
    std::optional<std::string> error;

    static constexpr std::string_view json_name = "CustomModInstallResult";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("success", &CustomModInstallResult::success),
                               jr::field("mod_info", &CustomModInstallResult::mod_info),
                               jr::field("dependencies_installed", &CustomModInstallResult::dependencies_installed),
                               jr::field("error", &CustomModInstallResult::error));
    }
};

struct CustomModRequest {
    std::string profile_id;
    std::string slug;
    std::string minecraft_version;
    bool install_dependencies = false;
    std::optional<std::string> mod_loader;  // none: "fabric"
};

// What the dependency step did: the names of the mods it installed; why a
// required dependency could not be installed, when one could not; the
// step's end when the requested mod itself has no compatible version or its
// version list could not be read; and, for each dependency in the folder
// whose version the repository did not give, why: "No compatible version
// found for {}" (not listed) or "Failed to fetch versions of {}: {}" (an
// error, no answer in time): that dependency is satisfied, only its own
// dependencies went unchecked.
struct DependencyOutcome {
    std::vector<std::string> installed;
    std::optional<std::string> dependency_failure;
    std::optional<std::string> requested_missing;
    std::vector<std::string> unchecked;
};

// Installs the required dependencies of `slug`, depth first, each slug
// examined once. A dependency already present (listed, or a JAR of its
// name in the folder) is satisfied, whatever the repository answers about
// it. A dependency that had to be installed and failed does not stop the
// others; the first such failure is kept as "Required dependency {} could
// not be installed: {}". A requested slug without a compatible version ends
// the step with "No compatible version found for {}", one whose version
// list cannot be read with "Failed to fetch versions of {}: {}".
DependencyOutcome install_required_dependencies(const net::http::HttpClient& client, const std::string& slug,
                                                const std::string& minecraft_version, const std::string& loader,
                                                std::string_view profile_id, const std::filesystem::path& mods_dir,
                                                ProfileModsData& mods_data, AppHandle* app,
                                                const Environment& env = environment());

// Fails only when the slug is empty (`kEmptySlugRefused`, before anything
// is asked or written), the client cannot be built, the mods folder cannot
// be made or the list cannot be written after an install.
Result<CustomModInstallResult> install_custom_mod(const CustomModRequest& request, AppHandle* app,
                                                  const Environment& env = environment());

void register_custom_mod_install_commands();

}  // namespace orvalis::commands::mods
