#include "commands/mods/mod_install.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "commands/mods/compatible_version.hpp"
#include "commands/mods/mod_download.hpp"
#include "commands/mods/response_cache.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/paths.hpp"
#include "util/time_format.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJarEnding = ".jar";
constexpr std::string_view kNotARegularFile = "Source is not a regular file";

std::optional<std::uint64_t> size_of(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

const ModrinthFile* chosen_file(const ModrinthVersion& version) {
    const auto primary =
        std::find_if(version.files.begin(), version.files.end(), [](const ModrinthFile& f) { return f.primary; });
    if (primary != version.files.end()) return &*primary;
    return version.files.empty() ? nullptr : &version.files.front();
}

bool has_ascii_digit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<ModInstallOutcome> install_mod_internal(const net::http::HttpClient& client, std::string_view profile_id,
                                               const std::string& slug, const std::string& minecraft_version,
                                               const fs::path& mods_dir, ProfileModsData& mods_data,
                                               const std::string& mod_loader,
                                               const std::optional<std::string>& icon_url, const Environment& env) {
    // An empty slug names no project: the repository's answer for it is no
    // mod of the player's choosing, and an entry without a slug cannot be
    // told apart or removed.
    if (slug.empty()) return fail(std::string(kEmptySlugRefused));
    const bool tracked = std::any_of(mods_data.custom_mods.begin(), mods_data.custom_mods.end(),
                                     [&](const CustomModInfo& mod) { return mod.slug == slug; });
    if (tracked) {
        logging::info(kModsLogTarget, "Mod {} already tracked in profile", slug);
        return ModInstallOutcome{};
    }

    auto fetched = fetch_compatible_version(client, slug, minecraft_version, mod_loader, env);
    if (!fetched) return fetched.failure();
    const std::optional<ModrinthVersion>& version = fetched.value();
    if (!version) return fail(fmt::format("No compatible version found for {}", slug));
    const ModrinthFile* file = chosen_file(*version);
    if (!file) return fail(std::string(kNoFilesFound));

    const auto file_name = repository_file_name(file->filename);
    if (!file_name) return fail(fmt::format("Invalid mod file name: {}", paths::quoted_path(file->filename)));
    const fs::path destination = mods_dir / *file_name;

    bool downloaded = false;
    std::error_code ec;
    // A link is followed, as the game follows it: a link to nowhere is no
    // installed mod, and the download replaces it.
    if (fs::exists(destination, ec)) {
        logging::info(kModsLogTarget, "Mod file {} already exists", *file_name);
    } else {
        if (auto fetched = download_mod_file(file->url, destination, file->hashes, env); !fetched) {
            return fetched.failure();
        }
        downloaded = true;
    }

    CustomModInfo info{slug,
                       version->name,
                       *file_name,
                       version->version_number,
                       version->project_id,
                       icon_url,
                       size_of(destination),
                       false,
                       time_format::report_time(env.clock_or_default().now())};
    mods_data.custom_mods.push_back(info);
    if (downloaded) {
        logging::info(kModsLogTarget, "Installed mod {} ({}) for profile {}", slug, version->version_number,
                      profile_id);
    }
    return ModInstallOutcome{ModInstallOutcome::Kind::Installed, std::move(info)};
}

ManualModNames manual_mod_names(std::string_view file_name) {
    std::string_view stem = file_name;
    while (stem.size() >= kJarEnding.size() && stem.substr(stem.size() - kJarEnding.size()) == kJarEnding) {
        stem.remove_suffix(kJarEnding.size());
    }
    std::string base;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t dash = stem.find('-', start);
        const std::string_view piece = stem.substr(start, dash == std::string_view::npos ? stem.npos : dash - start);
        if (has_ascii_digit(piece)) break;
        if (!first) base += '-';
        base += piece;
        first = false;
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    const auto slug_of = [](std::string_view text) {
        std::string slug = utf8::to_lower(text);
        std::replace(slug.begin(), slug.end(), ' ', '-');
        return slug;
    };
    // Many mods start their file name with a digit ("3dskinlayers-...") or
    // do not split it at "-" at all ("Xaeros_Minimap_24.5.0_Fabric_1.21"):
    // the whole name is shown and the slug comes from the name without
    // ".jar", so every such file still has a slug of its own.
    if (base.empty()) return ManualModNames{std::string(file_name), slug_of(stem)};
    return ManualModNames{base, slug_of(base)};
}

Result<CustomModInfo> install_manual_mod(std::string_view profile_id, const fs::path& source_path,
                                         const Environment& env) {
    std::error_code ec;
    const auto source = fs::status(source_path, ec);
    if (!fs::exists(source)) return fail("Source file does not exist");
    if (source_path.extension() != kJarEnding) return fail("Only .jar files are supported");
    if (source_path.filename().empty() || has_control_character(source_path.filename().native())) {
        return fail("Invalid filename");
    }
    // A FIFO, a device or a folder named like a JAR is no mod: reading one
    // could wait for ever.
    if (!fs::is_regular_file(source)) return fail(std::string(kNotARegularFile));
    const std::string file_name = utf8::lossy(source_path.filename().native());
    const ManualModNames names = manual_mod_names(file_name);
    // The slug is how the list and the page tell mods apart and remove them;
    // only a name that is nothing but ".jar" endings gives none.
    if (names.slug.empty()) return fail(fmt::format("Invalid filename: no mod name in {}", file_name));

    auto mods_dir = profile_mods_dir(profile_id);
    if (!mods_dir) return mods_dir.failure();

    CustomModInfo info{names.slug,
                       names.name,
                       file_name,
                       "manual",
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       true,
                       time_format::report_time(env.clock_or_default().now())};
    // The copy is made under the profile's lock, with its entry: a copy that
    // waited for another launcher could otherwise lie in the folder unlisted
    // when that wait is given up.
    auto recorded = update_profile_mods_data(profile_id, [&](ProfileModsData& data) -> Status {
        std::error_code dir_error;
        fs::create_directories(mods_dir.value(), dir_error);
        if (dir_error) {
            return fail(fmt::format("Failed to create mods directory: {}", profile_dirs::os_error_text(dir_error)));
        }
        const fs::path destination = mods_dir.value() / source_path.filename();
        if (auto copied = profile_dirs::copy_file_replacing(source_path, destination, true); !copied) {
            return fail(fmt::format("Failed to copy mod file: {}", copied.error()));
        }
        info.file_size = size_of(destination);
        data.custom_mods.push_back(info);
        return {};
    });
    if (!recorded) return recorded.failure();
    logging::info(kModsLogTarget, "Manually installed mod {} for profile {}", file_name, profile_id);
    return info;
}

void register_mod_install_commands() {
    lib::bind("install_manual_mod", [](const lib::Args& args) -> Result<OJson> {
        auto info = install_manual_mod(args.str(0), fs::path(args.str(1)));
        if (!info) return info.failure();
        return jr::to_ojson(info.value());
    });
}

}  // namespace orvalis::commands::mods
