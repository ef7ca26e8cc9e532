#include "commands/mods/preset_install.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "commands/mods/compatible_version.hpp"
#include "commands/mods/dependency_resolution.hpp"
#include "commands/mods/hud_helpers.hpp"
#include "commands/mods/hud_install.hpp"
#include "commands/loaders/loader_progress.hpp"
#include "commands/mods/mod_download.hpp"
#include "commands/mods/mod_install.hpp"
#include "commands/mods/modrinth_fetch.hpp"
#include "commands/mods/profile_mods.hpp"
#include "commands/mods/response_cache.hpp"
#include "commands/mods/skin_loader.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "commands/profiles/settings.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/paths.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr std::string_view kTarget = kModsLogTarget;
constexpr net::http::HttpClientConfig kPresetClient{30s, 15s, 60s, 10, true};
constexpr std::string_view kSkinLoaderSlug = "customskinloader";
constexpr std::string_view kHudEntry = "orvalis-hud";

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// One run's lists and private cache copy.
class PresetRun {
public:
    PresetRun(const PresetRequest& request, const fs::path& mods_dir, const net::http::HttpClient& client,
              const LoaderProgress& progress, const Environment& env)
        : request_(request), mods_dir_(mods_dir), client_(client), progress_(progress), env_(env),
          cache_(get_cache(env.clock_or_default())) {}

    // Every pass of the queue, until no mod placed requires another that
    // is not examined yet; the failure is the command's message.
    Status install_mods(std::vector<std::string> queue) {
        for (int pass = 1; !queue.empty(); ++pass) {
            const std::vector<std::string> list = std::move(queue);
            queue.clear();
            const std::size_t n = list.empty() ? 1 : list.size();
            for (std::size_t i = 0; i < list.size(); ++i) {
                const auto current = static_cast<std::uint32_t>(i * 100 / n);
                if (auto placed = install_entry(list[i], pass, current); !placed) return placed;
            }
            if (auto queued = queue_dependencies(queue); !queued) return queued;
        }
        return {};
    }

    void finish_with_hud_and_skins() {
        progress_.report(fmt::format("Installed {} mods", installed_.size()), 95, "complete");
        if (auto build = resolve_hud_version_for_profile(request_.minecraft_version, request_.mod_loader)) {
            progress_.report("Installing Orvalis HUD...", 96, kHudEntry);
            if (auto hud = install_hud_mod_for_profile(client_, request_.profile_id, *build, env_.downloads, &placed_);
                hud) {
                logging::info(kTarget, "Orvalis HUD installed for profile {}", request_.profile_id);
                installed_.emplace_back(kHudEntry);
            } else {
                logging::warn(kTarget, "Failed to install Orvalis HUD: {}", hud.error());
            }
        }
        // Recorded before the skin loader is disabled, so that the record
        // follows its new name.
        record_placed();
        if (contains(installed_, kSkinLoaderSlug)) configure_skin_loader();
        progress_.report(fmt::format("Installed {} mods", installed_.size()), 100, "complete");
    }

    void save_cache() { update_cache(cache_); }
    // Records the files placed so far as the launcher's own, in one write;
    // a run that stops early records them when it ends.
    void record_placed() {
        if (auto recorded = placed_.commit(); !recorded) {
            logging::warn(kTarget, "The preset's mods are not recorded as the launcher's own: {}", recorded.error());
        }
    }
    PresetInstallResult result() const { return {installed_, skipped_}; }

private:
    static Failure fetch_failed(const std::string& mod, const std::string& cause) {
        return fail(fmt::format(
            "Failed to fetch mod '{}' from Modrinth: {}. Please check your internet connection and try again.", mod,
            cause));
    }

    Status install_entry(const std::string& slug, int pass, std::uint32_t current) {
        // Each slug once: a mod twice in the list, or a cycle of
        // requirements, ends here.
        if (!examined_.insert(slug).second) return {};
        progress_.report(fmt::format("{}{}...", pass > 1 ? "Dependency: " : "", slug), current, slug);

        auto versions = versions_of(slug);
        if (!versions) {
            progress_.report(fmt::format("Failed to fetch {}", slug), 0, slug);
            save_cache();
            return fetch_failed(slug, versions.error());
        }
        auto version = pick_compatible_version(versions.value());
        if (!version) {
            logging::info(kTarget, "No compatible version of {} for MC {}", slug, request_.minecraft_version);
            skipped_.push_back(
                {name_of(slug), fmt::format("Not available for Minecraft {}", request_.minecraft_version)});
            return {};
        }
        if (version->version_type != "release") {
            logging::warn(kTarget, "No release version of {} for MC {}, falling back to {}", slug,
                          request_.minecraft_version, version->version_type);
        }
        const std::size_t pending_before = pending_.size();
        for (auto& dependency : required_dependencies(*version)) pending_.push_back({std::move(dependency), slug});
        if (version->files.empty()) {
            // Nothing to place: the answer says so rather than passing it over.
            skipped_.push_back({name_of(slug), std::string(kNoFilesFound)});
            pending_.resize(pending_before);
            return {};
        }
        const auto primary = std::find_if(version->files.begin(), version->files.end(),
                                          [](const ModrinthFile& file) { return file.primary; });
        const ModrinthFile& file = primary != version->files.end() ? *primary : version->files.front();
        if (handled_.count(file.filename)) {
            logging::info(kTarget, "{} already handled (same file)", slug);
            installed_.push_back(slug);
            return {};
        }
        // A repository answer never places a file outside the mods folder,
        // nor one whose name reads as an option.
        const auto plain = repository_file_name(file.filename);
        if (!plain) {
            progress_.report(fmt::format("Failed to download {}", slug), 0, slug);
            save_cache();
            return fail(fmt::format("Failed to download mod '{}': {}. Please check your internet connection and try again.",
                                    slug, "Invalid file name: " + file.filename));
        }
        const std::string& name = *plain;
        const fs::path destination = mods_dir_ / name;
        const fs::path disabled = mods_dir_ / (name + ".disabled");

        std::error_code ec;
        const bool disabled_in_place = fs::exists(disabled, ec) && size_or_zero(disabled) > kMinModFileSize;
        const bool in_place = fs::exists(destination, ec) && size_or_zero(destination) > kMinModFileSize;
        if (!disabled_in_place && !in_place && !has_published_checksum(file.hashes)) {
            // Not a failure of the run: the other mods go on, and the answer
            // says why this one is missing. Nothing it needs is fetched for it.
            logging::warn(kTarget, "{} skipped: {}", slug, kNoChecksumReason);
            skipped_.push_back({name_of(slug), std::string(kNoChecksumReason)});
            pending_.resize(pending_before);
            return {};
        }
        progress_.report(fmt::format("Installing {}...", slug), current, slug);
        if (disabled_in_place) {
            logging::info(kTarget, "{} already installed (disabled)", slug);
        } else if (!fs::exists(destination, ec)) {
            if (auto downloaded = download(slug, file, destination); !downloaded) return downloaded;
            logging::info(kTarget, "Installed {} ({})", slug, version->version_number);
        } else if (size_or_zero(destination) > kMinModFileSize) {
            logging::info(kTarget, "{} already installed", slug);
        } else {
            logging::warn(kTarget, "{} exists but appears corrupted, removing and re-downloading", slug);
            fs::remove(destination, ec);
            if (auto downloaded = download(slug, file, destination); !downloaded) return downloaded;
            logging::info(kTarget, "Re-downloaded {} successfully", slug);
        }
        installed_.push_back(slug);
        handled_.insert(file.filename);
        return {};
    }

    Result<std::vector<ModrinthVersion>> versions_of(const std::string& slug) {
        const Clock& clock = env_.clock_or_default();
        if (auto cached = cache_.get_versions(slug, request_.minecraft_version, request_.mod_loader, clock)) {
            logging::debug(kTarget, "Using cached versions for {} (MC {})", slug, request_.minecraft_version);
            return *cached;
        }
        // One mod's list is waited for at most env_.versions_deadline, its
        // retries included; a failure names the mod in the form every
        // install uses for a list the repository did not deliver.
        Environment bounded = env_;
        bounded.fetch.deadline = env_.versions_deadline;
        bounded.fetch.clock = &clock;
        const std::string label = "Fetch versions for " + slug;
        auto fetched = fetch_modrinth_json<std::vector<ModrinthVersion>>(
            client_, project_versions_url(slug, request_.minecraft_version, request_.mod_loader), label, bounded);
        if (!fetched) {
            std::string_view cause = fetched.error();
            for (const std::string& lead : {label + ": ", label + " failed: "}) {
                if (cause.starts_with(lead)) cause.remove_prefix(lead.size());
            }
            return fail(versions_fetch_failure(slug, cause));
        }
        cache_.cache_versions(slug, request_.minecraft_version, request_.mod_loader, fetched.value(), clock);
        return fetched;
    }

    Status download(const std::string& slug, const ModrinthFile& file, const fs::path& destination) {
        if (auto downloaded = download_mod_file(file.url, destination, file.hashes, env_); !downloaded) {
            progress_.report(fmt::format("Failed to download {}", slug), 0, slug);
            save_cache();
            return fail(fmt::format("Failed to download mod '{}': {}. Please check your internet connection and try again.",
                                    slug, downloaded.error()));
        }
        // What the launcher placed itself may go again when the profile's
        // mods are replaced; an unrecorded file is only ever set aside. The
        // record is written once, when the run ends.
        if (auto recorded = placed_.add(destination); !recorded) {
            logging::warn(kTarget, "{} is not recorded as the launcher's own: {}", slug, recorded.error());
        }
        return {};
    }

    Status queue_dependencies(std::vector<std::string>& queue) {
        const std::vector<PendingDependency> pending = std::move(pending_);
        pending_.clear();
        for (const auto& [dependency, required_by] : pending) {
            const std::string id = dependency_id(dependency);
            if (contains(installed_, id)) continue;
            auto project = resolver_.resolve(dependency);
            if (!project) {
                // A project the repository says is gone cannot be installed:
                // the answer names it. One the repository could not answer
                // for stops the preset like a mod's own versions that could
                // not be fetched.
                if (DependencyResolver::is_gone(project.error())) {
                    if (!unknown_.insert(id).second) continue;
                    logging::warn(kTarget, "Dependency {} of {} skipped: {}", id, required_by, project.error());
                    skipped_.push_back({id, fmt::format("{} (required by {})", kDependencyGone, name_of(required_by))});
                    continue;
                }
                save_cache();
                return fetch_failed(id, project.error());
            }
            titles_.emplace(project->slug, project->title);
            if (contains(installed_, project->slug) || examined_.count(project->slug) || contains(queue, project->slug)) {
                continue;
            }
            logging::info(kTarget, "Adding dependency: {} (from {})", project->slug, id);
            queue.push_back(project->slug);
        }
        return {};
    }

    // A mod as the player knows it: its title where the repository gave
    // one, else its slug.
    std::string name_of(const std::string& slug) const {
        const auto known = titles_.find(slug);
        return known != titles_.end() && !known->second.empty() ? known->second : slug;
    }

    void configure_skin_loader() {
        const bool skins_enabled = settings::load_settings().skinsEnabled;
        progress_.report("Configuring CustomSkinLoader...", 98, "customskinloader-config");
        if (auto written = write_custom_skin_loader_config(request_.profile_id, skins_enabled); written) {
            logging::info(kTarget, "CustomSkinLoader configured for profile {}", request_.profile_id);
        } else {
            logging::warn(kTarget, "Failed to configure CustomSkinLoader: {}", written.error());
        }
        if (skins_enabled) return;
        if (auto toggled = toggle_csl_mod_file(request_.profile_id, false); toggled) {
            logging::info(kTarget, "CustomSkinLoader jar disabled for profile {} (skins not enabled)", request_.profile_id);
        } else {
            logging::warn(kTarget, "Failed to disable CSL jar for {}: {}", request_.profile_id, toggled.error());
        }
    }

    const PresetRequest& request_;
    const fs::path mods_dir_;
    const net::http::HttpClient& client_;
    const LoaderProgress& progress_;
    const Environment& env_;
    PlacedModsRecorder placed_{request_.profile_id};
    modrinth_cache::ModrinthCache cache_;
    std::vector<std::string> installed_;
    std::vector<SkippedMod> skipped_;
    std::set<std::string> handled_;
    // A required dependency met in this pass, with the slug of the mod that requires it.
    struct PendingDependency {
        ModrinthDependency dependency;
        std::string required_by;
    };
    std::vector<PendingDependency> pending_;
    DependencyResolver resolver_{client_};
    std::set<std::string> examined_;
    std::set<std::string> unknown_;
    std::map<std::string, std::string> titles_;
};

}  // namespace

Result<PresetInstallResult> install_mod_preset(const PresetRequest& request, AppHandle* app, const Environment& env) {
    auto mods_dir = profile_mods_dir(request.profile_id);
    if (!mods_dir) return mods_dir.failure();
    std::error_code ec;
    fs::create_directories(mods_dir.value(), ec);
    if (ec) return fail("Failed to create profile mods directory: " + profile_dirs::os_error_text(ec));

    const auto presets = get_preset_definitions();
    const PresetDefinition* preset = find_preset(presets, request.preset_id);
    if (!preset) return fail(fmt::format("Preset {} not found", request.preset_id));
    logging::info(kTarget, "Installing {} mods for Minecraft {}", preset->mod_slugs.size(), request.minecraft_version);

    auto client = net::http::build_client(kPresetClient);
    if (!client) return client.failure();
    const LoaderProgress progress(app);
    PresetRun run(request, mods_dir.value(), client.value(), progress, env);
    if (auto installed = run.install_mods(preset->mod_slugs); !installed) return installed.failure();
    run.finish_with_hud_and_skins();
    run.save_cache();
    return run.result();
}

void register_preset_install_commands() {
    lib::bind("install_mod_preset", [](const lib::Args& args) -> Result<OJson> {
        PresetRequest request{args.str(0), args.str(1), args.str(2), args.str(3)};
        auto result = install_mod_preset(request, &args.app());
        if (!result) return result.failure();
        return to_ojson(result.value());
    });
}

}  // namespace orvalis::commands::mods
