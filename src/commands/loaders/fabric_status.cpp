#include "commands/loaders/fabric_status.hpp"

#include <fmt/format.h>

#include "commands/profiles/directories.hpp"
#include "commands/mods/hud_helpers.hpp"
#include "commands/loaders/installer_download.hpp"
#include "commands/mods/modrinth_fetch.hpp"
#include "lib/logging.hpp"
#include "net/http/client.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::mods {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLoaderPrefix = "fabric-loader-";
constexpr std::string_view kApiPrefix = "fabric-api";

OJson optional_text(const std::optional<std::string>& value) { return value ? OJson(*value) : OJson(nullptr); }

bool update_available(const std::optional<std::string>& current, const std::optional<std::string>& latest) {
    return current && latest && *current != *latest;
}

// Entry names of a directory in listing order; entries that cannot be read are skipped.
std::optional<std::vector<std::string>> entry_names(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        names.push_back(utf8::lossy(it->path().filename().native()));
    }
    return names;
}

}  // namespace

OJson to_json(const FabricUpdateStatus& status) {
    OJson out = OJson::object();
    out["minecraft_version"] = status.minecraft_version;
    out["current_loader_version"] = optional_text(status.current_loader_version);
    out["latest_loader_version"] = optional_text(status.latest_loader_version);
    out["current_api_version"] = optional_text(status.current_api_version);
    out["latest_api_version"] = optional_text(status.latest_api_version);
    out["loader_update_available"] = status.loader_update_available;
    out["api_update_available"] = status.api_update_available;
    out["error"] = optional_text(status.error);
    return out;
}

std::optional<std::string> installed_fabric_loader_version(const fs::path& versions_dir, const std::string& mc) {
    const auto names = entry_names(versions_dir);
    if (!names) return std::nullopt;
    const std::string suffix = "-" + mc;
    for (const auto& name : *names) {
        if (name.size() < kLoaderPrefix.size() + suffix.size()) continue;
        if (name.compare(0, kLoaderPrefix.size(), kLoaderPrefix) != 0) continue;
        if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        return name.substr(kLoaderPrefix.size(), name.size() - kLoaderPrefix.size() - suffix.size());
    }
    return std::nullopt;
}

std::optional<std::string> fabric_api_version_in(const fs::path& mods_dir) {
    const auto names = entry_names(mods_dir);
    if (!names) return std::nullopt;
    for (const auto& name : *names) {
        if (name.rfind(kApiPrefix, 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".jar") != 0) continue;
        const std::string versioned = std::string(kApiPrefix) + "-";
        if (name.rfind(versioned, 0) != 0 || name.size() < versioned.size() + 4) return std::nullopt;
        std::string version = name.substr(versioned.size(), name.size() - versioned.size() - 4);
        version = version.substr(0, version.find('-'));
        if (version.empty()) return std::nullopt;
        if (version[0] >= '0' && version[0] <= '9') return version;
    }
    return std::nullopt;
}

std::optional<std::string> get_installed_fabric_api_version(const std::string& profile_id) {
    // A profile id that is no plain name has no mods directory of its own.
    if (!paths::plain_component(profile_id)) return std::nullopt;
    return fabric_api_version_in(get_game_dir() / "profiles" / profile_id / "mods");
}

const ModrinthVersion* choose_fabric_api_version(const std::vector<ModrinthVersion>& versions) {
    for (const auto& version : versions) {
        if (version.version_type == "release") return &version;
    }
    return versions.empty() ? nullptr : &versions.front();
}

Result<FabricUpdateStatus> get_fabric_status(const std::string& profile_id, const LoaderEnvironment& loader) {
    std::optional<profiles::ProfileData> profile;
    for (auto& candidate : load_profiles_for_hud_sync()) {
        if (candidate.id == profile_id) {
            profile = std::move(candidate);
            break;
        }
    }
    if (!profile) return fail(fmt::format("Profile {} not found", profile_id));
    if (profile->modLoader != std::optional<std::string>("fabric")) return fail("This profile does not use Fabric");
    const std::string mc = profile->version;

    FabricUpdateStatus status;
    status.minecraft_version = mc;
    status.current_loader_version = installed_fabric_loader_version(get_game_dir() / "versions", mc);
    status.current_api_version = get_installed_fabric_api_version(profile_id);

    if (auto latest = get_fabric_loader_version(mc, loader)) {
        status.latest_loader_version = std::move(latest).value();
    } else {
        logging::warn(kModsTarget, "Failed to fetch latest Fabric loader: {}", latest.error());
    }

    auto client = net::http::build_client(net::http::presets::kFabricStatus);
    if (!client) return client.failure();
    auto versions = fetch_modrinth_json<std::vector<ModrinthVersion>>(
        *client, project_versions_url(kFabricApiSlug, mc, "fabric"), "Fabric API latest version");
    if (!versions) {
        logging::warn(kModsTarget, "Failed to fetch latest Fabric API: {}", versions.error());
    } else if (const auto* chosen = choose_fabric_api_version(*versions)) {
        status.latest_api_version = chosen->version_number;
    }

    status.loader_update_available = update_available(status.current_loader_version, status.latest_loader_version);
    status.api_update_available = update_available(status.current_api_version, status.latest_api_version);
    return status;
}

}  // namespace orvalis::commands::mods
