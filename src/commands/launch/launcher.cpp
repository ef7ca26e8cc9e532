#include "commands/launch/launcher.hpp"

#include <atomic>

#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "commands/accounts/accounts.hpp"
#include "commands/profiles/directories.hpp"
#include "commands/diagnostics/exceptions.hpp"
#include "commands/launch/game_process.hpp"
#include "commands/java/java_choice.hpp"
#include "commands/loaders/loader_installers.hpp"
#include "commands/launch/natives.hpp"
#include "commands/mods/profile_mods.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "commands/profiles/profiles.hpp"
#include "commands/launch/redact.hpp"
#include "commands/profiles/settings.hpp"
#include "commands/game_files/version_loading.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "minecraft/launch.hpp"
#include "minecraft/server_address.hpp"
#include "util/json_errors.hpp"
#include "util/json_reader.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::launcher {
namespace {

namespace fs = std::filesystem;
using minecraft::launch::LaunchConfig;

constexpr std::string_view kTarget = "orvalis_lib::commands::launcher";
constexpr std::uint16_t kDefaultServerPort = 25565;
constexpr const char* kSharedDirs[] = {"assets", "libraries", "versions"};

// The "[LAUNCH TIMING]" lines: each stage's milliseconds since the previous
// line, and the total since the launch began.
class StageClock {
public:
    StageClock() : launch_start_(now()), stage_start_(launch_start_) {}

    void stage(std::string_view name) {
        if (logging::enabled(logging::Level::Info)) {
            logging::info(kTarget, "[LAUNCH TIMING] {}: {}ms", name, millis_since(stage_start_));
        }
        stage_start_ = now();
    }
    void total() const {
        logging::info(kTarget, "[LAUNCH TIMING] ====== Total pre-spawn: {}ms ======", millis_since(launch_start_));
    }

private:
    using Steady = std::chrono::steady_clock;
    static Steady::time_point now() { return Steady::now(); }
    static long long millis_since(Steady::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now() - from).count();
    }
    Steady::time_point launch_start_;
    Steady::time_point stage_start_;
};

// Who plays: the profile's account, or the active one.
struct Identity {
    std::string account_id;
    std::string username;
    std::string uuid;
    std::string access_token;
    bool offline = false;
};

// The three loaders the launch knows, with the texts that name them.
struct Loader {
    std::string_view key;   // "fabric"
    std::string_view name;  // "Fabric"
    Result<std::string> (*find)(const fs::path&, const std::string&);
    Result<std::string> (*install)(const std::string&, AppHandle*);
};

const Loader* loader_for(const std::optional<std::string>& mod_loader) {
    static const Loader kLoaders[] = {
        {"fabric", "Fabric", &find_fabric_version, &mods::install_fabric_internal},
        {"forge", "Forge", &find_forge_version, &mods::install_forge_internal},
        {"neoforge", "NeoForge", &find_neoforge_version, &mods::install_neoforge_internal},
    };
    if (!mod_loader) return nullptr;
    for (const auto& loader : kLoaders) {
        if (*mod_loader == loader.key) return &loader;
    }
    return nullptr;
}

std::string debug_option(const std::optional<std::string>& value) {
    return value ? fmt::format("Some({})", json_errors::debug_quoted(*value)) : "None";
}

std::string debug_list(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += json_errors::debug_quoted(values[i]);
    }
    return out + "]";
}

std::string os_error_text(std::error_code ec) { return profile_dirs::os_error_text(ec); }

// --- Steps ------------------------------------------------------------------------

// Set while one launch runs its pipeline; cleared by a guard on every exit.
std::atomic<bool> LAUNCH_IN_PROGRESS{false};

Result<profiles::Profile> find_profile(const std::string& profile_id) {
    auto data = profiles::load_profiles();
    for (auto& profile : data.profiles) {
        if (profile.id == profile_id) return std::move(profile);
    }
    return fail(fmt::format("Profile {} not found", profile_id));
}

Result<Identity> find_identity(const profiles::Profile& profile) {
    const auto data = accounts::get_accounts();
    const accounts::Account* account = nullptr;
    if (!profile.accountId.empty()) {
        for (const auto& a : data.accounts) {
            if (a.id == profile.accountId) {
                account = &a;
                break;
            }
        }
        if (!account) return fail(fmt::format("Account {} not found for profile {}", profile.accountId, profile.id));
    } else {
        if (!data.activeAccountId) return fail("No active account set. Please set an active account first.");
        for (const auto& a : data.accounts) {
            if (a.id == *data.activeAccountId) {
                account = &a;
                break;
            }
        }
        if (!account) return fail("Active account not found. Please set an active account.");
    }
    Identity identity;
    identity.account_id = account->id;
    identity.username = account->profile.username;
    identity.uuid = account->profile.uuid;
    if (account->tokens) {
        identity.access_token = account->tokens->accessToken;
    } else {
        for (char c : identity.uuid) {
            if (c != '-') identity.access_token += c;
        }
    }
    identity.offline = account->type == accounts::AccountType::Offline;
    return identity;
}

void log_mod_count(const fs::path& mods_dir) {
    if (!logging::enabled(logging::Level::Debug)) return;
    std::error_code ec;
    fs::directory_iterator it(mods_dir, ec);
    if (ec) return;
    std::size_t count = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        // The launcher's record of its own mods is no mod file.
        if (it->path().filename() == fs::path(mods::kPlacedRecordName)) continue;
        ++count;
    }
    logging::debug(kTarget, "Found {} mod files in profile mods directory", count);
}

// A loader profile plays in its own directory, with links to the shared
// game files; a plain game plays in the base game directory.
Result<fs::path> prepare_game_dir(const LaunchRequest& request, const fs::path& base) {
    if (!request.modLoader || request.profileId.empty()) return base;
    auto component = paths::plain_component(request.profileId);
    if (!component) return fail(profile_dirs::invalid_profile_id_message(request.profileId));

    const fs::path profile_dir = base / "profiles" / component.value();
    logging::info(kTarget, "Using profile-specific game directory for mods: {}", paths::quoted_path(profile_dir));
    std::error_code ec;
    fs::create_directories(profile_dir, ec);
    if (ec) return fail(fmt::format("Failed to create profile directory: {}", os_error_text(ec)));
    const fs::path mods_dir = profile_dir / "mods";
    fs::create_directories(mods_dir, ec);
    if (ec) return fail(fmt::format("Failed to create mods directory: {}", os_error_text(ec)));
    logging::info(kTarget, "Profile mods directory: {}", paths::quoted_path(mods_dir));
    log_mod_count(mods_dir);

    for (const char* name : kSharedDirs) {
        const fs::path shared = base / name;
        const fs::path link = profile_dir / name;
        if (!fs::exists(shared, ec) || fs::exists(link, ec)) continue;
        fs::create_directory_symlink(shared, link, ec);
        if (ec) {
            logging::warn(kTarget, "Failed to symlink {}: {}", name, os_error_text(ec));
        } else {
            logging::info(kTarget, "Created symlink for {} directory", name);
        }
    }
    return profile_dir;
}

// The version id to launch: the installed loader version (reinstalled once
// when it went missing), or the requested version.
Result<std::string> launch_version_id(const LaunchRequest& request, const fs::path& base) {
    const Loader* loader = loader_for(request.modLoader);
    if (!loader) return request.version;

    if (auto found = loader->find(base, request.version)) {
        logging::info(kTarget, "Using {} version: {}", loader->name, found.value());
        return found.value();
    }
    logging::warn(kTarget, "{} version missing for {}. Attempting automatic reinstall.", loader->name,
                  request.version);
    auto installed = loader->install(request.version, nullptr);
    if (installed) {
        logging::info(kTarget, "{} auto-remediation succeeded for {}: {}", loader->name, request.version,
                      installed.value());
        return installed.value();
    }

    const std::string message =
        fmt::format("Your profile is corrupted: {} for Minecraft {} is missing and auto-repair failed: {}",
                    loader->name, request.version, installed.error());
    exceptions::ExceptionContext context;
    context.profile_id = request.profileId;
    context.minecraft_version = request.version;
    context.mod_loader = std::string(loader->key);
    context.install_path = path_text(base);
    context.metadata = Json{{"auto_remediation", fmt::format("install_{}_silent", loader->key)},
                            {"auto_remediation_attempted", true},
                            {"auto_remediation_result", "failed"}};
    exceptions::report_exception(message, "Launcher", fmt::format("find{}Version", loader->name), context);
    return fail(message);
}

std::string not_installed_message(const LaunchRequest& request) {
    const Loader* loader = loader_for(request.modLoader);
    if (!loader) return fmt::format("Version {} is not installed. Please download it first.", request.version);
    return fmt::format("{} for version {} is not installed. Please install {} first.", loader->name, request.version,
                       loader->name);
}

// The version description must be there before anything reads it. An id
// that cannot name a directory of "versions" is not installed either.
Status check_description_present(const LaunchRequest& request, const fs::path& base, const std::string& id) {
    auto component = paths::plain_component(id);
    if (!component) {
        logging::error(kTarget, "Version JSON not found: {}", json_errors::debug_quoted(id));
        return fail(not_installed_message(request));
    }
    const fs::path json = base / "versions" / id / (id + ".json");
    std::error_code ec;
    if (!fs::exists(json, ec)) {
        logging::error(kTarget, "Version JSON not found: {}", paths::quoted_path(json));
        return fail(not_installed_message(request));
    }
    return {};
}

Status prepare_natives(const LaunchConfig& config, StageClock& clock) {
    const fs::path natives_dir = config.natives_dir();
    logging::info(kTarget, "Checking and downloading natives for {} to {}", config.minecraft_version,
                  paths::quoted_path(natives_dir));
    if (auto st = download_missing_natives(config); !st) return st;
    clock.stage("Download missing natives");
    if (auto st = extract_natives_if_needed(config, natives_dir); !st) return st;
    clock.stage("Natives extraction check");
    return {};
}

// A game started on a Java older than its description asks for ends at
// once with a class-version error the player cannot read; say so before
// anything starts, naming both Javas and what decides this profile's Java.
// A Java the launcher chose by itself and this launch refused is not kept
// for "auto": the next launch looks again.
Status check_java_new_enough(const LaunchRequest& request, const std::string& java,
                             const minecraft::version::VersionDetails& details) {
    if (!details.java_version || details.java_version->major_version == 0) return {};
    const auto info = settings::get_java_info(java);
    if (!info) return {};
    const LaunchJava chosen{java, info->major_version, info->version, is_automatic_java(request.javaPath)};
    if (auto message = java_too_old(chosen, details.java_version->major_version, request.version)) {
        logging::error(kTarget, "{}", *message);
        forget_refused_java(request.javaPath, java);
        return fail(*message);
    }
    return {};
}

Status spawn_game(const LaunchRequest& request, const LaunchConfig& config,
                  minecraft::launch::ProcessDescription command) {
    // Two launches may both have passed the early check; only the first to
    // get here starts a game.
    if (GAME_RUNNING.exchange(true)) return fail("Game is already running");
    logging::info(kTarget, "Spawning game process...");
    const std::error_code error = spawn_and_monitor_game(std::move(command), config.game_dir / "logs");
    if (!error) return {};

    const std::string text = os_error_text(error);
    logging::error(kTarget, "Failed to spawn game process: {}", text);
    exceptions::ExceptionContext context;
    context.profile_id = request.profileId;
    context.minecraft_version = config.version_id;
    context.error_code = std::to_string(error.value());
    context.install_path = path_text(config.game_dir);
    exceptions::report_exception(fmt::format("Failed to launch game: {}", text), "Launcher", "spawnGameProcess",
                                 context);
    GAME_RUNNING.exchange(false);
    return fail(fmt::format("Failed to launch game: {}", text));
}

Result<LaunchRequest> read_request(const lib::Args& a) {
    LaunchRequest request;
    request.profileId = a.str(0);
    request.version = a.str(1);
    request.javaPath = a.str(2);
    request.memory = static_cast<std::uint32_t>(a.uint(3));
    request.modLoader = a.opt_str(4);
    request.serverAddress = a.opt_str(5);
    if (auto port = a.opt_uint(6)) request.serverPort = static_cast<std::uint16_t>(*port);
    auto partners = jr::from_json<std::vector<PartnerServerInfo>>(a.json(7));
    if (!partners) return a.invalid(7, partners.error());
    request.partners = std::move(partners.value());
    return request;
}

}  // namespace

std::string base_minecraft_version(const std::string& launch_version_id, const std::string& chain_root,
                                   const std::optional<std::string>& mod_loader, const std::string& version) {
    if (chain_root != launch_version_id) return chain_root;
    if (mod_loader && (*mod_loader == "fabric" || *mod_loader == "forge" || *mod_loader == "neoforge")) return version;
    return launch_version_id;
}

std::vector<std::string> split_extra_java_args(std::string_view s) { return utf8::split_whitespace(s); }

std::string shown_token(std::string_view token) {
    if (token.empty()) return "(empty)";
    return fmt::format("[REDACTED ({} chars)]", token.size());
}

// Addresses from the web service reach the game's arguments and server
// list: refuse anything but a plain host and port before any step runs.
Status check_server_addresses(const LaunchRequest& request) {
    if (request.serverAddress) {
        if (auto st = minecraft::check_server_address(*request.serverAddress,
                                                      request.serverPort.value_or(kDefaultServerPort));
            !st) {
            return st;
        }
    }
    for (const auto& partner : request.partners) {
        if (auto st = minecraft::check_server_address(partner.ip, partner.port); !st) return st;
    }
    return {};
}

Status launch_game(const LaunchRequest& request) {
    StageClock clock;
    logging::info(kTarget, "[LAUNCH TIMING] ====== Launch sequence started ======");
    if (auto st = check_server_addresses(request); !st) {
        logging::error(kTarget, "{}", st.error());
        return st;
    }

    auto profile = find_profile(request.profileId);
    if (!profile) return profile.failure();
    auto identity = find_identity(profile.value());
    if (!identity) return identity.failure();
    clock.stage("Profile & account lookup");
    logging::info(kTarget, "Launch requested: profile={}, account={}, username={}, version={}, mod_loader={}",
                  request.profileId, identity->account_id, identity->username, request.version,
                  debug_option(request.modLoader));

    if (GAME_RUNNING.load()) return fail("Game is already running");
    // Held from the check to the end of this launch, so a second quick launch
    // is refused here instead of preparing a game that cannot start.
    if (LAUNCH_IN_PROGRESS.exchange(true)) return fail("Game is already running");
    struct LaunchGuard {
        ~LaunchGuard() { LAUNCH_IN_PROGRESS.store(false); }
    } launch_guard;

    const fs::path base = get_game_dir();
    logging::info(kTarget, "Base game directory: {}", paths::quoted_path(base));
    clock.stage("Pre-checks & game dir resolve");

    auto game_dir = prepare_game_dir(request, base);
    if (!game_dir) return game_dir.failure();
    clock.stage("Profile directory & symlinks setup");

    if (!request.partners.empty()) write_partner_servers(game_dir.value(), request.partners);

    auto version_id = launch_version_id(request, base);
    if (!version_id) return version_id.failure();
    clock.stage("Fabric version lookup");

    if (auto st = check_description_present(request, base, version_id.value()); !st) return st;
    logging::info(kTarget, "Loading version details for: {}", version_id.value());
    std::string chain_root;
    auto details = load_version_details(base, version_id.value(), chain_root);
    if (!details) return details.failure();
    logging::info(kTarget, "Version loaded: id={}, mainClass={}, libraries={}", details->id, details->main_class,
                  details->libraries.size());
    clock.stage("Version JSON load & merge");

    auto java = choose_java(request.javaPath, request.modLoader, request.version);
    if (!java) return java.failure();
    if (auto st = check_java_new_enough(request, java.value(), details.value()); !st) return st;
    clock.stage("Java path resolution");

    const std::string minecraft_version =
        base_minecraft_version(version_id.value(), chain_root, request.modLoader, request.version);
    logging::info(kTarget, "Base Minecraft version: {}", minecraft_version);
    // It names the natives directory and the client JAR below "versions".
    if (!paths::plain_component(minecraft_version)) return fail(not_installed_message(request));

    const settings::Settings settings = settings::load_settings();
    std::vector<std::string> extra_args = split_extra_java_args(settings.extraJavaArgs);
    if (!extra_args.empty()) logging::info(kTarget, "Extra JVM args from settings: {}", debug_list(extra_args));

    logging::info(kTarget, "Creating launch config with memory: {}MB, access_token: {}, offline: {}", request.memory,
                  shown_token(identity->access_token), identity->offline);
    if (request.serverAddress) {
        logging::info(kTarget, "Server quick connect: {}:{}", *request.serverAddress,
                      request.serverPort.value_or(kDefaultServerPort));
    }

    LaunchConfig config;
    config.username = identity->username;
    config.uuid = identity->uuid;
    config.access_token = identity->access_token;
    config.version_id = version_id.value();
    config.minecraft_version = minecraft_version;
    config.game_dir = game_dir.value();
    config.base_dir = base;
    config.java_path = java.value();
    config.version_details = std::move(details.value());
    config.server_address = request.serverAddress;
    config.extra_jvm_args = std::move(extra_args);
    config.mod_loader = request.modLoader;
    config.server_port = request.serverPort;
    config.memory_mb = request.memory;
    config.offline = identity->offline;

    if (auto st = prepare_natives(config, clock); !st) return st;
    clock.stage("Load settings");

    logging::info(kTarget, "Building launch command...");
    // Starting without a console window (the negation of
    // disableCreateNoWindow) only means something on Windows.
    auto command = minecraft::launch::build_command(config);
    if (logging::enabled(logging::Level::Info)) {
        logging::info(kTarget, "Launch command: {}",
                      redact::redact_launch_command(minecraft::launch::render_command(command)));
    }
    clock.stage("Build command & classpath");
    clock.total();

    return spawn_game(request, config, std::move(command));
}

void register_launcher_commands() {
    // Partner records read like every other record: as objects or as arrays
    // of their values.
    lib::bind_record_check(lib::ParamType::PartnerServers, [](const Json& value) -> Status {
        auto partners = jr::from_json<std::vector<PartnerServerInfo>>(value);
        if (!partners) return partners.failure();
        return {};
    });
    lib::bind("launch_game", [](const lib::Args& a) -> Result<OJson> {
        auto request = read_request(a);
        if (!request) return request.failure();
        if (auto st = launch_game(request.value()); !st) return st.failure();
        return OJson(nullptr);
    });
    lib::bind("is_game_running", [](const lib::Args&) -> Result<OJson> { return OJson(is_game_running()); });
    lib::bind("kill_game", [](const lib::Args&) -> Result<OJson> {
        if (auto st = kill_game(); !st) return st.failure();
        return OJson(nullptr);
    });
    lib::bind("get_game_crash_info", [](const lib::Args&) -> Result<OJson> {
        auto info = get_game_crash_info();
        if (!info) return OJson(nullptr);
        return to_ojson(*info);
    });
}

}  // namespace orvalis::commands::launcher
