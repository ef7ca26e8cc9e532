// What the page asks the mod repository before it installs anything: a
// search with each hit's compatibility, a mod's dependencies with whether
// the profile has them, the compatibility of every preset mod, and whether a
// project has a Fabric build for a game version.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/mods/mods_environment.hpp"
#include "commands/mods/modrinth_results.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr std::uint32_t kDefaultSearchLimit = 20;
inline constexpr std::uint32_t kMaxSearchLimit = 100;

// The facets text of a search: mods, the loader's category (none for
// "vanilla"), the game version.
std::string search_facets(std::string_view loader, std::string_view minecraft_version);

// One search request; hits carry a ready version when the response cache
// holds the mod's versions for this game version and loader.
Result<std::vector<ModSearchResult>> search_modrinth_mods(const std::string& query,
                                                          const std::string& minecraft_version,
                                                          const std::optional<std::string>& loader,
                                                          std::optional<std::uint32_t> limit,
                                                          std::optional<std::uint32_t> offset,
                                                          const Environment& env = environment());

// The required and optional dependencies of the version that would be
// installed, with whether the profile already has each.
Result<std::vector<DependencyInfo>> get_mod_dependencies(const std::string& slug, const std::string& minecraft_version,
                                                         const std::string& profile_id,
                                                         const std::optional<std::string>& mod_loader,
                                                         const Environment& env = environment());

// One preset mod's summary, from the cache while fresh.
Result<ModCompatibility> fetch_mod_info(const std::string& slug, const Environment& env = environment());

// Every preset mod's summary by slug; fails only when none could be read.
Result<std::map<std::string, ModCompatibility>> get_mod_compatibility(const Environment& env = environment());

// Whether the project has a Fabric version for the game version: no answer
// fails with "Failed to check mod support: {}", an answer that is not a
// version list with read_version_list's "Failed to fetch versions of {}: {}".
Result<bool> check_mod_version_support(const std::string& slug, const std::string& minecraft_version);

void register_mod_query_commands();

}  // namespace orvalis::commands::mods
