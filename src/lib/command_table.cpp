// The fixed table of named commands: name, mode and parameters in the order
// they are read. Handlers are bound separately (handlers.cpp).
#include <unordered_map>

#include "lib/registry.hpp"

namespace orvalis::lib {
namespace {

using T = ParamType;
constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;

Param req(std::string_view key, T type) { return Param{key, type, false}; }
Param opt(std::string_view key, T type) { return Param{key, type, true}; }
Param app() { return Param{"", T::AppHandle, false}; }

std::vector<CommandSpec> build_table() {
    std::vector<CommandSpec> t;
    auto add = [&t](std::string_view name, Mode mode, int subsystem, std::vector<Param> params = {}) {
        t.push_back(CommandSpec{name, mode, subsystem, std::move(params)});
    };

    // Launcher directories.
    for (auto name : {"get_data_directory", "get_game_directory", "get_java_directory", "get_logs_directory",
                      "get_config_directory", "get_install_directory", "clear_data_directory"}) {
        add(name, S, 2);
    }
    add("validate_minecraft_directory", S, 2, {req("path", T::String)});

    // Settings.
    add("get_settings", S, 2);
    add("get_total_memory_mb", S, 2);
    add("get_skins_enabled", S, 2);
    add("save_settings", S, 2, {req("settings", T::Settings)});

    // Accounts.
    add("get_accounts", S, 2);
    add("get_active_account", S, 2);
    add("add_account", S, 2, {req("accountType", T::AccountType), opt("username", T::String)});
    add("save_accounts", S, 2, {req("accountsData", T::AccountsData)});
    add("remove_account", S, 2, {req("accountId", T::String)});
    add("set_active_account", S, 2, {req("accountId", T::String)});
    add("update_account_active_skin", S, 2, {req("accountId", T::String), opt("skinUrl", T::String)});

    // Profiles.
    add("get_profiles", S, 2);
    add("get_selected_profile", S, 2);
    add("create_profile", S, 2,
        {req("name", T::String), req("accountId", T::String), req("version", T::String),
         opt("javaPath", T::String), opt("memory", T::U32), opt("modLoader", T::String),
         opt("modPreset", T::String)});
    add("update_profile", S, 2,
        {req("id", T::String), opt("name", T::String), opt("accountId", T::String), opt("version", T::String),
         opt("javaPath", T::String), opt("memory", T::U32), opt("modLoader", T::String),
         opt("modPreset", T::String), opt("setAside", T::Any)});
    add("check_profile_update", S, 2, {req("id", T::String), opt("name", T::String)});
    add("delete_profile", S, 2, {req("id", T::String)});
    add("set_selected_profile", S, 2, {req("id", T::String)});
    add("get_profile_mods", S, 2, {req("profileId", T::String)});

    // Profile game directories.
    add("clean_temp_profiles", S, 2);
    add("get_profile_game_dir", S, 2, {req("profileId", T::String)});
    add("copy_minecraft_settings", S, 2, {req("profileId", T::String)});
    add("move_profile_mods", S, 2, {req("fromProfileId", T::String), req("toProfileId", T::String)});

    // File and folder helpers.
    add("open_folder", S, 2, {req("path", T::String)});
    add("open_game_logs_folder", S, 2, {opt("profileId", T::String)});
    add("fetch_remote_bytes", A, 2, {req("url", T::String)});
    add("read_file_bytes", A, 2, {req("path", T::String)});
    add("show_file_dialog", A, 2, {app(), req("title", T::String), req("filters", T::FileFilters)});

    // Sign-in.
    add("generate_oauth_url", S, 2);
    add("open_browser_url", S, 2, {req("url", T::String)});
    add("perform_microsoft_oauth", S, 2, {req("state", T::String)});
    add("open_oauth_webview", A, 2, {app(), req("oauthUrl", T::String), req("expectedState", T::String)});
    add("exchange_code_for_tokens", A, 2, {req("authCode", T::String), req("codeVerifier", T::String)});
    add("refresh_microsoft_tokens", A, 2, {req("refreshToken", T::String)});
    add("authenticate_xbox_live", A, 2, {req("accessToken", T::String)});
    add("authenticate_xsts", A, 2, {req("xblToken", T::String)});
    add("authenticate_minecraft", A, 2, {req("xstsToken", T::String), req("userHash", T::String)});
    add("fetch_minecraft_profile", A, 2, {req("accessToken", T::String)});

    // Diagnostics and reporting.
    add("set_exception_session_id", S, 3, {req("sessionId", T::String)});
    add("get_hardware_metadata", S, 3);
    add("send_test_exception", A, 3);
    add("run_network_diagnostics", A, 3);
    add("fetch_api", A, 3, {req("url", T::String)});
    add("post_api", A, 3, {req("url", T::String), req("body", T::Any)});
    add("send_heartbeat", A, 3, {req("sessionId", T::String)});
    add("end_session", A, 3, {req("sessionId", T::String)});

    // Game files and downloads.
    add("get_installed_versions", S, 4);
    add("get_download_progress", S, 4);
    add("clear_partial_downloads", S, 4);
    add("verify_profile_integrity", S, 4, {req("versionId", T::String)});
    add("get_version_manifest", A, 4);
    add("download_version", A, 4, {req("versionId", T::String), app()});
    add("cancel_download", S, 4);
    add("repair_profile_integrity", A, 4, {req("versionId", T::String)});

    // Game launch and Java runtimes.
    for (auto name : {"is_game_running", "kill_game", "get_game_crash_info", "get_system_info", "check_system_java",
                      "detect_java", "detect_java_installations", "check_bundled_java", "check_bundled_java_8",
                      "check_bundled_neoforge_jdk", "check_bundled_neoforge_jdk21", "get_bundled_java_path",
                      "get_bundled_java_8_path", "get_bundled_neoforge_jdk_path", "get_bundled_neoforge_jdk21_path",
                      "discord_connect", "discord_disconnect", "discord_clear", "discord_set_launcher"}) {
        add(name, S, 5);
    }
    add("discord_set_playing", S, 5, {req("version", T::String)});
    add("get_game_log", S, 5, {opt("profileId", T::String), req("position", T::U64)});
    add("get_log_tail", S, 5, {opt("lines", T::U64)});
    add("get_required_java_version", S, 5, {req("minecraftVersion", T::String)});
    add("get_java_path", A, 5);
    add("get_auto_java", A, 5);
    add("test_java_launch", A, 5, {opt("javaPath", T::String)});
    add("launch_game", A, 5,
        {req("profileId", T::String), req("version", T::String), req("javaPath", T::String),
         req("memory", T::U32), opt("modLoader", T::String), opt("serverAddress", T::String),
         opt("serverPort", T::U16), req("partners", T::PartnerServers)});
    add("ping_minecraft_server", A, 5, {req("host", T::String), req("port", T::U16)});
    for (auto name : {"setup_bundled_java", "setup_bundled_java_8", "setup_bundled_neoforge_jdk",
                      "setup_bundled_neoforge_jdk21"}) {
        add(name, A, 5, {app(), opt("forceRedownload", T::Bool)});
    }
    add("cancel_java_setup", S, 5, {req("javaVersion", T::String)});

    // Mod loaders.
    for (auto name : {"is_fabric_installed", "is_forge_installed", "is_neoforge_installed", "get_forge_version",
                      "get_neoforge_version"}) {
        add(name, S, 6, {req("minecraftVersion", T::String)});
    }
    add("get_fabric_loader_version", A, 6, {req("minecraftVersion", T::String)});
    for (auto name : {"install_fabric", "install_forge", "install_neoforge"}) {
        add(name, A, 6, {req("minecraftVersion", T::String), app()});
    }
    add("get_fabric_status", A, 6, {req("profileId", T::String)});
    add("update_fabric_components", A, 6, {req("profileId", T::String), app()});

    // Mods and content.
    for (auto name : {"clear_mods", "get_installed_mods", "get_presets", "get_supported_hud_versions",
                      "clear_skin_loader_cache"}) {
        add(name, S, 7);
    }
    for (auto name : {"get_profile_custom_mods", "get_profile_mod_files"}) {
        add(name, S, 7, {req("profileId", T::String)});
    }
    add("clear_profile_mods", S, 7, {req("profileId", T::String), opt("setAside", T::Any)});
    // Hashes the launcher's own files to tell them from the player's: off the window's thread.
    add("get_profile_set_aside_mods", A, 7, {req("profileId", T::String)});
    add("remove_custom_mod", S, 7, {req("profileId", T::String), req("slug", T::String)});
    add("set_skins_enabled", S, 7, {req("enabled", T::Bool)});
    add("get_mod_compatibility", A, 7);
    add("sync_hud_mods", A, 7);
    add("search_modrinth_mods", A, 7,
        {req("query", T::String), req("minecraftVersion", T::String), opt("loader", T::String),
         opt("limit", T::U32), opt("offset", T::U32)});
    add("check_mod_version_support", A, 7, {req("slug", T::String), req("minecraftVersion", T::String)});
    add("get_mod_dependencies", A, 7,
        {req("slug", T::String), req("minecraftVersion", T::String), req("profileId", T::String),
         opt("modLoader", T::String)});
    add("install_custom_mod", A, 7,
        {req("profileId", T::String), req("slug", T::String), req("minecraftVersion", T::String),
         req("installDependencies", T::Bool), opt("modLoader", T::String), app()});
    add("install_hud_mod", A, 7,
        {req("profileId", T::String), req("minecraftVersion", T::String), opt("modLoader", T::String)});
    add("install_manual_mod", A, 7, {req("profileId", T::String), req("sourcePath", T::String)});
    add("install_mod_preset", A, 7,
        {req("profileId", T::String), req("presetId", T::String), req("minecraftVersion", T::String),
         req("modLoader", T::String), app()});
    return t;
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = build_table();
    return table;
}

const CommandSpec* find_command(std::string_view name) {
    static const std::unordered_map<std::string_view, const CommandSpec*> index = [] {
        std::unordered_map<std::string_view, const CommandSpec*> m;
        for (const auto& spec : command_table()) m.emplace(spec.name, &spec);
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

}  // namespace orvalis::lib
