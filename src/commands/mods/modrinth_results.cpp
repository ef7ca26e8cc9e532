#include "commands/mods/modrinth_results.hpp"

#include <algorithm>

namespace orvalis::commands::mods {
namespace {

// The first `count` characters of UTF-8 text: a continuation byte never
// starts a character.
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;
        if (chars == count) return text.substr(0, i);
        ++chars;
    }
    return text;
}

}  // namespace

ModCompatibility compatibility_of(const ModrinthProject& project) {
    return ModCompatibility{
        project.slug, project.title, first_chars(project.description, kCompatibilityDescriptionChars),
        project.game_versions,
        std::find(project.loaders.begin(), project.loaders.end(), "fabric") != project.loaders.end()};
}

ModSearchResult search_result_of(const ModrinthSearchHit& hit, const std::string& minecraft_version,
                                 const std::optional<std::vector<ModrinthVersion>>& cached_versions) {
    ModSearchResult result{hit.project_id, hit.slug,      hit.title, hit.description, hit.author,
                           hit.icon_url,   hit.downloads, hit.categories, std::nullopt, false};
    if (cached_versions && !cached_versions->empty()) {
        result.compatible_version = cached_versions->front();
        result.is_compatible = true;
    } else {
        result.is_compatible =
            std::find(hit.versions.begin(), hit.versions.end(), minecraft_version) != hit.versions.end();
    }
    return result;
}

}  // namespace orvalis::commands::mods
