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

// A required dependency that is not in the profile after the dependency
// step: "Required dependency {} could not be installed: {}" (the project's
// title where the repository gave it, else the id it was named by; the
// cause). One that is present but whose own requirements the repository
// did not deliver: "Required dependency {} could not be checked: {}".
inline constexpr std::string_view kDependencyNotInstalled = "Required dependency {} could not be installed: {}";
inline constexpr std::string_view kDependencyUnchecked = "Required dependency {} could not be checked: {}";

// What the dependency step did: the names of the mods it installed; the
// first required dependency that could not be installed, or whose own
// requirements could not be read; and the step's end when the requested
// mod itself has no compatible version or its version list could not be
// read.
struct DependencyOutcome {
    std::vector<std::string> installed;
    std::optional<std::string> dependency_failure;
    std::optional<std::string> requested_missing;
};

// Installs the required dependencies of `slug`, depth first to the end of
// every chain, each slug examined once (a cycle ends). A dependency already
// present (listed, or a JAR of its name in the folder) is not installed
// again; a repository that does not list it leaves it so, one that does not
// answer for it leaves its own requirements unknown, which fails the step
// (kDependencyUnchecked). A dependency that had to be installed and failed,
// or that the repository does not know, does not stop the others; the
// first such failure is kept (kDependencyNotInstalled). A requested slug
// without a compatible version ends the step with "No compatible version
// found for {}", one whose version list cannot be read with "Failed to
// fetch versions of {}: {}".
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
