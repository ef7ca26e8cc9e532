#include "commands/mods/custom_mod_install.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "commands/mods/compatible_version.hpp"
#include "commands/loaders/loader_progress.hpp"
#include "commands/mods/mod_install.hpp"
#include "commands/mods/modrinth_fetch.hpp"
#include "commands/mods/response_cache.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultLoader = "fabric";
std::optional<std::string> dependency_key(const ModrinthDependency& dependency) {
    if (dependency.project_id) return "project:" + *dependency.project_id;
    if (dependency.version_id) return "version:" + *dependency.version_id;
    return std::nullopt;
}

bool is_tracked(const ProfileModsData& data, std::string_view slug) {
    return std::any_of(data.custom_mods.begin(), data.custom_mods.end(),
                       [&](const CustomModInfo& mod) { return mod.slug == slug; });
}

// Writes this call's new entries onto the list as it is now: entries other
// tasks recorded meanwhile stay, and a mod they recorded under the same slug
// is not recorded twice.
Status record_new_entries(std::string_view profile_id, const std::vector<CustomModInfo>& added) {
    return update_profile_mods_data(profile_id, [&](ProfileModsData& current) -> Status {
        for (const auto& entry : added) {
            if (!is_tracked(current, entry.slug)) current.custom_mods.push_back(entry);
        }
        return {};
    });
}

}  // namespace

Result<std::vector<std::string>> install_required_dependencies(const net::http::HttpClient& client,
                                                               const std::string& slug,
                                                               const std::string& minecraft_version,
                                                               const std::string& loader, std::string_view profile_id,
                                                               const fs::path& mods_dir, ProfileModsData& mods_data,
                                                               AppHandle* app, const Environment& env) {
    const LoaderProgress progress(app);
    std::vector<std::string> stack{slug};
    std::set<std::string> examined;
    std::map<std::string, ProjectInfo> resolved;
    std::vector<std::string> installed;

    while (!stack.empty()) {
        const std::string current = std::move(stack.back());
        stack.pop_back();
        if (!examined.insert(current).second) continue;

        auto version = fetch_compatible_version(client, current, minecraft_version, loader, env);
        if (!version) return fail(fmt::format("No compatible version found for {}", current));

        for (const auto& dependency : version->dependencies) {
            if (dependency.dependency_type != "required") continue;
            const auto key = dependency_key(dependency);
            std::optional<ProjectInfo> project;
            if (key && resolved.count(*key)) {
                project = resolved.at(*key);
            } else {
                project = resolve_dependency_info(client, dependency);
                if (project && key) resolved.emplace(*key, *project);
            }
            if (!project) continue;

            // In a cycle back to the requested mod, the mod is not installed
            // as its own dependency: the install proper follows this step.
            const bool present = project->slug == slug || is_tracked(mods_data, project->slug) ||
                                 check_mod_installed_in_dir(mods_dir, project->slug);
            if (!present) {
                progress.report(fmt::format("Installing dependency: {}...", project->slug), 10, project->slug);
                auto outcome = install_mod_internal(client, profile_id, project->slug, minecraft_version, mods_dir,
                                                    mods_data, loader, project->icon_url, env);
                if (!outcome) {
                    logging::warn(kModsLogTarget, "Failed to install dependency {}: {}", project->slug,
                                  outcome.error());
                } else if (outcome->installed) {
                    installed.push_back(outcome->installed->name);
                }
            }
            stack.push_back(project->slug);
        }
    }
    return installed;
}

Result<CustomModInstallResult> install_custom_mod(const CustomModRequest& request, AppHandle* app,
                                                  const Environment& env) {
    auto client = net::http::build_client(net::http::presets::kStandard);
    if (!client) return client.failure();

    auto mods_dir = profile_mods_dir(request.profile_id);
    if (!mods_dir) return mods_dir.failure();
    std::error_code ec;
    fs::create_directories(mods_dir.value(), ec);
    if (ec) return fail(fmt::format("Failed to create mods directory: {}", profile_dirs::os_error_text(ec)));

    const LoaderProgress progress(app);
    ProfileModsData mods_data = load_profile_mods_data(request.profile_id);
    const std::size_t entries_before = mods_data.custom_mods.size();
    CustomModInstallResult result;
    const std::string loader = request.mod_loader.value_or(std::string(kDefaultLoader));
    const std::string& slug = request.slug;

    progress.report(fmt::format("Fetching {}...", slug), 0, slug);
    // The icon only goes into a new entry: a mod already tracked, with no
    // dependencies to look at, is answered without asking the repository.
    std::optional<std::string> icon_url;
    if (request.install_dependencies || !is_tracked(mods_data, slug)) {
        if (auto project = resolve_project_info(client.value(), slug)) icon_url = project->icon_url;
    }

    if (request.install_dependencies) {
        auto dependencies = install_required_dependencies(client.value(), slug, request.minecraft_version, loader,
                                                          request.profile_id, mods_dir.value(), mods_data, app, env);
        if (dependencies) {
            result.dependencies_installed = std::move(dependencies).value();
        } else {
            logging::warn(kModsLogTarget, "Failed to install required dependencies for {}: {}", slug,
                          dependencies.error());
        }
    }

    progress.report(fmt::format("Installing {}...", slug), 50, slug);
    auto outcome = install_mod_internal(client.value(), request.profile_id, slug, request.minecraft_version,
                                        mods_dir.value(), mods_data, loader, icon_url, env);
    if (!outcome) {
        progress.report("Failed", 100, slug);
        result.error = outcome.error();
        return result;
    }
    if (!outcome->installed) {
        progress.report("Already installed", 100, slug);
        result.success = true;
        result.error = "Mod is already installed";
        return result;
    }
    progress.report("Complete!", 100, slug);
    const std::vector<CustomModInfo> added(mods_data.custom_mods.begin() + static_cast<std::ptrdiff_t>(entries_before),
                                           mods_data.custom_mods.end());
    if (auto written = record_new_entries(request.profile_id, added); !written) return written.failure();
    result.success = true;
    result.mod_info = std::move(outcome->installed);
    return result;
}

void register_custom_mod_install_commands() {
    lib::bind("install_custom_mod", [](const lib::Args& args) -> Result<OJson> {
        CustomModRequest request{args.str(0), args.str(1), args.str(2), args.boolean(3), args.opt_str(4)};
        auto result = install_custom_mod(request, &args.app());
        if (!result) return result.failure();
        return jr::to_ojson(result.value());
    });
}

}  // namespace orvalis::commands::mods
