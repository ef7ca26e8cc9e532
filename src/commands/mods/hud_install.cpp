#include "commands/mods/hud_install.hpp"

#include <fmt/format.h>

#include "commands/mods/hud_cache.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/json_errors.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = kHudLogTarget;
constexpr std::string_view kForgeSuffix = "-forge";

std::string loader_debug(const std::optional<std::string>& loader) {
    return loader ? fmt::format("Some({})", json_errors::debug_quoted(*loader)) : std::string("None");
}

bool version_matches(const profiles::ProfileData& profile, std::string_view build) {
    const std::string_view version = profile.version;
    if (serves_game_version(build, version)) return true;
    return build.ends_with(kForgeSuffix) && profile.modLoader == "forge" &&
           version == build.substr(0, build.size() - kForgeSuffix.size());
}

bool eligible(const profiles::ProfileData& profile, std::string_view build) {
    if (!version_matches(profile, build)) {
        logging::debug(kTarget, "[HUD Debug] Profile {} skipped: version mismatch ({} != {})", profile.id,
                       profile.version, build);
        return false;
    }
    if (profile.modLoader == "neoforge") {
        logging::info(kTarget, "[HUD Debug] Profile {} skipped: NeoForge (no HUD support)", profile.id);
        return false;
    }
    if (profile.modLoader == "forge") {
        logging::info(kTarget, "[HUD Debug] Profile {} is eligible for HUD sync (Forge)", profile.id);
    } else if (profile.modLoader == "fabric") {
        if (!profile_has_fabric_api(profile.id)) {
            logging::info(kTarget, "[HUD Debug] Profile {} skipped: no Fabric API", profile.id);
            return false;
        }
    } else {
        logging::debug(kTarget, "[HUD Debug] Profile {} skipped: not Fabric or Forge (loader: {})", profile.id,
                       loader_debug(profile.modLoader));
        return false;
    }
    logging::info(kTarget, "[HUD Debug] Profile {} is eligible for HUD sync", profile.id);
    return true;
}

// Whether the profile already holds the build with the published checksum.
bool holds_current_copy(std::string_view profile_id, std::string_view build, std::string_view remote_md5) {
    auto folder = profile_dirs::profile_game_dir(profile_id);
    if (!folder) return false;
    const fs::path copy = folder.value() / "mods" / hud_file_name(build);
    std::error_code ec;
    if (!fs::exists(copy, ec)) return false;
    auto local = compute_md5(copy);
    return local && local.value() == remote_md5;
}

}  // namespace

Status install_hud_mod_for_profile(const net::http::HttpClient& client, std::string_view profile_id,
                                   std::string_view build, const downloading::Effects& effects,
                                   PlacedModsRecorder* recorder) {
    // A profile id is one folder name; refuse any other before touching a file.
    if (auto folder = profile_dirs::profile_game_dir(profile_id); !folder) return folder.failure();
    auto refreshed = refresh_hud_cache(client, build, HudRefreshFor::Install, effects);
    if (!refreshed) return refreshed.failure();
    return copy_hud_mod_to_profile(hud_cache_file(build), profile_id, build, recorder);
}

Status install_hud_mod(std::string_view profile_id, std::string_view minecraft_version,
                       const std::optional<std::string>& mod_loader, const downloading::Effects& effects) {
    auto build = resolve_hud_version_for_profile(minecraft_version, mod_loader);
    if (!build) {
        return fail(fmt::format("No HUD mod available for {} (loader: {})", minecraft_version, loader_debug(mod_loader)));
    }
    auto client = build_hud_client();
    if (!client) return client.failure();
    return install_hud_mod_for_profile(client.value(), profile_id, *build, effects);
}

HudSyncResult sync_hud_mod_for_version(const net::http::HttpClient& client, std::string_view build,
                                       const downloading::Effects& effects) {
    HudSyncResult result{std::string(build), false, {}, std::nullopt};
    const fs::path cache_file = hud_cache_file(build);
    std::error_code ec;
    logging::info(kTarget, "[HUD Debug] Syncing version {}", build);
    logging::info(kTarget, "[HUD Debug] Cache directory: {}", paths::quoted_path(cache_file.parent_path()));
    logging::info(kTarget, "[HUD Debug] Cache path: {}", paths::quoted_path(cache_file));
    logging::info(kTarget, "[HUD Debug] Cache file exists: {}", fs::exists(cache_file, ec));

    auto refreshed = refresh_hud_cache(client, build, HudRefreshFor::Sync, effects);
    if (!refreshed) {
        result.error = refreshed.error();
        return result;
    }
    result.updated = refreshed.value().downloaded;

    const auto profiles = load_profiles_for_hud_sync();
    logging::info(kTarget, "[HUD Debug] Found {} profiles to check", profiles.size());
    for (const auto& profile : profiles) {
        logging::debug(kTarget, "[HUD Debug] Checking profile: {} (version: {}, loader: {})", profile.id,
                       profile.version, loader_debug(profile.modLoader));
        if (!eligible(profile, build)) continue;
        if (holds_current_copy(profile.id, build, refreshed.value().remote_md5)) continue;
        if (auto copied = copy_hud_mod_to_profile(cache_file, profile.id, build); !copied) {
            logging::warn(kTarget, "Failed to update HUD mod for profile {}: {}", profile.id, copied.error());
            continue;
        }
        result.profiles_updated.push_back(profile.id);
    }
    return result;
}

Result<HudSyncAllResult> sync_hud_mods(const downloading::Effects& effects) {
    std::vector<std::string> quoted;
    for (auto build : kHudBuilds) quoted.push_back(json_errors::debug_quoted(build));
    logging::info(kTarget, "Starting HUD mod sync for versions: [{}]", text::join(quoted, ", "));
    auto client = build_hud_client();
    if (!client) return client.failure();
    HudSyncAllResult all;
    for (auto build : kHudBuilds) {
        auto result = sync_hud_mod_for_version(client.value(), build, effects);
        const auto count = static_cast<std::uint32_t>(result.profiles_updated.size());
        all.total_profiles_updated += count;
        if (!result.error && result.updated) {
            logging::info(kTarget, "HUD mod {} updated, {} profiles synced", build, count);
        } else if (result.error) {
            logging::warn(kTarget, "HUD sync for {} failed: {}", build, *result.error);
        }
        all.results.push_back(std::move(result));
    }
    logging::info(kTarget, "HUD mod sync complete: {} profiles updated", all.total_profiles_updated);
    return all;
}

void register_hud_commands() {
    lib::bind("install_hud_mod", [](const lib::Args& args) -> Result<OJson> {
        if (auto installed = install_hud_mod(args.str(0), args.str(1), args.opt_str(2)); !installed) {
            return installed.failure();
        }
        return OJson(nullptr);
    });
    lib::bind("sync_hud_mods", [](const lib::Args&) -> Result<OJson> {
        auto synced = sync_hud_mods();
        if (!synced) return synced.failure();
        return to_ojson(synced.value());
    });
}

}  // namespace orvalis::commands::mods
