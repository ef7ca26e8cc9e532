// The launcher's settings: the `Settings` record, its store "settings.json"
// in the launcher data directory, its defaults (one depends on the machine's
// memory), the one-time switch-on of custom skins, and the settings
// commands of the page.
//
// Every read goes to the file and every write replaces it; nothing is held
// in memory between calls. One process-wide lock covers each
// read-change-write of the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "util/json_reader.hpp"
#include "util/result.hpp"

namespace orvalis::commands::settings {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::settings";

namespace detail {
inline bool no() { return false; }
inline bool yes() { return true; }
inline std::uint32_t six() { return 6; }
inline std::string empty_text() { return {}; }
}  // namespace detail

struct Settings {
    std::string javaPath;
    std::uint32_t defaultMemory = 0;
    bool closeOnLaunch = false;
    std::string gameDirectory;
    bool showSnapshots = false;
    bool javaSetupComplete = false;
    bool useSystemJava = false;
    bool disableCreateNoWindow = false;
    bool discordRichPresence = true;
    bool skinsEnabled = true;
    bool skinsEnabledMigrated = false;
    std::uint32_t downloadConcurrency = 6;
    std::string extraJavaArgs;
    bool hide3dViewer = false;
    bool autoOpenConsole = false;

    bool operator==(const Settings&) const = default;

    static constexpr std::string_view json_name = "Settings";
    static constexpr auto json_fields() {
        using jr::field;
        using jr::field_or;
        return std::make_tuple(field("javaPath", &Settings::javaPath),
                               field("defaultMemory", &Settings::defaultMemory),
                               field("closeOnLaunch", &Settings::closeOnLaunch),
                               field("gameDirectory", &Settings::gameDirectory),
                               field("showSnapshots", &Settings::showSnapshots),
                               field_or("javaSetupComplete", &Settings::javaSetupComplete, &detail::no),
                               field_or("useSystemJava", &Settings::useSystemJava, &detail::no),
                               field_or("disableCreateNoWindow", &Settings::disableCreateNoWindow, &detail::no),
                               field_or("discordRichPresence", &Settings::discordRichPresence, &detail::yes),
                               field_or("skinsEnabled", &Settings::skinsEnabled, &detail::yes),
                               field_or("skinsEnabledMigrated", &Settings::skinsEnabledMigrated, &detail::no),
                               field_or("downloadConcurrency", &Settings::downloadConcurrency, &detail::six),
                               field_or("extraJavaArgs", &Settings::extraJavaArgs, &detail::empty_text),
                               field_or("hide3dViewer", &Settings::hide3dViewer, &detail::no),
                               field_or("autoOpenConsole", &Settings::autoOpenConsole, &detail::no));
    }
};

// 3072 MiB on machines with more than 4096 MiB of memory, else 2048.
std::uint32_t default_memory_mb(std::uint64_t total_memory_mb);

// The defaults for a machine with `total_memory_mb` whose game directory
// reads `game_directory`.
Settings default_settings(std::uint64_t total_memory_mb, std::string game_directory);
// The defaults for this machine (runs the memory probe).
Settings default_settings();

// "settings.json" as written: 15 keys, two-space pretty, no final line feed.
std::string settings_file_text(const Settings& settings);

// The current settings; never fails. A missing file is created with the
// defaults; an unreadable one answers the defaults and is left as it is;
// a file not yet migrated gets custom skins switched on once.
Settings load_settings();

// Writes the whole record over "settings.json". Failures:
// "Failed to serialize settings: {}", "Failed to write settings: {}".
Status save_settings_data(const Settings& settings);

// Reads the settings, lets `change` edit them and writes them back, all
// under the store's lock, so no other change slips in between.
Status update_settings(const std::function<void(Settings&)>& change);

// The machine's memory in MiB (8192 when it cannot be found).
std::uint64_t get_total_memory_mb_internal();

// Binds get_settings, save_settings, get_skins_enabled, get_total_memory_mb.
void register_settings_commands();

}  // namespace orvalis::commands::settings
