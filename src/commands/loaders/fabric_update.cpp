#include "commands/loaders/fabric_update.hpp"

#include <fmt/format.h>

#include "commands/profiles/directories.hpp"
#include "commands/loaders/installer_download.hpp"
#include "commands/mods/mods_environment.hpp"
#include "commands/mods/mod_download.hpp"
#include "commands/mods/modrinth_fetch.hpp"
#include "commands/mods/profile_mods.hpp"
#include "downloading/robust_downloader.hpp"
#include "lib/logging.hpp"
#include "net/http/client.hpp"
#include "util/digest.hpp"
#include "util/json_errors.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::mods {

namespace fs = std::filesystem;
namespace rd = downloading::robust_downloader;

namespace {

void emit_phase(AppHandle* app, const char* phase, const char* message) {
    if (!app) return;
    OJson payload = OJson::object();
    payload["message"] = message;
    payload["phase"] = phase;
    try {
        app->emit(kFabricUpdateEvent, payload);
    } catch (...) {
    }
}

std::string debug_version(const std::optional<std::string>& version) {
    return version ? fmt::format("Some({})", json_errors::debug_quoted(*version)) : "None";
}

Status update_loader(AppHandle* app, const FabricUpdateStatus& status, const fs::path& game_dir,
                     const LoaderEnvironment& loader) {
    const std::string& mc = status.minecraft_version;
    logging::info(kModsTarget, "Updating Fabric loader for {} from {} to {}", mc,
                  debug_version(status.current_loader_version), debug_version(status.latest_loader_version));
    emit_phase(app, "updating_loader", "Updating Fabric loader...");
    const std::string old_name = fmt::format("fabric-loader-{}-{}", status.current_loader_version.value_or(""), mc);
    // The name is made of what the versions directory listed and the profile's
    // game version; it must still be one entry of that directory.
    if (auto plain = paths::plain_component(old_name); plain) {
        const fs::path old_dir = game_dir / "versions" / old_name;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(old_dir, ec))) {
            fs::remove_all(old_dir, ec);
            if (ec) return fail(fmt::format("Failed to remove old Fabric loader directory: {}", digest::io_error_text(ec)));
            logging::info(kModsTarget, "Removed old Fabric loader directory: {}", paths::quoted_path(old_dir));
        }
    }
    auto installed = install_fabric_internal(mc, app, loader);
    if (!installed) return fail(fmt::format("Failed to reinstall Fabric loader: {}", installed.error()));
    logging::info(kModsTarget, "Fabric loader updated successfully for {}", mc);
    return {};
}

// Removes every "fabric-api*.jar" of the mods directory but `keep`.
void remove_old_fabric_api(const fs::path& mods_dir, const std::string& keep) {
    std::error_code ec;
    fs::directory_iterator it(mods_dir, ec);
    if (ec) return;
    std::vector<fs::path> old;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = utf8::lossy(it->path().filename().native());
        if (name == keep || name.rfind("fabric-api", 0) != 0) continue;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".jar") != 0) continue;
        old.push_back(it->path());
    }
    for (const auto& path : old) fs::remove(path, ec);
}

Status update_api(AppHandle* app, const FabricUpdateStatus& status, const std::string& profile_id,
                  const fs::path& game_dir) {
    const std::string& mc = status.minecraft_version;
    logging::info(kModsTarget, "Updating Fabric API for {} from {} to {}", mc, debug_version(status.current_api_version),
                  debug_version(status.latest_api_version));
    emit_phase(app, "updating_api", "Updating Fabric API...");
    auto profile_segment = paths::plain_component(profile_id);
    if (!profile_segment) return fail(fmt::format("Failed to create mods directory: {}", profile_segment.error()));
    const fs::path mods_dir = game_dir / "profiles" / profile_id / "mods";

    auto client = net::http::build_client(net::http::presets::kFabricUpdate);
    if (!client) return client.failure();
    auto versions = fetch_modrinth_json<std::vector<ModrinthVersion>>(
        *client, project_versions_url(kFabricApiSlug, mc, "fabric"), "Download latest Fabric API");
    if (!versions) return versions.failure();
    const ModrinthVersion* chosen = choose_fabric_api_version(*versions);
    if (!chosen) return fail(fmt::format("No compatible Fabric API version for Minecraft {}", mc));
    const ModrinthFile* file = nullptr;
    for (const auto& candidate : chosen->files) {
        if (candidate.primary) {
            file = &candidate;
            break;
        }
    }
    if (!file && !chosen->files.empty()) file = &chosen->files.front();
    if (!file) return fail("No files found for Fabric API version");
    const auto plain = repository_file_name(file->filename);
    if (!plain) return fail(fmt::format("Invalid Fabric API file name: {}", file->filename));
    const std::string& name = *plain;
    const fs::path destination = mods_dir / name;

    std::error_code ec;
    fs::create_directories(mods_dir, ec);
    if (ec) return fail(fmt::format("Failed to create mods directory: {}", digest::io_error_text(ec)));
    auto downloader = rd::RobustDownloader::create(rd::RobustDownloadConfig::small_file(), environment().downloads);
    if (!downloader) return fail(fmt::format("Failed to create downloader: {}", downloader.error()));
    std::optional<rd::ExpectedHash> expected;
    if (file->hashes && file->hashes->sha512) {
        expected = rd::ExpectedHash::sha512(*file->hashes->sha512);
    } else if (file->hashes && file->hashes->sha1) {
        expected = rd::ExpectedHash::sha1(*file->hashes->sha1);
    }
    auto downloaded = downloader->download(file->url, destination, expected, {});
    if (!downloaded) return fail(fmt::format("Failed to download Fabric API: {}", downloaded.error()));
    // The launcher's own, like a preset's mods: a later change of the
    // profile's mods deletes it instead of setting it aside.
    if (auto recorded = record_placed_mod(profile_id, destination); !recorded) {
        logging::warn(kModsTarget, "The Fabric API of profile {} is not recorded as the launcher's own: {}", profile_id,
                      recorded.error());
    }
    // Only now that the new file is in place do the old ones go.
    remove_old_fabric_api(mods_dir, name);
    logging::info(kModsTarget, "Fabric API updated: {} -> {}", kFabricApiSlug, paths::quoted_path(destination));
    return {};
}

}  // namespace

Result<FabricUpdateStatus> update_fabric_components(AppHandle* app, const std::string& profile_id,
                                                    const LoaderEnvironment& loader) {
    auto status = get_fabric_status(profile_id, loader);
    if (!status) return status.failure();
    if (!status->loader_update_available && !status->api_update_available) return status;
    const fs::path game_dir = get_game_dir();
    if (status->loader_update_available) {
        if (auto updated = update_loader(app, *status, game_dir, loader); !updated) return updated.failure();
    }
    if (status->api_update_available) {
        if (auto updated = update_api(app, *status, profile_id, game_dir); !updated) return updated.failure();
    }
    emit_phase(app, "complete", "Fabric update complete");
    return get_fabric_status(profile_id, loader);
}

}  // namespace orvalis::commands::mods
