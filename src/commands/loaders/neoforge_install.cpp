#include "commands/loaders/neoforge_install.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <set>
#include <string_view>

#include "commands/profiles/directories.hpp"
#include "commands/loaders/loader_progress.hpp"
#include "commands/loaders/installer_download.hpp"
#include "commands/loaders/vanilla_download.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "platform/process.hpp"
#include "util/digest.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"
#include "util/utf8.hpp"
#include "util/json_parse.hpp"

extern char** environ;

namespace orvalis::commands::mods {

namespace fs = std::filesystem;
namespace process = platform::process;

namespace {


// The only variables NeoForge's installer sees of the launcher's environment.
constexpr std::array<std::string_view, 11> kInstallerEnvironment{
    "PATH", "HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "LC_CTYPE", "TZ", "TMPDIR", "JAVA_HOME", "SYSTEMROOT"};

// Every variable of this process's environment the installer must not see.
std::vector<std::string> variables_to_drop() {
    std::set<std::string> drop;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        bool kept = false;
        for (auto allowed : kInstallerEnvironment) kept = kept || name == allowed;
        if (!kept) drop.insert(name);
    }
    return {drop.begin(), drop.end()};
}

Status write_file(const fs::path& path, std::string_view bytes) {
    return store_file::replace(path, bytes, 0600);
}

// Makes sure every version the description inherits from has its
// description below the game directory, fetching missing ones.
Status fetch_parents(const Json& description, const std::string& id, const fs::path& game_dir,
                     const net::http::HttpClient& client) {
    const auto first = description.find("inheritsFrom");
    if (first == description.end() || !first->is_string()) return {};
    std::string parent = first->get<std::string>();
    std::set<std::string> visited;
    for (;;) {
        if (!visited.insert(parent).second) return {};
        if (!paths::plain_component(parent)) return {};
        const fs::path json_path = game_dir / "versions" / parent / (parent + ".json");
        if (!path_exists(json_path)) {
            logging::info(kModsTarget, "Downloading vanilla version {} (required by NeoForge {})", parent, id);
            if (auto fetched = download_vanilla_version(parent, game_dir, client); !fetched) {
                return fail(fmt::format("Failed to download vanilla version {}: {}", parent, fetched.error()));
            }
        }
        auto text = store_file::read_all(json_path);
        if (!text) return {};
        Json parent_description;
        try {
            parent_description = parse_json(*text);
        } catch (const std::exception&) {
            return {};
        }
        const auto next = parent_description.find("inheritsFrom");
        if (!parent_description.is_object() || next == parent_description.end() || !next->is_string()) return {};
        parent = next->get<std::string>();
    }
}

// The bytes of every file below `dir`: grows while the installer fetches
// its libraries, even when it prints nothing.
std::uint64_t bytes_below(const fs::path& dir) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code entry_error;
        if (it->is_regular_file(entry_error)) {
            const auto size = it->file_size(entry_error);
            if (!entry_error) total += size;
        }
    }
    return total;
}

std::string duration_text(std::chrono::milliseconds duration) {
    using namespace std::chrono;
    if (duration >= minutes(1) && duration % minutes(1) == milliseconds(0)) {
        return fmt::format("{} minutes", duration_cast<minutes>(duration).count());
    }
    if (duration % seconds(1) == milliseconds(0)) return fmt::format("{} seconds", duration_cast<seconds>(duration).count());
    return fmt::format("{} ms", duration.count());
}

// Runs the installer JAR in `scratch` on the "java" of the launcher's PATH.
// It fetches about 100 MB of libraries, which takes long on a slow line:
// it is stopped only once it has neither printed anything nor written a
// byte for `idle_limit`.
Status run_installer(const fs::path& scratch, const fs::path& installer, std::chrono::milliseconds idle_limit) {
    std::error_code error;
    const fs::path java = process::resolve_program("java", error);
    if (error) return fail(fmt::format("Failed to run NeoForge installer: {}", digest::io_error_text(error)));
    process::Command command;
    command.program = java.string();
    command.args = {"-jar", installer.string(), "--install-client", scratch.string()};
    command.env_remove = variables_to_drop();
    command.working_dir = scratch;
    command.stdin_mode = process::Stdio::Null;
    process::ProgressWatch watch;
    watch.idle_limit = idle_limit;
    watch.probe = [scratch] { return bytes_below(scratch); };
    watch.probe_interval = std::min(kNeoForgeInstallerProbeInterval, std::max(idle_limit / 4, std::chrono::milliseconds(1)));
    const auto run = process::run_and_capture(std::move(command), error, watch);
    if (!run) {
        if (error == std::errc::timed_out) {
            return fail(fmt::format("NeoForge installer failed: stopped after {} without output or file growth",
                                    duration_text(idle_limit)));
        }
        return fail(fmt::format("Failed to run NeoForge installer: {}", digest::io_error_text(error)));
    }
    if (!run->status.success()) {
        return fail(fmt::format("NeoForge installer failed: {}", utf8::lossy(run->stderr_text)));
    }
    return {};
}

}  // namespace

std::string neoforge_installer_pin_setting(const std::string& build) {
    return "neoforge_installer_sha256_" + build;
}

std::string neoforge_installer_url(const std::string& repository_root, const std::string& build) {
    std::string root = repository_root;
    while (!root.empty() && root.back() == '/') root.pop_back();
    return fmt::format("{}/releases/net/neoforged/neoforge/{}/neoforge-{}-installer.jar", root, build, build);
}

Json patch_neoforge_description(Json description, const std::string& id, const std::string& minecraft_version) {
    if (!description.is_object()) return description;
    description["id"] = id;
    const auto arguments = description.find("arguments");
    if (arguments == description.end() || !arguments->is_object()) return description;
    const auto game = arguments->find("game");
    if (game == arguments->end() || !game->is_array() || game->size() < 2) return description;
    for (std::size_t i = 0; i + 1 < game->size(); ++i) {
        if ((*game)[i].is_string() && (*game)[i].get<std::string>() == "--fml.mcVersion") {
            (*game)[i + 1] = minecraft_version;
        }
    }
    return description;
}

Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    if (!path_exists(destination)) {
        fs::create_directories(destination, ec);
        if (ec) return fail(digest::io_error_text(ec));
    }
    fs::directory_iterator it(source, ec);
    if (ec) return fail(digest::io_error_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(digest::io_error_text(ec));
        const auto& entry = *it;
        const bool directory = entry.is_directory(ec);
        if (ec) return fail(digest::io_error_text(ec));
        const fs::path target = destination / entry.path().filename();
        if (directory) {
            if (auto copied = copy_dir_recursive(entry.path(), target); !copied) return copied;
            continue;
        }
        if (path_exists(target)) continue;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(digest::io_error_text(ec));
        fs::copy_file(entry.path(), target, ec);
        if (ec) return fail(digest::io_error_text(ec));
    }
    if (ec) return fail(digest::io_error_text(ec));
    return {};
}

Result<std::string> install_neoforge_internal(const std::string& mc, AppHandle* app) {
    return install_neoforge_with(mc, app, NeoForgeInstallEnvironment{});
}

Result<std::string> install_neoforge_with(const std::string& mc, AppHandle* app,
                                          const NeoForgeInstallEnvironment& environment) {
    auto build = resolve_neoforge_version(mc);
    if (!build) return build.failure();
    const std::string ver = *build;
    const std::string id = fmt::format("{}-neoforge{}", mc, ver);
    const LoaderProgress progress(app);
    const fs::path game_dir = get_game_dir();
    logging::info(kModsTarget, "Installing NeoForge {} for Minecraft {}", ver, mc);
    progress.report("Downloading NeoForge installer...", 0, "neoforge-installer");

    const std::string url = neoforge_installer_url(endpoints::get("neoforge_maven"), ver);
    auto client = installer_client();
    if (!client) return client.failure();
    auto trusted =
        trusted_installer_digest(*client, url, {{digest::Algorithm::Sha256, neoforge_installer_pin_setting(ver)}});
    if (!trusted) return fail(fmt::format("Failed to verify NeoForge installer {}: {}", ver, trusted.error()));
    auto scratch = ScratchDir::create("orvalis_neoforge_install");
    if (!scratch) return fail(fmt::format("Failed to create temp directory: {}", scratch.error()));
    const fs::path t = scratch->path();
    const fs::path installer_path = t / "neoforge-installer.jar";
    if (auto downloaded = download_installer(*client, url, installer_path, *trusted,
                                             fmt::format("NeoForge installer {}", ver),
                                             "Failed to download NeoForge installer", environment.installer_size_limit);
        !downloaded) {
        return downloaded.failure();
    }
    progress.report("Running NeoForge installer...", 20, "installer");

    if (auto written = write_file(t / "launcher_profiles.json", "{}"); !written) {
        return fail(fmt::format("Failed to create launcher_profiles.json: {}", written.error()));
    }
    if (auto ran = run_installer(t, installer_path, environment.installer_idle_limit); !ran) return ran.failure();
    progress.report("Processing NeoForge installation...", 50, "version-json");

    const fs::path produced = t / "versions" / ("neoforge-" + ver) / ("neoforge-" + ver + ".json");
    if (!path_exists(produced)) return fail("NeoForge installer did not produce version JSON");
    auto produced_text = store_file::read_all(produced);
    if (!produced_text) return fail(fmt::format("Failed to read generated version JSON: {}", produced_text.error()));
    Json description;
    try {
        description = parse_json(*produced_text);
    } catch (const std::exception& e) {
        return fail(fmt::format("Failed to parse generated version JSON: {}", e.what()));
    }
    description = patch_neoforge_description(std::move(description), id, mc);
    if (auto parents = fetch_parents(description, id, game_dir, *client); !parents) return parents.failure();

    // The description makes the version count as installed, so it is
    // written once the libraries it names are in place; one left by an
    // earlier install of this id is taken away first.
    const fs::path version_dir = game_dir / "versions" / id;
    const fs::path description_file = version_dir / (id + ".json");
    std::error_code ec;
    fs::remove(description_file, ec);
    if (ec) return fail(fmt::format("Failed to write version JSON: {}", digest::io_error_text(ec)));
    const std::string description_text = to_pretty(description);
    progress.report("Copying NeoForge libraries...", 70, "libraries");

    if (path_exists(t / "libraries")) {
        if (auto copied = copy_dir_recursive(t / "libraries", game_dir / "libraries"); !copied) {
            return fail(fmt::format("Failed to copy libraries: {}", copied.error()));
        }
    }
    fs::create_directories(version_dir, ec);
    if (ec) return fail(fmt::format("Failed to create version directory: {}", digest::io_error_text(ec)));
    if (auto written = store_file::replace(description_file, description_text, 0644); !written) {
        return fail(fmt::format("Failed to write version JSON: {}", written.error()));
    }
    progress.report("NeoForge installed successfully!", 100, "complete");
    return id;
}

}  // namespace orvalis::commands::mods
