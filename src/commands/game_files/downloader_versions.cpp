// What is installed below the game directory: the complete versions for the
// page's lists, and the clean-up of partial files that interrupted downloads
// leave in "versions", "libraries" and "assets".

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include "commands/profiles/directories.hpp"
#include "commands/game_files/downloader.hpp"
#include "lib/logging.hpp"
#include "util/file_read.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"
#include "util/json_parse.hpp"

namespace orvalis::commands::downloader {

namespace fs = std::filesystem;

namespace {


// The "type" of a saved version description when it is a string.
std::string version_type(const fs::path& description) {
    if (auto text = file_read::read_all(description, file_read::kMaxJsonFileBytes, file_read::Links::Refuse)) {
        try {
            const Json doc = parse_json(*text);
            if (doc.is_object()) {
                auto it = doc.find("type");
                if (it != doc.end() && it->is_string()) return it->get<std::string>();
            }
        } catch (const std::exception&) {
        }
    }
    return "release";
}

bool non_empty_file(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return !ec && size > 0;
}

}  // namespace

OJson to_json(const InstalledVersion& version) {
    OJson out = OJson::object();
    out["id"] = version.id;
    out["type"] = version.type;
    out["lastPlayed"] = version.last_played ? OJson(*version.last_played) : OJson(nullptr);
    return out;
}

OJson to_json(const PartialCleanupResult& result) {
    OJson out = OJson::object();
    out["files_removed"] = result.files_removed;
    out["bytes_freed"] = result.bytes_freed;
    return out;
}

std::vector<InstalledVersion> get_installed_versions() {
    std::vector<InstalledVersion> versions;
    const fs::path versions_dir = get_game_dir() / "versions";
    std::error_code ec;
    if (!fs::exists(versions_dir, ec)) return versions;
    fs::directory_iterator it(versions_dir, ec);
    if (ec) return versions;

    const auto installing = version_being_installed();
    for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        if (!it->is_directory(entry_ec)) continue;
        const std::string id = it->path().filename().string();
        if (!utf8::valid(id)) continue;

        const fs::path dir = it->path();
        const fs::path jar = dir / (id + ".jar");
        const fs::path json = dir / (id + ".json");
        const fs::path marker = dir / std::string(kCompletionMarker);
        if (!fs::exists(jar, entry_ec) || !fs::exists(json, entry_ec)) continue;

        if (!fs::exists(marker, entry_ec)) {
            // An install that is still running has its JAR and description in
            // place before it is done, and one that failed leaves them behind:
            // neither may be marked complete.
            if (installing && *installing == id) continue;
            if (fs::exists(dir / std::string(kInstallStartedMarker), entry_ec)) continue;
            if (!non_empty_file(jar) || !non_empty_file(json)) continue;
            {
                std::ofstream out(marker, std::ios::binary | std::ios::trunc);
                out << id;
            }
            logging::debug(kLogTarget, "Retroactively created download marker for version {}", id);
        }
        versions.push_back(InstalledVersion{id, version_type(json), std::nullopt});
    }

    std::stable_sort(versions.begin(), versions.end(),
                     [](const InstalledVersion& a, const InstalledVersion& b) { return a.id > b.id; });
    return versions;
}

bool is_partial_download_name(std::string_view name) {
    constexpr std::string_view kResumableSuffix = ".download.tmp";
    if (name.size() >= kResumableSuffix.size() &&
        name.substr(name.size() - kResumableSuffix.size()) == kResumableSuffix) {
        return true;
    }
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension (".tmp" has none).
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "tmp";
}

namespace {

// The walk never follows a symbolic link: a link inside the game's folders
// may point anywhere on the disk (another launcher's libraries, the user's
// home), and only the launcher's own partial files may be deleted. Links are
// left as they are, and since none is entered, a loop of links cannot make
// the walk endless either.
bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

void clear_tree(const fs::path& directory, std::uint64_t& files_removed, std::uint64_t& bytes_freed) {
    std::error_code ec;
    if (is_link(directory) || !fs::is_directory(directory, ec)) return;
    fs::directory_iterator it(directory, ec);
    if (ec) return;
    for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        std::error_code entry_ec;
        const fs::file_status status = it->symlink_status(entry_ec);
        if (entry_ec) continue;
        if (fs::is_directory(status)) {
            clear_tree(path, files_removed, bytes_freed);
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        if (!is_partial_download_name(path.filename().string())) continue;
        const auto size = fs::file_size(path, entry_ec);
        const std::uint64_t bytes = entry_ec ? 0 : size;
        if (!fs::remove(path, entry_ec) || entry_ec) continue;
        files_removed += 1;
        bytes_freed += bytes;
        logging::info(kLogTarget, "Removed partial download: {}", paths::quoted_path(path));
    }
}

}  // namespace

void clear_temp_files_recursive(const fs::path& directory, std::uint64_t& files_removed, std::uint64_t& bytes_freed) {
    clear_tree(directory, files_removed, bytes_freed);
}

PartialCleanupResult clear_partial_downloads() {
    PartialCleanupResult result;
    const fs::path game_dir = get_game_dir();
    for (const char* folder : {"versions", "libraries", "assets"}) {
        clear_temp_files_recursive(game_dir / folder, result.files_removed, result.bytes_freed);
    }
    logging::info(kLogTarget, "Cleared {} partial download files, freed {} bytes", result.files_removed,
                  result.bytes_freed);
    return result;
}

}  // namespace orvalis::commands::downloader
