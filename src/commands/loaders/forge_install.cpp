#include "commands/loaders/forge_install.hpp"

#include <fmt/format.h>

#include <future>

#include "commands/profiles/directories.hpp"
#include "commands/diagnostics/exceptions.hpp"
#include "commands/loaders/created_version_dir.hpp"
#include "commands/loaders/loader_progress.hpp"
#include "commands/loaders/installer_download.hpp"
#include "commands/loaders/loader_libraries.hpp"
#include "commands/loaders/vanilla_download.hpp"
#include "commands/diagnostics/network.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "util/digest.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"
#include "util/text.hpp"
#include "util/url.hpp"
#include "util/zip.hpp"
#include "util/json_parse.hpp"

namespace orvalis::commands::mods {

namespace fs = std::filesystem;
namespace dm = downloading::download_manager;
using namespace std::chrono_literals;

namespace {

// An install profile is a few kilobytes; anything near this is not one.
constexpr std::size_t kProfileLimit = 16 * 1024 * 1024;
// The installer waits in a directory of its own until it has been read.
constexpr std::string_view kScratchPrefix = "orvalis_forge_install";

// The one build's digest: a pinned SHA-256, else its pinned SHA-1, else
// what the repository publishes.
std::vector<DigestPin> forge_installer_pins() {
    return {{digest::Algorithm::Sha256, kForgeInstallerPinSetting}, {digest::Algorithm::Sha1, kForgeInstallerSha1Setting}};
}

bool disallowed(const Json& library) {
    const auto rules = library.find("rules");
    if (rules == library.end() || !rules->is_array()) return false;
    for (const auto& rule : *rules) {
        if (!rule.is_object()) continue;
        const auto action = rule.find("action");
        if (action != rule.end() && action->is_string() && action->get<std::string>() == "disallow") return true;
    }
    return false;
}

std::optional<std::string> first_checksum(const Json& library) {
    const auto checksums = library.find("checksums");
    if (checksums == library.end() || !checksums->is_array() || checksums->empty()) return std::nullopt;
    if (!checksums->front().is_string()) return std::nullopt;
    return checksums->front().get<std::string>();
}

std::string without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The description is what makes the version count as installed (for the
// page and for the launch), so it is written last, once everything it
// names is in place; a description left by an earlier install of the same
// id is taken away first, so a failed install never leaves one behind.
// The version directory goes again unless the install completes.
Status retire_description(const fs::path& dir, const std::string& id, CreatedVersionDir& created) {
    std::error_code ec = created.create(dir);
    if (ec) return fail(fmt::format("Failed to create Forge version directory: {}", digest::io_error_text(ec)));
    fs::remove(dir / (id + ".json"), ec);
    if (ec) return fail(fmt::format("Failed to write Forge profile: {}", digest::io_error_text(ec)));
    return {};
}

Status write_description(const fs::path& dir, const std::string& id, const Json& version_info) {
    if (auto written = store_file::replace(dir / (id + ".json"), to_pretty(version_info), 0644); !written) {
        return fail(fmt::format("Failed to write Forge profile: {}", written.error()));
    }
    return {};
}

}  // namespace

std::string forge_installer_url(const std::string& repository_root) {
    return fmt::format("{}/net/minecraftforge/forge/{}/forge-{}-installer.jar", without_trailing_slashes(repository_root),
                       kForgeBuild, kForgeBuild);
}

std::vector<dm::DownloadItem> forge_library_items(const Json& version_info, const fs::path& libraries_dir,
                                                  const std::string& default_root) {
    std::vector<dm::DownloadItem> items;
    const auto libraries = version_info.find("libraries");
    if (libraries == version_info.end() || !libraries->is_array()) return items;
    for (const auto& library : *libraries) {
        if (!library.is_object()) continue;
        const auto name_member = library.find("name");
        if (name_member == library.end() || !name_member->is_string()) continue;
        if (disallowed(library)) continue;
        const std::string name = name_member->get<std::string>();
        const auto coordinate = parse_library_coordinate(name);
        if (!coordinate) continue;
        const std::string local_path = library_jar_path(*coordinate);
        const std::string directory = local_path.substr(0, local_path.rfind('/'));
        const std::string local_name = local_path.substr(directory.size() + 1);
        const std::string remote_name = coordinate->group == "net.minecraftforge" && coordinate->artifact == "forge"
                                            ? fmt::format("{}-{}-universal.jar", coordinate->artifact, coordinate->version)
                                            : local_name;
        auto destination = paths::contained_join(libraries_dir, local_path);
        if (!destination || path_exists(*destination)) continue;

        const auto url_member = library.find("url");
        const std::string root = url_member != library.end() && url_member->is_string() ? url_member->get<std::string>()
                                                                                       : default_root;
        dm::DownloadItem item;
        item.url = fmt::format("{}/{}", without_trailing_slashes(root),
                               url::percent_encode_path(directory + "/" + remote_name));
        item.destination = std::move(destination).value();
        item.name = name;
        item.expected_sha1 = first_checksum(library);
        items.push_back(std::move(item));
    }
    return items;
}

Result<std::string> install_forge_internal(const std::string& mc, AppHandle* app) {
    return install_forge_with(mc, app, ForgeInstallEnvironment{});
}

Result<std::string> install_forge_with(const std::string& mc, AppHandle* app, const ForgeInstallEnvironment& environment) {
    if (mc != kForgeGameVersion) return fail(fmt::format("Forge is not supported for Minecraft {}", mc));
    const LoaderProgress progress(app);
    const fs::path game_dir = get_game_dir();
    logging::info(kModsTarget, "Installing Forge {} for Minecraft {}", kForgeBuild, mc);
    progress.report("Downloading Forge installer...", 0, "forge-installer");

    auto client = installer_client();
    if (!client) return client.failure();
    const std::string repository = endpoints::get("forge_maven");
    const std::string url = forge_installer_url(repository);
    // The plain game's files come from other hosts than the installer and its
    // libraries: when the usual Forge version lacks its game JAR and the plain
    // game is missing too, they are fetched (never written) while the rest of
    // the install runs, and stored once the install gets that far.
    const fs::path vanilla_jar = game_dir / "versions" / mc / (mc + ".jar");
    std::future<Result<VanillaFiles>> vanilla;
    const fs::path expected_jar = game_dir / "versions" / kForgeVersionId / (std::string(kForgeVersionId) + ".jar");
    if (!path_exists(expected_jar) && !path_exists(vanilla_jar)) {
        vanilla = std::async(std::launch::async, [mc, game_dir, vanilla_client = *client] {
            return fetch_vanilla_version(mc, game_dir, vanilla_client);
        });
    }
    auto trusted = trusted_installer_digest(*client, url, forge_installer_pins());
    if (!trusted) return fail(fmt::format("Failed to verify Forge installer {}: {}", kForgeBuild, trusted.error()));
    auto scratch = ScratchDir::create(kScratchPrefix);
    if (!scratch) return fail(fmt::format("Failed to create temp directory: {}", scratch.error()));
    const fs::path installer = scratch->path() / "forge-installer.jar";
    if (auto downloaded = download_installer(*client, url, installer, *trusted,
                                             fmt::format("Forge installer {}", kForgeBuild),
                                             "Failed to download Forge installer", environment.installer_size_limit);
        !downloaded) {
        return downloaded.failure();
    }

    progress.report("Extracting Forge version data...", 30, "install_profile.json");
    auto archive = zip::ZipReader::open(installer);
    if (!archive) return fail(fmt::format("Failed to open Forge installer as ZIP: {}", archive.error()));
    auto profile_text = archive->read_named("install_profile.json", kProfileLimit);
    if (!profile_text) {
        return fail(fmt::format("Failed to find install_profile.json in Forge installer: {}", profile_text.error()));
    }
    if (!*profile_text) {
        return fail("Failed to find install_profile.json in Forge installer: no entry named install_profile.json");
    }
    Json profile;
    try {
        profile = parse_json(**profile_text);
    } catch (const std::exception& e) {
        return fail(fmt::format("Failed to parse Forge install_profile.json: {}", e.what()));
    }
    if (!profile.is_object() || !profile.contains("versionInfo")) return fail("Forge installer missing versionInfo section");
    const Json version_info = profile["versionInfo"];
    if (!version_info.is_object() || !version_info.contains("id") || !version_info["id"].is_string() ||
        !paths::plain_component(version_info["id"].get<std::string>())) {
        return fail("Forge versionInfo missing id field");
    }
    const std::string id = version_info["id"].get<std::string>();
    logging::info(kModsTarget, "Forge version ID from installer: {}", id);

    const fs::path version_dir = game_dir / "versions" / id;
    CreatedVersionDir created_dir;
    if (auto retired = retire_description(version_dir, id, created_dir); !retired) return retired.failure();
    progress.report("Downloading Forge libraries...", 50, "libraries");

    const auto items = forge_library_items(version_info, game_dir / "libraries", endpoints::get("libraries"));
    if (!items.empty()) {
        logging::info(kModsTarget, "Downloading {} Forge libraries via DownloadManager", items.size());
        dm::DownloadConfig config;
        config.connect_timeout = 30s;
        config.total_timeout = 180s;
        config.concurrency = 16;
        config.max_idle_per_host = 32;
        config.progress_interval_ms = 50;
        config.max_retries = 10;
        config.trust_size = true;
        config.skip_sync = true;
        auto manager = dm::DownloadManager::create(config, environment.downloads);
        if (!manager) return fail(fmt::format("Failed to create download manager: {}", manager.error()));
        const auto summary = manager->download_all(items, progress.library_batch(50, 40));
        if (!summary.failures.empty()) {
            std::vector<std::string> names;
            for (const auto& failure : summary.failures) names.push_back(failure.name);
            const std::string message = fmt::format("Failed to download {}/{} Forge libraries: {}",
                                                    summary.failures.size(), items.size(), text::join(names, ", "));
            logging::error(kModsTarget, "{}", message);
            exceptions::ExceptionContext context;
            context.minecraft_version = mc;
            context.mod_loader = "Forge";
            const std::string probed = repository + "/";
            const Json snapshot = environment.snapshot ? environment.snapshot(probed) : network::connectivity_snapshot(probed);
            context.metadata = Json{{"connectivity", snapshot}};
            (void)exceptions::report_exception(message, "Mods", "downloadForgeLibraries", context);
            return fail(message);
        }
        logging::info(kModsTarget, "Forge libraries ready: {} downloaded, {} already present", summary.succeeded,
                      summary.skipped);
    }

    const fs::path forge_jar = version_dir / (id + ".jar");
    if (!path_exists(forge_jar)) {
        if (!path_exists(vanilla_jar)) {
            logging::info(kModsTarget, "Vanilla version {} not found, downloading before Forge install", mc);
            auto fetched = vanilla.valid() ? vanilla.get() : fetch_vanilla_version(mc, game_dir, *client);
            Status stored = fetched ? store_vanilla_version(mc, game_dir, *fetched) : Status(fetched.failure());
            if (!stored) {
                return fail(fmt::format("Failed to download vanilla version {} required by Forge: {}", mc, stored.error()));
            }
        }
        if (path_exists(vanilla_jar)) {
            std::error_code ec;
            fs::copy_file(vanilla_jar, forge_jar, fs::copy_options::overwrite_existing, ec);
            if (ec) return fail(fmt::format("Failed to copy vanilla JAR for Forge: {}", digest::io_error_text(ec)));
        }
    }

    if (auto written = write_description(version_dir, id, version_info); !written) return written.failure();
    created_dir.keep();
    progress.report("Forge installed successfully!", 100, "complete");
    return id;
}

}  // namespace orvalis::commands::mods
