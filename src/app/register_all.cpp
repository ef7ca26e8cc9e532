// Binds the built command handlers to the table. Each command area offers a
// register function; areas not built yet answer "Not implemented: {name}".
#include <mutex>

#include "commands/diagnostics/hardware.hpp"
#include "commands/java/java.hpp"
#include "commands/java/java_launch_test.hpp"
#include "commands/java/java_runtime.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "commands/profiles/profiles.hpp"
#include "commands/accounts/accounts.hpp"
#include "commands/diagnostics/diagnostic_report.hpp"
#include "commands/profiles/directories.hpp"
#include "commands/launch/discord.hpp"
#include "commands/game_files/downloader.hpp"
#include "commands/profiles/files.hpp"
#include "commands/game_files/integrity.hpp"
#include "commands/profiles/settings.hpp"
#include "commands/diagnostics/exceptions.hpp"
#include "commands/diagnostics/analytics.hpp"
#include "commands/diagnostics/network.hpp"
#include "commands/launch/launcher.hpp"
#include "commands/launch/logs.hpp"
#include "commands/launch/servers.hpp"
#include "commands/mods/custom_mod_install.hpp"
#include "commands/mods/mod_install.hpp"
#include "commands/mods/mod_queries.hpp"
#include "commands/mods/profile_mods.hpp"
#include "commands/loaders/fabric.hpp"
#include "commands/loaders/loader_detection.hpp"
#include "commands/mods/hud_helpers.hpp"
#include "commands/mods/hud_install.hpp"
#include "commands/mods/preset_install.hpp"
#include "commands/mods/presets.hpp"
#include "commands/loaders/loader_commands.hpp"
#include "commands/mods/skin_loader.hpp"
#include "commands/accounts/oauth.hpp"
#include "app/register_all.hpp"
#include "lib/registry.hpp"

namespace orvalis::app {

void bind_all_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        commands::network::register_network_commands();
        commands::analytics::register_analytics_commands();
        commands::exceptions::register_exceptions_commands();
        commands::hardware::register_hardware_commands();
        commands::java::register_java_commands();
        commands::java::register_java_runtime_commands();
        commands::launcher::register_java_test_commands();
        commands::profiles::register_profiles_commands();
        commands::profile_dirs::register_profile_dirs_commands();
        commands::files::register_files_commands();
        commands::register_directory_commands();
        commands::settings::register_settings_commands();
        commands::accounts::register_accounts_commands();
        commands::downloader::register_downloader_commands();
        commands::downloader::register_integrity_commands();
        commands::launcher::register_launcher_commands();
        commands::logs::register_logs_commands();
        commands::servers::register_servers_commands();
        commands::mods::register_skin_loader_commands();
        commands::mods::register_profile_mods_commands();
        commands::mods::register_mod_install_commands();
        commands::mods::register_custom_mod_install_commands();
        commands::mods::register_mod_query_commands();
        commands::mods::register_loader_detection_commands();
        commands::mods::register_fabric_commands();
        commands::mods::register_preset_commands();
        commands::mods::register_preset_install_commands();
        commands::mods::register_hud_helper_commands();
        commands::mods::register_hud_commands();
        commands::mods::register_loader_install_commands();
        commands::oauth::register_oauth_commands();
        commands::discord::register_discord_commands();
        commands::exceptions::register_diagnostic_report_commands();
    });
}

}  // namespace orvalis::app
