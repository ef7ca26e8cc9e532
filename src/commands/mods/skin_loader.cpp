#include "commands/mods/skin_loader.hpp"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <vector>

#include "commands/mods/profile_mods.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "commands/profiles/profiles.hpp"
#include "commands/profiles/settings.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = kSkinLoaderLogTarget;

constexpr std::string_view kConfigFolder = "CustomSkinLoader";
constexpr std::string_view kConfigFile = "CustomSkinLoader.json";
constexpr std::string_view kCacheFolders[] = {"caches", "ProfileCache"};
constexpr std::string_view kModNamePart = "customskinloader";
constexpr std::string_view kJarEnding = ".jar";
constexpr std::string_view kDisabledEnding = ".jar.disabled";
constexpr std::string_view kDisabledSuffix = ".disabled";

std::string error_text(std::error_code ec) { return profile_dirs::os_error_text(ec); }

std::string_view list_name(bool skins_enabled) { return skins_enabled ? "full" : "mojang-only"; }
std::string_view bool_text(bool value) { return value ? "true" : "false"; }

bool ends_with(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The file host's root as the mod wants it: no trailing slash.
std::string file_host_root() {
    std::string root = endpoints::get("file_host");
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root;
}

Json vendor_api_entry() {
    return Json{{"apiRoot", endpoints::get("game_account_api")},
                {"name", "Mojang"},
                {"sessionRoot", endpoints::get("game_session_server")},
                {"type", "MojangAPI"}};
}

// One folder under the profiles root: its real path, and the id that log
// lines name it by.
struct ProfileEntry {
    fs::path folder;
    std::string id;
};

// The folders of the profiles the launcher knows, as the operating system
// lists the profiles root: a folder no profile owns (left by a deleted
// profile, or put there by hand) is not the launcher's to write into, nor
// are entries whose listing fails. Nothing when the root is missing.
Result<std::optional<std::vector<ProfileEntry>>> list_profiles() {
    const fs::path root = profile_dirs::profiles_dir();
    std::error_code ec;
    if (!fs::exists(root, ec)) return std::optional<std::vector<ProfileEntry>>{};
    fs::directory_iterator it(root, ec);
    if (ec) return fail(fmt::format("Failed to read profiles directory: {}", error_text(ec)));
    std::set<std::string> known;
    for (const auto& profile : profiles::read_profiles_store(false).data.profiles) known.insert(profile.id);
    std::vector<ProfileEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& name = it->path().filename().native();
        if (!known.contains(name)) continue;
        entries.push_back({it->path(), utf8::lossy(name)});
    }
    return std::optional<std::vector<ProfileEntry>>(std::move(entries));
}

Result<fs::path> profile_folder(std::string_view profile_id) {
    auto component = paths::plain_component(profile_id);
    if (!component) return fail(profile_dirs::invalid_profile_id_message(profile_id));
    return profile_dirs::profiles_dir() / component.value();
}

Status write_config_in(const fs::path& folder, bool skins_enabled) {
    const fs::path config_dir = folder / kConfigFolder;
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    if (ec) return fail(fmt::format("Failed to create CustomSkinLoader config directory: {}", error_text(ec)));
    std::string text;
    try {
        text = csl_config_text(skins_enabled);
    } catch (const std::exception& e) {
        return fail(fmt::format("Failed to serialize CustomSkinLoader config: {}", e.what()));
    }
    const fs::path file = config_dir / kConfigFile;
    // Replaced through a temporary sibling: the start-up refresh and a
    // change of the setting may write the same file at once, and the game
    // must never read half of one.
    if (auto written = store_file::replace(file, text, 0644); !written) {
        return fail(fmt::format("Failed to write CustomSkinLoader config: {}", written.error()));
    }
    logging::info(kTarget, "CustomSkinLoader config ({}) written to: {}", list_name(skins_enabled),
                  paths::quoted_path(file));
    return {};
}

// Renames `from` to `to` unless something already has that name: two
// copies of the mod must not become one. When the file is the launcher's
// own, its record follows the new name, so that a later change of the
// profile's mods still knows the disabled skin loader as the launcher's.
std::error_code rename_without_replacing(std::string_view id, const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return std::make_error_code(std::errc::file_exists);
    fs::rename(from, to, ec);
    if (ec) return ec;
    if (auto recorded = rename_placed_mod(id, utf8::lossy(from.filename().native()), utf8::lossy(to.filename().native()));
        !recorded) {
        logging::warn(kTarget, "The record of the launcher's mods in profile {} does not follow the renamed {}: {}", id,
                      paths::quoted_path(to), recorded.error());
    }
    return ec;
}

Result<bool> toggle_in(const fs::path& folder, std::string_view id, bool enable) {
    const fs::path mods = folder / "mods";
    std::error_code ec;
    if (!fs::exists(mods, ec)) return false;
    fs::directory_iterator it(mods, ec);
    if (ec) return fail(fmt::format("Failed to read mods directory: {}", error_text(ec)));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().native();
        const std::string lower = lower_ascii(name);
        if (lower.find(kModNamePart) == std::string::npos) continue;
        if (enable) {
            if (ends_with(lower, kDisabledEnding)) {
                const fs::path to = mods / name.substr(0, name.size() - kDisabledSuffix.size());
                if (auto failed = rename_without_replacing(id, it->path(), to)) {
                    return fail(fmt::format("Failed to enable CustomSkinLoader mod: {}", error_text(failed)));
                }
                logging::info(kTarget, "Enabled CustomSkinLoader mod for profile {}", id);
                return true;
            }
            if (ends_with(lower, kJarEnding)) return false;
        } else {
            if (ends_with(lower, kJarEnding)) {
                const fs::path to = mods / (name + std::string(kDisabledSuffix));
                if (auto failed = rename_without_replacing(id, it->path(), to)) {
                    return fail(fmt::format("Failed to disable CustomSkinLoader mod: {}", error_text(failed)));
                }
                logging::info(kTarget, "Disabled CustomSkinLoader mod for profile {}", id);
                return true;
            }
            if (ends_with(lower, kDisabledEnding)) return false;
        }
    }
    return false;
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

Json base_csl_config(Json loadlist) {
    return Json{{"cacheExpiry", 60},
                {"enable", true},
                {"enableCacheAutoClean", true},
                {"enableCape", true},
                {"enableDynamicSkull", true},
                {"enableLocalProfileCache", true},
                {"enableLogStdOut", true},
                {"enableTransparentSkin", true},
                {"forceDisableCache", false},
                {"forceLoadAllTextures", false},
                {"forceUpdateSkull", false},
                {"loadlist", std::move(loadlist)},
                {"threadPoolSize", 2}};
}

Json full_csl_load_list() {
    const std::string root = file_host_root();
    Json maker = {{"cape", root + "/textures/capes/{USERNAME}.png"},
                  {"checkPNG", true},
                  {"model", "auto"},
                  {"name", "Orvalis"},
                  {"skin", root + "/textures/skins/{USERNAME}.png"},
                  {"type", "Legacy"}};
    return Json::array({std::move(maker), vendor_api_entry()});
}

Json mojang_only_csl_load_list() {
    return Json::array({Json{{"name", "GameProfile"}, {"type", "GameProfile"}}, vendor_api_entry()});
}

std::string csl_config_text(bool skins_enabled) {
    // Json keeps object keys in ascending byte order, which is the order the
    // file is written in; dump() throws on invalid UTF-8 in a setting.
    const Json config = base_csl_config(skins_enabled ? full_csl_load_list() : mojang_only_csl_load_list());
    return config.dump(2);
}

Status write_custom_skin_loader_config(std::string_view profile_id, bool skins_enabled) {
    auto folder = profile_folder(profile_id);
    if (!folder) return folder.failure();
    return write_config_in(folder.value(), skins_enabled);
}

Result<bool> toggle_csl_mod_file(std::string_view profile_id, bool enable) {
    auto folder = profile_folder(profile_id);
    if (!folder) return folder.failure();
    return toggle_in(folder.value(), profile_id, enable);
}

Status set_skins_enabled(bool enabled) {
    logging::info(kTarget, "Setting skins enabled: {}", bool_text(enabled));
    if (auto saved = settings::update_settings([&](settings::Settings& s) { s.skinsEnabled = enabled; }); !saved) {
        return saved;
    }
    auto listed = list_profiles();
    if (!listed) return listed.failure();
    if (!listed.value()) return {};
    for (const auto& entry : *listed.value()) {
        const fs::path config_dir = entry.folder / kConfigFolder;
        if (is_folder(config_dir)) {
            // The mod rebuilds these from the new configuration.
            for (auto cache : kCacheFolders) {
                if (is_present(config_dir / cache)) (void)profile_dirs::remove_tree(config_dir / cache);
            }
            std::error_code ignored;
            if (is_present(config_dir / kConfigFile)) fs::remove(config_dir / kConfigFile, ignored);
        }
        auto toggled = toggle_in(entry.folder, entry.id, enabled);
        if (!toggled) {
            logging::warn(kTarget, "Failed to toggle CSL mod for {}: {}", entry.id, toggled.error());
        } else if (toggled.value()) {
            logging::info(kTarget, "Toggled CSL mod {} for profile {}", enabled ? "enabled" : "disabled", entry.id);
        }
        if (auto written = write_config_in(entry.folder, enabled); !written) {
            logging::warn(kTarget, "Failed to write CSL config for {}: {}", entry.id, written.error());
        } else {
            logging::info(kTarget, "Wrote CSL config ({}) for profile {}", list_name(enabled), entry.id);
        }
    }
    logging::info(kTarget, "Skins {} for all profiles", enabled ? "enabled" : "disabled");
    return {};
}

Result<std::uint32_t> clear_skin_loader_cache() {
    const bool skins_enabled = settings::load_settings().skinsEnabled;
    auto listed = list_profiles();
    if (!listed) return listed.failure();
    if (!listed.value()) return 0u;
    std::uint32_t cleared = 0;
    for (const auto& entry : *listed.value()) {
        const fs::path config_dir = entry.folder / kConfigFolder;
        if (!is_folder(config_dir)) continue;
        for (auto cache : kCacheFolders) {
            const fs::path dir = config_dir / cache;
            if (!is_present(dir)) continue;
            if (auto removed = profile_dirs::remove_tree(dir); !removed) {
                logging::warn(kTarget, "Failed to remove {}: {}", paths::quoted_path(dir), removed.error());
            } else {
                logging::debug(kTarget, "Removed cache dir {} for profile {}", paths::quoted_path(dir), entry.id);
            }
        }
        const fs::path file = config_dir / kConfigFile;
        if (is_present(file)) {
            std::error_code ec;
            fs::remove(file, ec);
            if (ec) logging::warn(kTarget, "Failed to remove CustomSkinLoader.json for {}: {}", entry.id, error_text(ec));
        }
        if (auto written = write_config_in(entry.folder, skins_enabled); !written) {
            logging::warn(kTarget, "Failed to regenerate config for {}: {}", entry.id, written.error());
        } else {
            logging::info(kTarget, "Regenerated CustomSkinLoader config for profile {}", entry.id);
        }
        ++cleared;
    }
    logging::info(kTarget, "Cleared CustomSkinLoader cache for {} profile(s)", cleared);
    return cleared;
}

void refresh_all_csl_configs() {
    const bool skins_enabled = settings::load_settings().skinsEnabled;
    auto listed = list_profiles();
    if (!listed || !listed.value()) return;
    for (const auto& entry : *listed.value()) {
        if (auto written = write_config_in(entry.folder, skins_enabled); !written) {
            logging::warn(kTarget, "[startup] Failed to refresh CSL config for {}: {}", entry.id, written.error());
        }
    }
    logging::info(kTarget, "[startup] Refreshed CSL config for all profiles (skins_enabled={})",
                  bool_text(skins_enabled));
}

void register_skin_loader_commands() {
    lib::bind("set_skins_enabled", [](const lib::Args& args) -> Result<OJson> {
        if (auto done = set_skins_enabled(args.boolean(0)); !done) return done.failure();
        return OJson(nullptr);
    });
    lib::bind("clear_skin_loader_cache", [](const lib::Args&) -> Result<OJson> {
        auto cleared = clear_skin_loader_cache();
        if (!cleared) return cleared.failure();
        return OJson(cleared.value());
    });
}

}  // namespace orvalis::commands::mods
