#include "commands/loaders/loader_detection.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "commands/profiles/directories.hpp"
#include "commands/loaders/forge_install.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = kLoaderLogTarget;

struct NeoForgeBuild {
    std::string_view game_version;
    std::string_view build;
};

// The NeoForge build the launcher installs for each game version it supports.
constexpr NeoForgeBuild kNeoForgeBuilds[] = {
    {"1.21.1", "21.1.233"},
    {"1.21.4", "21.4.157"},
    {"1.21.11", "21.11.42"},
    {"26.1.2", "26.1.2.68-beta"},
};

// Metadata readable, links followed: a dangling link is not there.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool has_description(const fs::path& versions, const std::string& name) {
    return present(versions / name / (name + ".json"));
}

// Walks the names in "versions" in listing order until `visit` answers
// something; unreadable entries are skipped. Nothing when the directory
// cannot be listed (`listing_error` tells why) or no name decided.
std::optional<bool> walk_versions(const fs::path& versions, std::error_code& listing_error,
                                  const std::function<std::optional<bool>(const std::string&)>& visit) {
    fs::directory_iterator it(versions, listing_error);
    if (listing_error) return std::nullopt;
    std::error_code ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (auto decided = visit(path_text(it->path().filename()))) return decided;
    }
    return std::nullopt;
}

}  // namespace

bool is_fabric_version_name(std::string_view name, std::string_view mc) {
    return name.starts_with(kFabricIdPrefix) && name.size() > mc.size() && name.ends_with(mc) &&
           name[name.size() - mc.size() - 1] == '-';
}

bool is_forge_version_name(std::string_view name, std::string_view mc) {
    return name.starts_with(mc) && name.substr(mc.size()).starts_with("-forge");
}

bool is_neoforge_version_name(std::string_view name, std::string_view mc) {
    return name.starts_with(mc) && name.substr(mc.size()).starts_with("-neoforge");
}

std::string fabric_version_id(std::string_view loader_version, std::string_view mc) {
    return fmt::format("{}{}-{}", kFabricIdPrefix, loader_version, mc);
}

Result<std::string> resolve_neoforge_version(std::string_view mc) {
    for (const auto& row : kNeoForgeBuilds) {
        if (row.game_version == mc) return std::string(row.build);
    }
    return fail(fmt::format("NeoForge is not supported for Minecraft {}", mc));
}

std::string neoforge_version_id(std::string_view mc, std::string_view build) {
    return fmt::format("{}-neoforge{}", mc, build);
}

Result<std::string> get_forge_version(std::string_view mc) {
    // The one Forge build the launcher installs, for 1.8.9 only.
    if (mc != kForgeGameVersion) return fail(fmt::format("Forge is not supported for Minecraft {}", mc));
    return fmt::format("{}-forge{}", kForgeGameVersion, kForgeBuild);
}

Result<std::string> get_neoforge_version(std::string_view mc) {
    auto build = resolve_neoforge_version(mc);
    if (!build) return build.failure();
    return neoforge_version_id(mc, build.value());
}

bool is_fabric_installed(std::string_view mc) {
    const fs::path versions = get_game_dir() / "versions";
    std::error_code listing_error;
    return walk_versions(versions, listing_error, [&](const std::string& name) -> std::optional<bool> {
               if (is_fabric_version_name(name, mc) && has_description(versions, name)) return true;
               return std::nullopt;
           })
        .value_or(false);
}

bool is_forge_installed(std::string_view mc) {
    const fs::path versions = get_game_dir() / "versions";
    std::error_code listing_error;
    auto decided = walk_versions(versions, listing_error, [&](const std::string& name) -> std::optional<bool> {
        if (!is_forge_version_name(name, mc)) return std::nullopt;
        return has_description(versions, name);
    });
    if (listing_error) {
        logging::error(kTarget, "Failed to read versions directory: {}", profile_dirs::os_error_text(listing_error));
    }
    return decided.value_or(false);
}

Result<bool> is_neoforge_installed(std::string_view mc) {
    auto build = resolve_neoforge_version(mc);
    if (!build) return build.failure();
    const fs::path game = get_game_dir();
    const std::string id = neoforge_version_id(mc, build.value());
    if (!has_description(game / "versions", id)) return false;
    return present(game / "libraries" / "net" / "neoforged" / "neoforge" / build.value() /
                  fmt::format("neoforge-{}-universal.jar", build.value()));
}

void register_loader_detection_commands() {
    lib::bind("get_forge_version", [](const lib::Args& args) -> Result<OJson> {
        auto id = get_forge_version(args.str(0));
        if (!id) return id.failure();
        return OJson(id.value());
    });
    lib::bind("get_neoforge_version", [](const lib::Args& args) -> Result<OJson> {
        auto id = get_neoforge_version(args.str(0));
        if (!id) return id.failure();
        return OJson(id.value());
    });
    lib::bind("is_fabric_installed",
              [](const lib::Args& args) -> Result<OJson> { return OJson(is_fabric_installed(args.str(0))); });
    lib::bind("is_forge_installed",
              [](const lib::Args& args) -> Result<OJson> { return OJson(is_forge_installed(args.str(0))); });
    lib::bind("is_neoforge_installed", [](const lib::Args& args) -> Result<OJson> {
        auto installed = is_neoforge_installed(args.str(0));
        if (!installed) return installed.failure();
        return OJson(installed.value());
    });
}

}  // namespace orvalis::commands::mods
