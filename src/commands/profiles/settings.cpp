#include "commands/profiles/settings.hpp"

#include <sys/stat.h>

#include <mutex>

#include "commands/profiles/directories.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "platform/memory.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"

namespace orvalis::commands::settings {
namespace {

// Held across every read-change-write of "settings.json" in this process
// (commands on the main thread, downloads, the launch, the skin switch).
std::mutex g_store_mutex;

constexpr std::uint64_t kLargeMemoryThresholdMb = 4097;
constexpr std::uint32_t kLargeDefaultMemoryMb = 3072;
constexpr std::uint32_t kSmallDefaultMemoryMb = 2048;
constexpr mode_t kNewFileMode = 0666;

// Keeps a store that does not read as settings beside itself before it is
// replaced, so a hand edit gone wrong can still be recovered.
Status keep_unreadable_store(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    auto text = store_file::read_all(path);
    if (text && jr::from_text<Settings>(*text)) return {};
    auto aside = store_file::keep_aside(path, system_clock().now());
    if (!aside) return fail("could not keep the unreadable settings file: " + aside.error());
    logging::warn(kLogTarget, "Kept the unreadable settings file as {} before replacing it",
                  paths::quoted_path(*aside));
    return {};
}

Status save_locked(const Settings& settings) {
    const auto path = get_settings_path();
    logging::debug(kLogTarget, "Saving settings to {}", paths::quoted_path(path));
    std::string text;
    try {
        text = settings_file_text(settings);
    } catch (const std::exception& e) {
        return fail(std::string("Failed to serialize settings: ") + e.what());
    }
    if (auto kept = keep_unreadable_store(path); !kept) return fail("Failed to write settings: " + kept.error());
    if (auto written = store_file::replace(path, text, kNewFileMode); !written) {
        return fail("Failed to write settings: " + written.error());
    }
    return {};
}

Settings load_locked() {
    const auto path = get_settings_path();
    logging::debug(kLogTarget, "Loading settings from {}", paths::quoted_path(path));

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        logging::info(kLogTarget, "No settings file found, creating default");
        Settings defaults = default_settings();
        (void)save_locked(defaults);
        return defaults;
    }

    auto text = store_file::read_all(path);
    if (!text) return default_settings();
    auto parsed = jr::from_text<Settings>(*text);
    if (!parsed) return default_settings();

    Settings settings = std::move(parsed).value();
    if (!settings.skinsEnabledMigrated) {
        settings.skinsEnabled = true;
        settings.skinsEnabledMigrated = true;
        (void)save_locked(settings);
        logging::info(kLogTarget, "Migrated skins_enabled to true for existing user");
    }
    return settings;
}

}  // namespace

std::uint32_t default_memory_mb(std::uint64_t total_memory_mb) {
    return total_memory_mb >= kLargeMemoryThresholdMb ? kLargeDefaultMemoryMb : kSmallDefaultMemoryMb;
}

Settings default_settings(std::uint64_t total_memory_mb, std::string game_directory) {
    Settings s;
    s.javaPath = "auto";
    s.defaultMemory = default_memory_mb(total_memory_mb);
    s.closeOnLaunch = false;
    s.gameDirectory = std::move(game_directory);
    s.showSnapshots = false;
    s.javaSetupComplete = false;
    s.useSystemJava = false;
    s.disableCreateNoWindow = false;
    s.discordRichPresence = true;
    s.skinsEnabled = true;
    s.skinsEnabledMigrated = true;
    s.downloadConcurrency = 6;
    s.extraJavaArgs = "";
    s.hide3dViewer = false;
    s.autoOpenConsole = false;
    return s;
}

Settings default_settings() { return default_settings(get_total_memory_mb_internal(), path_text(get_game_dir())); }

std::string settings_file_text(const Settings& settings) { return to_pretty(jr::to_ojson(settings)); }

Settings load_settings() {
    std::lock_guard lock(g_store_mutex);
    return load_locked();
}

Status save_settings_data(const Settings& settings) {
    std::lock_guard lock(g_store_mutex);
    return save_locked(settings);
}

Status update_settings(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(g_store_mutex);
    Settings settings = load_locked();
    change(settings);
    return save_locked(settings);
}

std::uint64_t get_total_memory_mb_internal() { return platform::total_memory_mb(); }

void register_settings_commands() {
    lib::bind("get_settings", [](const lib::Args&) -> Result<OJson> {
        logging::debug(kLogTarget, "get_settings called");
        return jr::to_ojson(load_settings());
    });
    lib::bind("save_settings", [](const lib::Args& args) -> Result<OJson> {
        auto settings = jr::from_json<Settings>(args.json(0));
        if (!settings) return args.invalid(0, settings.error());
        logging::info(kLogTarget, "Saving settings: memory={}, java={}, closeOnLaunch={}", settings->defaultMemory,
                      settings->javaPath, settings->closeOnLaunch);
        if (auto saved = save_settings_data(*settings); !saved) return saved.failure();
        return OJson(nullptr);
    });
    lib::bind("get_skins_enabled", [](const lib::Args&) -> Result<OJson> { return OJson(load_settings().skinsEnabled); });
    lib::bind("get_total_memory_mb",
              [](const lib::Args&) -> Result<OJson> { return OJson(get_total_memory_mb_internal()); });
}

}  // namespace orvalis::commands::settings
