#include "commands/game_files/version_merge.hpp"

#include <unordered_set>

#include "lib/logging.hpp"

namespace orvalis::commands::launcher {
namespace {
constexpr std::string_view kTarget = "orvalis_lib::commands::launcher";
}

std::string get_library_artifact_name(std::string_view name) {
    auto first = name.find(':');
    if (first == std::string_view::npos) return std::string(name);
    auto second = name.find(':', first + 1);
    std::string_view artifact = name.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                         : second - first - 1);
    std::string key(name.substr(0, first));
    key += ':';
    key += artifact;
    return key;
}

minecraft::version::VersionDetails merge_version_details(minecraft::version::VersionDetails parent,
                                                         const Json& child, const std::string& child_id) {
    using minecraft::version::Library;
    logging::info(kTarget, "Merging version {} onto parent {}", child_id, parent.id);
    parent.id = child_id;

    auto string_member = [&](const char* key) -> const std::string* {
        if (!child.is_object()) return nullptr;
        auto it = child.find(key);
        if (it == child.end() || !it->is_string()) return nullptr;
        return &it->get_ref<const std::string&>();
    };

    if (const auto* main_class = string_member("mainClass")) {
        logging::debug(kTarget, "Overriding mainClass: {} -> {}", parent.main_class, *main_class);
        parent.main_class = *main_class;
    }

    if (child.is_object()) {
        auto libs = child.find("libraries");
        if (libs != child.end() && libs->is_array()) {
            std::vector<Library> merged = minecraft::version::read_libraries_lenient(*libs);
            logging::debug(kTarget, "Adding {} libraries from child version", merged.size());
            std::unordered_set<std::string> keys;
            keys.reserve(merged.size());
            for (const auto& lib : merged) keys.insert(get_library_artifact_name(lib.name));
            std::size_t kept = 0, dropped = 0;
            merged.reserve(merged.size() + parent.libraries.size());
            for (auto& lib : parent.libraries) {
                if (keys.count(get_library_artifact_name(lib.name))) {
                    logging::debug(kTarget,
                                   "Excluding duplicate library from parent: {} (child provides newer version)",
                                   lib.name);
                    ++dropped;
                    continue;
                }
                merged.push_back(std::move(lib));
                ++kept;
            }
            logging::debug(kTarget, "Filtered {} parent libraries (removed {} duplicates)", kept, dropped);
            parent.libraries = std::move(merged);
        }

        auto args = child.find("arguments");
        if (args != child.end() && parent.arguments) {
            if (args->is_object()) {
                auto game = args->find("game");
                if (game != args->end() && game->is_array()) {
                    for (const auto& entry : *game) parent.arguments->game.push_back(entry);
                }
                auto jvm = args->find("jvm");
                if (jvm != args->end() && jvm->is_array()) {
                    for (const auto& entry : *jvm) parent.arguments->jvm.push_back(entry);
                }
            }
        }
    }

    // A child naming its own logging configuration replaces the parent's;
    // one that names none (or an unreadable one) keeps the parent's.
    if (auto logging = minecraft::version::read_logging(child); logging && logging->client) {
        parent.logging = std::move(logging);
    }

    if (const auto* mc_args = string_member("minecraftArguments")) parent.minecraft_arguments = *mc_args;
    if (const auto* type = string_member("type")) parent.type = *type;
    return parent;
}

}  // namespace orvalis::commands::launcher
