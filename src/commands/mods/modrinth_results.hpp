// The mod repository's search answer as the launcher reads it, and the
// result records the mod queries hand to the page: search results,
// compatibility summaries (also kept in the response cache file) and
// dependency entries. Read strictly, written with every key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/mods/modrinth_records.hpp"
#include "util/json_reader.hpp"

namespace orvalis::commands::mods {

struct ModrinthSearchHit {
    std::string project_id;
    std::string slug;
    std::string title;
    std::string description;
    std::string author;
    std::optional<std::string> icon_url;
    std::uint64_t downloads = 0;
    std::vector<std::string> versions;
    std::vector<std::string> categories;

    static std::vector<std::string> no_categories() { return {}; }
    static constexpr std::string_view json_name = "ModrinthSearchHit";
    static constexpr auto json_fields() {
        return std::make_tuple(
            jr::field("project_id", &ModrinthSearchHit::project_id), jr::field("slug", &ModrinthSearchHit::slug),
            jr::field("title", &ModrinthSearchHit::title), jr::field("description", &ModrinthSearchHit::description),
            jr::field("author", &ModrinthSearchHit::author), jr::field("icon_url", &ModrinthSearchHit::icon_url),
            jr::field("downloads", &ModrinthSearchHit::downloads), jr::field("versions", &ModrinthSearchHit::versions),
            jr::field_or("categories", &ModrinthSearchHit::categories, &ModrinthSearchHit::no_categories));
    }
    bool operator==(const ModrinthSearchHit&) const = default;
};

struct ModrinthSearchResponse {
    std::vector<ModrinthSearchHit> hits;
    std::uint32_t offset = 0;
    std::uint32_t limit = 0;
    std::uint32_t total_hits = 0;

    static constexpr std::string_view json_name = "ModrinthSearchResponse";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("hits", &ModrinthSearchResponse::hits),
                               jr::field("offset", &ModrinthSearchResponse::offset),
                               jr::field("limit", &ModrinthSearchResponse::limit),
                               jr::field("total_hits", &ModrinthSearchResponse::total_hits));
    }
};

// One entry of the search command's answer.
struct ModSearchResult {
    std::string project_id;
    std::string slug;
    std::string title;
    std::string description;
    std::string author;
    std::optional<std::string> icon_url;
    std::uint64_t downloads = 0;
    std::vector<std::string> categories;
    std::optional<ModrinthVersion> compatible_version;
    bool is_compatible = false;

    static constexpr std::string_view json_name = "ModSearchResult";
    static constexpr auto json_fields() {
        return std::make_tuple(
            jr::field("project_id", &ModSearchResult::project_id), jr::field("slug", &ModSearchResult::slug),
            jr::field("title", &ModSearchResult::title), jr::field("description", &ModSearchResult::description),
            jr::field("author", &ModSearchResult::author), jr::field("icon_url", &ModSearchResult::icon_url),
            jr::field("downloads", &ModSearchResult::downloads), jr::field("categories", &ModSearchResult::categories),
            jr::field("compatible_version", &ModSearchResult::compatible_version),
            jr::field("is_compatible", &ModSearchResult::is_compatible));
    }
};

// What the profile editor shows about one preset mod.
struct ModCompatibility {
    std::string slug;
    std::string name;
    std::string description;
    std::vector<std::string> supported_versions;
    bool supports_fabric = false;

    static constexpr std::string_view json_name = "ModCompatibility";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("slug", &ModCompatibility::slug), jr::field("name", &ModCompatibility::name),
                               jr::field("description", &ModCompatibility::description),
                               jr::field("supported_versions", &ModCompatibility::supported_versions),
                               jr::field("supports_fabric", &ModCompatibility::supports_fabric));
    }
    bool operator==(const ModCompatibility&) const = default;
};

// One dependency of a mod as the mod manager lists it.
struct DependencyInfo {
    std::string slug;
    std::string name;
    bool is_required = false;
    bool is_already_installed = false;

    static constexpr std::string_view json_name = "DependencyInfo";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("slug", &DependencyInfo::slug), jr::field("name", &DependencyInfo::name),
                               jr::field("is_required", &DependencyInfo::is_required),
                               jr::field("is_already_installed", &DependencyInfo::is_already_installed));
    }
};

// The longest project description a compatibility summary keeps, in
// characters.
inline constexpr std::size_t kCompatibilityDescriptionChars = 100;

// The compatibility summary of a project: its description cut to 100
// characters (not bytes), Fabric support by exact loader name.
ModCompatibility compatibility_of(const ModrinthProject& project);

// A search hit as the page receives it. `cached_versions` is the fresh
// version list cached for the hit's slug, game version and loader, if any:
// its first version is the compatible one; without one, the hit is
// compatible when it lists the game version.
ModSearchResult search_result_of(const ModrinthSearchHit& hit, const std::string& minecraft_version,
                                 const std::optional<std::vector<ModrinthVersion>>& cached_versions);

}  // namespace orvalis::commands::mods
