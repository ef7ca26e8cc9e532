#include "commands/loaders/fabric.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "commands/profiles/directories.hpp"
#include "commands/diagnostics/exceptions.hpp"
#include "commands/loaders/created_version_dir.hpp"
#include "commands/loaders/loader_detection.hpp"
#include "commands/loaders/loader_libraries.hpp"
#include "commands/loaders/loader_progress.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "net/http/fetch_json.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using downloading::download_manager::DownloadConfig;
using downloading::download_manager::DownloadItem;
using downloading::download_manager::DownloadManager;
using downloading::download_manager::DownloadSummary;

constexpr std::string_view kTarget = kLoaderLogTarget;
constexpr const char* kLoaderName = "Fabric";
constexpr mode_t kDescriptionMode = 0644;

// Library progress fills 40 to 80 of the whole install.
constexpr std::uint32_t kLibrariesStart = 40;
constexpr std::uint32_t kLibrariesSpan = 40;

// The batch: 16 files at once, 10 retries each, progress at most every 50 ms.
DownloadConfig library_download_config() { return DownloadConfig::standard(16); }

std::string attempts_failed(const std::string& error) {
    return fmt::format("Failed to fetch Fabric versions after {} attempts: {}", kFabricAttempts, error);
}

exceptions::ExceptionContext fabric_context(const std::string& mc, std::optional<Json> metadata = std::nullopt) {
    exceptions::ExceptionContext context;
    context.minecraft_version = mc;
    context.mod_loader = kLoaderName;
    context.metadata = std::move(metadata);
    return context;
}

// One metadata read with a client of its own.
Result<Json> fetch_metadata(const std::string& url, std::string_view label, const net::http::OnRetry& on_retry,
                            const LoaderEnvironment& environment) {
    auto client = net::http::build_client(net::http::presets::kStandard);
    if (!client) return client.failure();
    return net::http::fetch_json_with_retry(*client, url, label, kFabricMaxRetries, /*long_backoff=*/false,
                                            /*check_html=*/true, on_retry, environment.fetch);
}

// One lock per game version: two installs of the same version would write
// the same description and race on the same library files, so the second
// waits and then finds the libraries present. Written only by
// `install_lock_for`; entries live as long as the process.
std::mutex FABRIC_INSTALL_LOCKS_MUTEX;
std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> FABRIC_INSTALL_LOCKS;

std::mutex& install_lock_for(const std::string& mc) {
    std::lock_guard guard(FABRIC_INSTALL_LOCKS_MUTEX);
    auto& lock = FABRIC_INSTALL_LOCKS[mc];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

bool non_negative_integer(const Json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// The steps of one install, top to bottom; each failure returns at once.
class FabricInstall {
public:
    FabricInstall(std::string mc, AppHandle* app, const LoaderEnvironment& environment)
        : mc_(std::move(mc)), progress_(app), env_(environment) {}
    FabricInstall(const FabricInstall&) = delete;
    FabricInstall& operator=(const FabricInstall&) = delete;
    Result<std::string> run() {
        // The game version names directories: one plain name only.
        if (auto plain = paths::plain_component(mc_); !plain) {
            return fail(fmt::format("Invalid version id: {}", plain.error()));
        }
        std::lock_guard one_at_a_time(install_lock_for(mc_));
        game_dir_ = get_game_dir();
        logging::info(kTarget, "Installing Fabric for Minecraft {} to {}", mc_, paths::quoted_path(game_dir_));
        progress_.report("Fetching Fabric loader info...", 0, "fabric-loader");

        auto loader = choose_loader();
        if (!loader) return loader.failure();
        id_ = fabric_version_id(loader.value(), mc_);
        progress_.report("Downloading Fabric profile...", 20, id_);

        auto profile = fetch_profile(loader.value());
        if (!profile) return profile.failure();
        auto description = prepare_version_directory(profile.value());
        if (!description) return description.failure();

        progress_.report("Downloading Fabric libraries...", kLibrariesStart, "libraries");
        if (auto libraries = download_libraries(profile.value()); !libraries) return libraries.failure();
        if (auto copied = copy_client_jar(); !copied) return copied.failure();
        if (auto written = write_description(description.value()); !written) return written.failure();
        created_dir_.keep();

        progress_.report("Fabric installed successfully!", 100, kCompleteItem);
        return id_;
    }

private:
    Result<std::string> choose_loader() {
        auto answer = fetch_metadata(fabric_loader_list_url(mc_), kFabricVersionsLabel,
                                     [this](std::uint32_t attempt, std::uint32_t max_retries) {
                                         progress_.report(
                                             fmt::format("Retrying Fabric fetch ({}/{})...", attempt, max_retries), 0,
                                             "fabric-loader");
                                     },
                                     env_);
        if (!answer) return fail(attempts_failed(answer.error()));
        auto choice = choose_fabric_loader(answer.value(), /*path_segment=*/true);
        if (!choice) return choice.failure();
        logging::info(kTarget, "Found Fabric loader version: {}", choice->version);
        return choice->version;
    }

    Result<Json> fetch_profile(const std::string& loader) {
        const std::string url = fabric_profile_url(mc_, loader);
        logging::info(kTarget, "Downloading Fabric profile from: {}", url);
        auto profile = fetch_metadata(url, kFabricProfileLabel,
                                      [this](std::uint32_t attempt, std::uint32_t max_retries) {
                                          progress_.report(fmt::format("Retrying Fabric profile download ({}/{})...",
                                                                       attempt, max_retries),
                                                           20, "fabric-profile");
                                      },
                                      env_);
        if (profile) return profile;
        const std::string message = fmt::format("Failed to download Fabric profile: {}", profile.error());
        logging::error(kTarget, "{}", message);
        exceptions::report_exception(message, "Mods", "downloadFabricProfile", fabric_context(mc_));
        return fail(message);
    }

    // The profile as served, keys in name order, two-space indentation. The
    // description is what makes the version count as installed (for the
    // page and for the launch), so it is written last, once its libraries
    // and the game's JAR are in place; one left by an earlier install of the
    // same id is taken away first, so a failed install never leaves one.
    Result<std::string> prepare_version_directory(const Json& profile) {
        const fs::path dir = game_dir_ / "versions" / id_;
        std::error_code ec = created_dir_.create(dir);
        if (ec) return fail(fmt::format("Failed to create version directory: {}", profile_dirs::os_error_text(ec)));
        std::string text;
        try {
            text = to_pretty(profile);
        } catch (const std::exception& e) {
            return fail(fmt::format("Failed to serialize profile: {}", e.what()));
        }
        fs::remove(description_path(), ec);
        if (ec) return fail(fmt::format("Failed to write profile: {}", profile_dirs::os_error_text(ec)));
        return text;
    }

    Status write_description(const std::string& text) {
        if (auto written = store_file::replace(description_path(), text, kDescriptionMode); !written) {
            return fail(fmt::format("Failed to write profile: {}", written.error()));
        }
        return {};
    }

    fs::path description_path() const { return game_dir_ / "versions" / id_ / (id_ + ".json"); }

    Status download_libraries(const Json& profile) {
        const auto items = fabric_library_items(profile, game_dir_ / "libraries");
        if (items.empty()) return {};
        logging::info(kTarget, "Downloading {} Fabric libraries via DownloadManager", items.size());
        auto manager = DownloadManager::create(library_download_config(), env_.downloads);
        if (!manager) return fail(fmt::format("Failed to create download manager: {}", manager.error()));
        const DownloadSummary summary =
            manager->download_all(items, progress_.library_batch(kLibrariesStart, kLibrariesSpan));
        if (!summary.failures.empty()) return report_failed_libraries(summary, items.size());
        logging::info(kTarget, "Fabric libraries ready: {} downloaded, {} already present", summary.succeeded,
                      summary.skipped);
        return {};
    }

    Status report_failed_libraries(const DownloadSummary& summary, std::size_t item_count) {
        std::vector<std::string> names;
        for (const auto& failure : summary.failures) names.push_back(failure.name);
        const std::string message = fmt::format("Failed to download {}/{} Fabric libraries: {}",
                                                summary.failures.size(), item_count, text::join(names, ", "));
        logging::error(kTarget, "{}", message);
        for (const auto& failure : summary.failures) {
            logging::error(kTarget, "  Fabric library '{}': {}", failure.name, failure.error);
        }
        const Json snapshot = env_.run_snapshot(endpoints::get(kFabricMavenSetting));
        exceptions::report_exception(message, "Mods", "downloadFabricLibraries",
                                     fabric_context(mc_, Json{{"connectivity", snapshot}}));
        return fail(message);
    }

    // The game's client JAR beside the Fabric version, when the plain game
    // version is installed and no copy is there yet.
    Status copy_client_jar() {
        const fs::path target = game_dir_ / "versions" / id_ / (id_ + ".jar");
        const fs::path source = game_dir_ / "versions" / mc_ / (mc_ + ".jar");
        std::error_code ec;
        if (fs::exists(target, ec) || !fs::exists(source, ec)) return {};
        if (auto copied = profile_dirs::copy_file_replacing(source, target, /*follow_source=*/true); !copied) {
            return fail(fmt::format("Failed to copy vanilla JAR for Fabric: {}", copied.error()));
        }
        return {};
    }

    std::string mc_;
    LoaderProgress progress_;
    const LoaderEnvironment& env_;
    fs::path game_dir_;
    std::string id_;
    CreatedVersionDir created_dir_;  // goes again unless the install completes
};

}  // namespace

Result<FabricLoaderChoice> choose_fabric_loader(const Json& answer, bool path_segment) {
    if (!answer.is_array()) return fail("Invalid Fabric API response format");
    auto usable_version = [path_segment](const Json& entry) -> std::optional<std::string> {
        if (!entry.is_object()) return std::nullopt;
        const auto loader = entry.find("loader");
        if (loader == entry.end() || !loader->is_object()) return std::nullopt;
        const auto version = loader->find("version");
        if (version == loader->end() || !version->is_string()) return std::nullopt;
        std::string text = version->get<std::string>();
        if (path_segment && !paths::plain_component(text)) return std::nullopt;
        return text;
    };
    for (const auto& entry : answer) {
        if (!entry.is_object()) continue;
        const auto loader = entry.find("loader");
        if (loader == entry.end() || !loader->is_object()) continue;
        const auto stable = loader->find("stable");
        if (stable == loader->end() || !stable->is_boolean() || !stable->get<bool>()) continue;
        if (auto version = usable_version(entry)) return FabricLoaderChoice{std::move(*version), true};
    }
    if (!answer.empty()) {
        if (auto version = usable_version(answer.front())) return FabricLoaderChoice{std::move(*version), false};
    }
    return fail("No Fabric loader versions found");
}

std::string fabric_loader_list_url(std::string_view mc) {
    return fmt::format("{}/versions/loader/{}", endpoints::get(kFabricMetaSetting), url::percent_encode(mc));
}

std::string fabric_profile_url(std::string_view mc, std::string_view loader_version) {
    return fmt::format("{}/versions/loader/{}/{}/profile/json", endpoints::get(kFabricMetaSetting),
                       url::percent_encode(mc), url::percent_encode(loader_version));
}

Result<std::string> get_fabric_loader_version(const std::string& mc, const LoaderEnvironment& environment) {
    const std::string url = fabric_loader_list_url(mc);
    logging::info(kTarget, "Fetching Fabric loader versions from: {}", url);
    auto answer = fetch_metadata(url, kFabricVersionsLabel, {}, environment);
    if (!answer) {
        const std::string diagnosis =
            environment.run_diagnose(downloader::url_host_name(endpoints::get(kFabricMetaSetting)), url);
        const std::string message = attempts_failed(answer.error());
        logging::error(kTarget, "{}", message);
        exceptions::report_exception(message, "Mods", "fetchFabricVersions",
                                     fabric_context(mc, Json{{"network_diag", diagnosis}}));
        return fail(message);
    }
    auto choice = choose_fabric_loader(answer.value(), /*path_segment=*/false);
    if (!choice) return choice.failure();
    if (choice->stable) logging::info(kTarget, "Found stable Fabric loader version: {}", choice->version);
    return choice->version;
}

std::vector<DownloadItem> fabric_library_items(const Json& profile, const fs::path& libraries_dir) {
    std::vector<DownloadItem> items;
    if (!profile.is_object()) return items;
    const auto libraries = profile.find("libraries");
    if (libraries == profile.end() || !libraries->is_array()) return items;
    for (const auto& entry : *libraries) {
        if (!entry.is_object()) continue;
        const auto name = entry.find("name");
        const auto repository = entry.find("url");
        if (name == entry.end() || !name->is_string() || repository == entry.end() || !repository->is_string()) {
            continue;
        }
        const auto coordinate = parse_library_coordinate(name->get_ref<const std::string&>());
        if (!coordinate) continue;
        const std::string& root = repository->get_ref<const std::string&>();
        if (!url::is_http_url(root)) {
            logging::warn(kTarget, "Skipping Fabric library '{}': its repository is not an http(s) address",
                          name->get_ref<const std::string&>());
            continue;
        }
        const std::string path = library_jar_path(*coordinate);
        DownloadItem item;
        // Stored under the plain path; asked for with the path escaped
        // (game versions like "3D Shareware v1.34" hold blanks).
        item.url = root + url::percent_encode_path(path);
        item.destination = libraries_dir / path;
        item.name = name->get<std::string>();
        if (const auto size = entry.find("size"); size != entry.end() && non_negative_integer(*size)) {
            item.expected_size = size->get<std::uint64_t>();
        }
        if (const auto sha1 = entry.find("sha1"); sha1 != entry.end() && sha1->is_string()) {
            item.expected_sha1 = sha1->get<std::string>();
        }
        items.push_back(std::move(item));
    }
    return items;
}

Result<std::string> install_fabric_internal(const std::string& mc, AppHandle* app,
                                            const LoaderEnvironment& environment) {
    return FabricInstall(mc, app, environment).run();
}

Result<std::string> install_fabric_internal(const std::string& mc, AppHandle* app) {
    return install_fabric_internal(mc, app, LoaderEnvironment{});
}

void register_fabric_commands() {
    lib::bind("get_fabric_loader_version", [](const lib::Args& args) -> Result<OJson> {
        auto version = get_fabric_loader_version(args.str(0));
        if (!version) return version.failure();
        return OJson(version.value());
    });
    lib::bind("install_fabric", [](const lib::Args& args) -> Result<OJson> {
        auto id = install_fabric_internal(args.str(0), &args.app());
        if (!id) return id.failure();
        return OJson(id.value());
    });
}

}  // namespace orvalis::commands::mods
