#include "commands/mods/hud_helpers.hpp"

#include <fmt/format.h>

#include "commands/mods/profile_mods.hpp"
#include "commands/profiles/directories.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/digest.hpp"
#include "util/json_errors.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = kHudLogTarget;
constexpr std::string_view kForgeBuild = "1.8.9-forge";
constexpr std::string_view kForgeGameVersion = "1.8.9";
constexpr std::string_view kProfilesFileName = "profiles.json";

std::string loader_debug(const std::optional<std::string>& loader) {
    return loader ? fmt::format("Some({})", json_errors::debug_quoted(*loader)) : std::string("None");
}

// An older copy of `build` in a mods folder: "orvalis-hud-…-{build}-….jar".
bool is_copy_of_build(std::string_view name, std::string_view build) {
    return name.starts_with("orvalis-hud-") && name.ends_with(".jar") &&
           name.find(fmt::format("-{}-", build)) != std::string_view::npos;
}

}  // namespace

bool serves_game_version(std::string_view build, std::string_view minecraft_version) {
    return minecraft_version == build ||
           (minecraft_version.starts_with(build) && minecraft_version.size() > build.size() &&
            minecraft_version[build.size()] == '.');
}

std::vector<std::string> get_supported_hud_versions() { return {kHudBuilds.begin(), kHudBuilds.end()}; }

std::optional<std::string> resolve_hud_version_for_profile(std::string_view minecraft_version,
                                                           const std::optional<std::string>& mod_loader) {
    if (mod_loader == "neoforge") return std::nullopt;
    if (minecraft_version == kForgeGameVersion) {
        if (mod_loader == "forge") return std::string(kForgeBuild);
        return std::nullopt;
    }
    for (auto build : kHudBuilds) {
        if (build == kForgeBuild) continue;
        if (serves_game_version(build, minecraft_version)) return std::string(build);
    }
    return std::nullopt;
}

std::string hud_file_name(std::string_view build) { return fmt::format("{}-{}-latest.jar", kHudPrefix, build); }

fs::path hud_cache_file(std::string_view build) { return get_game_dir() / "hud-cache" / hud_file_name(build); }

Result<std::string> compute_md5(const fs::path& path) {
    auto hashed = digest::hash_file(path, digest::Algorithm::Md5);
    switch (hashed.failed_at) {
        case digest::FileHash::Stage::Open:
            return fail("Failed to open file: " + digest::io_error_text(hashed.error));
        case digest::FileHash::Stage::Read:
            return fail("Failed to read file: " + digest::io_error_text(hashed.error));
        case digest::FileHash::Stage::None:
            break;
    }
    return hashed.hex;
}

Status copy_hud_mod_to_profile(const fs::path& cached, std::string_view profile_id, std::string_view build,
                               PlacedModsRecorder* recorder) {
    auto folder = profile_dirs::profile_game_dir(profile_id);
    if (!folder) return folder.failure();
    const fs::path mods = folder.value() / "mods";
    std::error_code ec;
    fs::create_directories(mods, ec);
    if (ec) return fail("Failed to create profile mods directory: " + profile_dirs::os_error_text(ec));

    // The new copy is written beside the old one first, so a failed copy
    // leaves the profile with the build it had.
    const fs::path target = mods / hud_file_name(build);
    const fs::path staged = mods / ("." + hud_file_name(build) + ".tmp");
    fs::copy_file(cached, staged, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        return fail("Failed to copy HUD mod to profile: " + profile_dirs::os_error_text(ec));
    }

    fs::directory_iterator it(mods, ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::string name = utf8::lossy(it->path().filename().native());
            if (it->path() == target || !is_copy_of_build(name, build)) continue;
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }

    fs::rename(staged, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        return fail("Failed to copy HUD mod to profile: " + profile_dirs::os_error_text(ec));
    }
    logging::info(kTarget, "Copied HUD mod to profile {}: {}", profile_id, paths::quoted_path(target));
    if (auto recorded = recorder ? recorder->add(target) : record_placed_mod(profile_id, target); !recorded) {
        logging::warn(kTarget, "The HUD mod of profile {} is not recorded as the launcher's own: {}", profile_id,
                      recorded.error());
    }
    return {};
}

bool profile_has_fabric_api(std::string_view profile_id) {
    auto folder = profile_dirs::profile_game_dir(profile_id);
    if (!folder) {
        logging::debug(kTarget, "[HUD Debug] No Fabric API found in profile {}", profile_id);
        return false;
    }
    const fs::path mods = folder.value() / "mods";
    logging::debug(kTarget, "[HUD Debug] Checking Fabric API in: {}", paths::quoted_path(mods));
    std::error_code ec;
    if (!fs::exists(mods, ec)) {
        logging::debug(kTarget, "[HUD Debug] Mods directory does not exist for profile {}", profile_id);
        return false;
    }
    fs::directory_iterator it(mods, ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::string name = digest::to_lower_ascii(utf8::lossy(it->path().filename().native()));
            if (name.ends_with(".jar") &&
                (name.find("fabric-api") != std::string::npos || name.find("fabric_api") != std::string::npos)) {
                logging::info(kTarget, "[HUD Debug] Found Fabric API: {} in profile {}", name, profile_id);
                return true;
            }
        }
    }
    logging::debug(kTarget, "[HUD Debug] No Fabric API found in profile {}", profile_id);
    return false;
}

std::vector<profiles::ProfileData> load_profiles_for_hud_sync() {
    const fs::path file = get_data_dir() / kProfilesFileName;
    logging::info(kTarget, "[HUD Debug] Looking for profiles at: {}", paths::quoted_path(file));
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    logging::info(kTarget, "[HUD Debug] Profiles file exists: {}", exists ? "true" : "false");
    if (!exists) {
        logging::warn(kTarget, "[HUD Debug] profiles.json not found!");
        return {};
    }
    auto text = store_file::read_all(file);
    if (!text) {
        logging::error(kTarget, "[HUD Debug] Failed to read profiles.json: {}", text.error());
        return {};
    }
    logging::debug(kTarget, "[HUD Debug] Profiles file content length: {} bytes", text.value().size());
    auto parsed = profiles::parse_profile_data_list(text.value());
    if (!parsed) {
        logging::error(kTarget, "[HUD Debug] Failed to parse profiles.json: {}", parsed.error());
        return {};
    }
    logging::info(kTarget, "[HUD Debug] Loaded {} profiles", parsed.value().size());
    for (const auto& profile : parsed.value()) {
        logging::info(kTarget, "[HUD Debug] Profile: id={}, version={}, loader={}", profile.id, profile.version,
                      loader_debug(profile.modLoader));
    }
    return std::move(parsed).value();
}

OJson to_ojson(const HudSyncResult& result) {
    OJson out = OJson::object();
    out["version"] = result.version;
    out["updated"] = result.updated;
    out["profiles_updated"] = result.profiles_updated;
    out["error"] = result.error ? OJson(*result.error) : OJson(nullptr);
    return out;
}

OJson to_ojson(const HudSyncAllResult& result) {
    OJson out = OJson::object();
    OJson results = OJson::array();
    for (const auto& one : result.results) results.push_back(to_ojson(one));
    out["results"] = std::move(results);
    out["total_profiles_updated"] = result.total_profiles_updated;
    return out;
}

void register_hud_helper_commands() {
    lib::bind("get_supported_hud_versions",
              [](const lib::Args&) -> Result<OJson> { return OJson(get_supported_hud_versions()); });
}

}  // namespace orvalis::commands::mods
