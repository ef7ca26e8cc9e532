#include "commands/game_files/version_loading.hpp"

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "commands/profiles/directories.hpp"
#include "commands/loaders/loader_detection.hpp"
#include "commands/game_files/version_merge.hpp"
#include "lib/logging.hpp"
#include "util/file_read.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"
#include "util/json_parse.hpp"

namespace orvalis::commands::launcher {
namespace {

constexpr std::string_view kTarget = "orvalis_lib::commands::launcher";
constexpr std::size_t kPreviewChars = 500;

// The first `n` characters (not bytes) of UTF-8 text.
std::string preview(const std::string& text, std::size_t n) {
    std::size_t i = 0, chars = 0;
    while (i < text.size() && chars < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        i += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        ++chars;
    }
    return text.substr(0, std::min(i, text.size()));
}

// `root` becomes the id of the version the chain ends with (the plain game
// version underneath a loader version).
Result<minecraft::version::VersionDetails> load_chain(const std::filesystem::path& base_dir,
                                                      const std::string& version_id, std::set<std::string>& seen,
                                                      std::string& root) {
    if (auto id = paths::plain_component(version_id); !id) return fail("Invalid version id: " + version_id);
    if (!seen.insert(version_id).second) {
        return fail(fmt::format("Version {} inherits from itself", version_id));
    }
    auto path = base_dir / "versions" / version_id / (version_id + ".json");
    logging::info(kTarget, "Loading version JSON from: {}", paths::quoted_path(path));
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    if (ec) return fail("Version JSON not found: " + paths::quoted_path(path));

    auto read = file_read::read_all(path, file_read::kMaxJsonFileBytes, file_read::Links::Refuse);
    if (!read) return fail("Failed to read version JSON: " + read.error());
    std::string text = std::move(read).value();
    if (!utf8::valid(text)) return fail("Failed to read version JSON: stream did not contain valid UTF-8");

    if (text.find("\"inheritsFrom\"") != std::string::npos) {
        Json value;
        try {
            value = parse_json(text);
        } catch (const std::exception& e) {
            logging::error(kTarget, "Failed to parse version JSON as Value: {}", e.what());
            return fail(fmt::format("Failed to parse version JSON: {}", e.what()));
        }
        if (value.is_object()) {
            auto parent_it = value.find("inheritsFrom");
            if (parent_it != value.end() && parent_it->is_string()) {
                std::string parent_id = parent_it->get<std::string>();
                logging::info(kTarget, "Version {} inherits from {}", version_id, parent_id);
                auto parent = load_chain(base_dir, parent_id, seen, root);
                if (!parent) return parent.failure();
                return merge_version_details(std::move(parent).value(), value, version_id);
            }
        }
    }

    root = version_id;
    auto details = minecraft::version::read_version_details(text);
    if (!details) {
        logging::error(kTarget, "Failed to parse version JSON: {}", details.error());
        logging::error(kTarget, "JSON preview: {}", preview(text, kPreviewChars));
        return fail("Failed to parse version JSON: " + details.error());
    }
    return details;
}

struct LoaderRule {
    const char* loader;
    bool (*matches)(std::string_view name, std::string_view game_version);
};

Result<std::string> find_loader_version(const std::filesystem::path& base_dir, const std::string& game_version,
                                        const LoaderRule& rule) {
    auto versions = base_dir / "versions";
    logging::info(kTarget, "Looking for {} version for Minecraft {} in {}", rule.loader, game_version,
                  paths::quoted_path(versions));
    std::string not_found =
        fmt::format("{} for Minecraft {} is missing from local versions directory", rule.loader, game_version);
    std::error_code ec;
    std::filesystem::directory_iterator it(versions, ec);
    if (ec) {
        logging::error(kTarget, "Failed to read versions directory {}: {}", paths::quoted_path(versions), ec.message());
        return fail(not_found);
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = path_text(it->path().filename());
        if (!rule.matches(name, game_version)) continue;
        std::error_code exists_ec;
        if (!std::filesystem::exists(versions / name / (name + ".json"), exists_ec)) continue;
        logging::info(kTarget, "Found {} version: {}", rule.loader, name);
        return name;
    }
    return fail(not_found);
}

}  // namespace

Result<minecraft::version::VersionDetails> load_version_details(const std::filesystem::path& base_dir,
                                                                const std::string& version_id) {
    std::string game_version;
    return load_version_details(base_dir, version_id, game_version);
}

Result<minecraft::version::VersionDetails> load_version_details(const std::filesystem::path& base_dir,
                                                                const std::string& version_id,
                                                                std::string& game_version) {
    std::set<std::string> seen;
    return load_chain(base_dir, version_id, seen, game_version);
}

Result<std::string> find_fabric_version(const std::filesystem::path& base_dir, const std::string& game_version) {
    static const LoaderRule rule{"Fabric", &mods::is_fabric_version_name};
    return find_loader_version(base_dir, game_version, rule);
}

Result<std::string> find_forge_version(const std::filesystem::path& base_dir, const std::string& game_version) {
    static const LoaderRule rule{"Forge", &mods::is_forge_version_name};
    return find_loader_version(base_dir, game_version, rule);
}

Result<std::string> find_neoforge_version(const std::filesystem::path& base_dir, const std::string& game_version) {
    static const LoaderRule rule{"NeoForge", &mods::is_neoforge_version_name};
    return find_loader_version(base_dir, game_version, rule);
}

}  // namespace orvalis::commands::launcher
