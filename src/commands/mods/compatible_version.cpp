#include "commands/mods/compatible_version.hpp"

#include "commands/mods/modrinth_fetch.hpp"
#include "commands/mods/response_cache.hpp"
#include "lib/logging.hpp"

namespace orvalis::commands::mods {

std::optional<ModrinthVersion> pick_compatible_version(const std::vector<ModrinthVersion>& versions) {
    for (const auto& version : versions) {
        if (version.version_type == "release") return version;
    }
    if (versions.empty()) return std::nullopt;
    return versions.front();
}

Result<std::optional<ModrinthVersion>> fetch_compatible_version(const net::http::HttpClient& client,
                                                        const std::string& project,
                                                        const std::string& minecraft_version,
                                                        const std::string& loader, const Environment& env) {
    const Clock& clock = env.clock_or_default();
    auto cache = get_cache(clock);
    if (auto cached = cache.get_versions(project, minecraft_version, loader, clock)) {
        if (auto picked = pick_compatible_version(*cached)) return picked;
    }

    auto versions = read_version_list(
        client.send(modrinth_request(project_versions_url(project, minecraft_version, loader))), project);
    if (!versions) return versions.failure();
    // A list that was read and holds nothing: no version for this game and
    // loader. It is not cached, so the next call asks again.
    if (versions->empty()) return std::optional<ModrinthVersion>{};

    cache.cache_versions(project, minecraft_version, loader, versions.value(), clock);
    update_cache(std::move(cache));

    auto picked = pick_compatible_version(versions.value());
    if (picked && picked->version_type != "release") {
        logging::warn(kModsLogTarget, "No release version of {} for MC {}, falling back to {} ({})", project,
                      minecraft_version, picked->version_type, picked->version_number);
    }
    return picked;
}

}  // namespace orvalis::commands::mods
