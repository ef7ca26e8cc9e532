#include "commands/mods/custom_mod_install.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "commands/mods/compatible_version.hpp"
#include "commands/mods/dependency_resolution.hpp"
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

DependencyOutcome install_required_dependencies(const net::http::HttpClient& client, const std::string& slug,
                                                const std::string& minecraft_version, const std::string& loader,
                                                std::string_view profile_id, const fs::path& mods_dir,
                                                ProfileModsData& mods_data, AppHandle* app, const Environment& env) {
    const LoaderProgress progress(app);
    std::vector<std::string> stack{slug};
    std::set<std::string> examined;
    // The title of each project met, for the player's reading of a failure.
    std::map<std::string, std::string> titles;
    DependencyResolver resolver(client);
    DependencyOutcome outcome_of_step;
    const auto note_failure = [&](std::string_view form, const std::string& dependency, const std::string& why) {
        if (!outcome_of_step.dependency_failure) {
            outcome_of_step.dependency_failure = fmt::format(fmt::runtime(form), dependency, why);
        }
    };
    const auto title_of = [&](const std::string& project) {
        const auto known = titles.find(project);
        return known != titles.end() && !known->second.empty() ? known->second : project;
    };

    while (!stack.empty()) {
        const std::string current = std::move(stack.back());
        stack.pop_back();
        if (!examined.insert(current).second) continue;

        auto fetched = fetch_compatible_version(client, current, minecraft_version, loader, env);
        const std::optional<ModrinthVersion> version = fetched ? fetched.value() : std::nullopt;
        if (!version) {
            const std::string missing =
                fetched ? fmt::format("No compatible version found for {}", current) : fetched.error();
            if (current == slug) {
                outcome_of_step.requested_missing = missing;
                return outcome_of_step;
            }
            // Every dependency examined here is present (listed, a JAR of
            // its name in the folder, or installed just now). The repository
            // not listing it leaves it satisfied; not answering for it leaves
            // the mods it requires in turn unknown, and the install says so.
            if (!fetched) note_failure(kDependencyUnchecked, title_of(current), missing);
            continue;
        }

        for (const auto& dependency : required_dependencies(*version)) {
            auto project = resolver.resolve(dependency);
            if (!project) {
                // Gone from the repository, or the repository could not say
                // which project this is: either way it is not installed.
                const std::string name = dependency_id(dependency);
                logging::warn(kModsLogTarget, "Failed to look up dependency {}: {}", name, project.error());
                note_failure(kDependencyNotInstalled, name, project.error());
                continue;
            }
            titles.emplace(project->slug, project->title);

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
                    note_failure(kDependencyNotInstalled, title_of(project->slug), outcome.error());
                    continue;  // nothing of it is there to examine
                }
                if (outcome->installed) outcome_of_step.installed.push_back(outcome->installed->name);
            }
            stack.push_back(project->slug);
        }
    }
    return outcome_of_step;
}

Result<CustomModInstallResult> install_custom_mod(const CustomModRequest& request, AppHandle* app,
                                                  const Environment& env) {
    if (request.slug.empty()) return fail(std::string(kEmptySlugRefused));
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

    // The entries this call added to the list in memory, in install order.
    const auto added_entries = [&] {
        return std::vector<CustomModInfo>(mods_data.custom_mods.begin() + static_cast<std::ptrdiff_t>(entries_before),
                                          mods_data.custom_mods.end());
    };

    if (request.install_dependencies) {
        auto dependencies = install_required_dependencies(client.value(), slug, request.minecraft_version, loader,
                                                          request.profile_id, mods_dir.value(), mods_data, app, env);
        result.dependencies_installed = std::move(dependencies.installed);
        const auto& failure = dependencies.dependency_failure ? dependencies.dependency_failure
                                                               : dependencies.requested_missing;
        if (failure) {
            logging::warn(kModsLogTarget, "Failed to install required dependencies for {}: {}", slug, *failure);
        }
        // A mod whose required dependency is missing would not start with
        // the game: it is not installed, and the answer says which
        // dependency failed and why. The dependencies that did install stay
        // in the folder and are recorded, so the list matches the folder.
        if (dependencies.dependency_failure) {
            progress.report("Failed", 100, slug);
            if (const auto added = added_entries(); !added.empty()) {
                if (auto written = record_new_entries(request.profile_id, added); !written) return written.failure();
            }
            result.error = std::move(dependencies.dependency_failure);
            return result;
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
    if (auto written = record_new_entries(request.profile_id, added_entries()); !written) return written.failure();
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
