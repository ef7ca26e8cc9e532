#include "commands/mods/mod_queries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "commands/mods/compatible_version.hpp"
#include "commands/mods/dependency_resolution.hpp"
#include "commands/mods/modrinth_fetch.hpp"
#include "commands/mods/presets.hpp"
#include "commands/mods/profile_mods.hpp"
#include "commands/mods/response_cache.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/http_status.hpp"
#include "util/url.hpp"

namespace orvalis::commands::mods {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kTarget = kModsLogTarget;
constexpr std::string_view kDefaultLoader = "fabric";

// Searches and dependency look-ups: 15 s a request, HTTP/1.
constexpr net::http::HttpClientConfig kQueryClient{15s, 15s, 60s, 10, true};
// The preset compatibility reads.
constexpr net::http::HttpClientConfig kCompatibilityClient{15s, 15s, 60s, 10, true};
// The Fabric version-support check.
constexpr net::http::HttpClientConfig kSupportClient{30s, 15s, 60s, 10, true};

net::http::Request get_request(std::string url) {
    net::http::Request request = modrinth_request(std::move(url));
    request.headers = {{"User-Agent", std::string(net::http::kUserAgent)}};
    return request;
}

std::string_view category_of(std::string_view loader) {
    if (loader == "forge") return "categories:forge";
    if (loader == "neoforge") return "categories:neoforge";
    return "categories:fabric";
}

}  // namespace

std::string search_facets(std::string_view loader, std::string_view minecraft_version) {
    if (loader == "vanilla") return fmt::format(R"([["project_type:mod"],["versions:{}"]])", minecraft_version);
    return fmt::format(R"([["project_type:mod"],["{}"],["versions:{}"]])", category_of(loader), minecraft_version);
}

Result<std::vector<ModSearchResult>> search_modrinth_mods(const std::string& query,
                                                          const std::string& minecraft_version,
                                                          const std::optional<std::string>& loader_arg,
                                                          std::optional<std::uint32_t> limit_arg,
                                                          std::optional<std::uint32_t> offset_arg,
                                                          const Environment& env) {
    auto client = net::http::build_client(kQueryClient);
    if (!client) return client.failure();
    const std::uint32_t limit = limit_arg ? std::min(*limit_arg, kMaxSearchLimit) : kDefaultSearchLimit;
    const std::uint32_t offset = offset_arg.value_or(0);
    const std::string loader = loader_arg.value_or(std::string(kDefaultLoader));
    const std::string url = fmt::format("{}/search?query={}&facets={}&limit={}&offset={}&index=downloads",
                                        modrinth_api_base(), url::percent_encode(query),
                                        url::percent_encode(search_facets(loader, minecraft_version)), limit, offset);
    logging::info(kTarget, "Searching Modrinth: {}", url);

    auto answer = client.value().send(get_request(url));
    if (!answer) {
        if (answer.error().head) return fail("Failed to parse search results: " + answer.error().message);
        return fail("Failed to search Modrinth: " + answer.error().message);
    }
    if (answer->status < 200 || answer->status > 299) {
        return fail("Search failed: HTTP " + status_text(static_cast<int>(answer->status)));
    }
    auto response = read_modrinth<ModrinthSearchResponse>(answer->body);
    if (!response) return fail("Failed to parse search results: " + response.error());
    logging::info(kTarget, "Found {} mods for query '{}'", response.value().total_hits, query);

    const Clock& clock = env.clock_or_default();
    const auto cache = get_cache(clock);
    std::vector<ModSearchResult> results;
    results.reserve(response.value().hits.size());
    for (const auto& hit : response.value().hits) {
        results.push_back(
            search_result_of(hit, minecraft_version, cache.get_versions(hit.slug, minecraft_version, loader, clock)));
    }
    return results;
}

Result<std::vector<DependencyInfo>> get_mod_dependencies(const std::string& slug, const std::string& minecraft_version,
                                                         const std::string& profile_id,
                                                         const std::optional<std::string>& mod_loader,
                                                         const Environment& env) {
    auto client = net::http::build_client(kQueryClient);
    if (!client) return client.failure();
    const std::string loader = mod_loader.value_or(std::string(kDefaultLoader));
    auto fetched = fetch_compatible_version(client.value(), slug, minecraft_version, loader, env);
    if (!fetched) return fetched.failure();
    const std::optional<ModrinthVersion>& version = fetched.value();
    if (!version) return fail("No compatible version found for " + slug);

    const auto tracked = load_profile_mods_data(profile_id);
    const auto mods_dir = profile_mods_dir(profile_id);

    DependencyResolver resolver(client.value());
    std::vector<DependencyInfo> answer;
    for (const auto& dependency : version->dependencies) {
        const bool required = dependency.dependency_type == "required";
        if (!required && dependency.dependency_type != "optional") continue;
        // A project the repository does not know is left out; one it could
        // not answer for fails the query rather than reading as no dependency.
        auto info = resolver.resolve(dependency);
        if (!info) {
            if (DependencyResolver::is_gone(info.error())) continue;
            return info.failure();
        }
        bool installed = std::any_of(tracked.custom_mods.begin(), tracked.custom_mods.end(),
                                     [&](const auto& mod) { return mod.slug == info->slug; });
        if (!installed && mods_dir) installed = check_mod_installed_in_dir(mods_dir.value(), info->slug);
        answer.push_back(DependencyInfo{info->slug, info->title, required, installed});
    }
    return answer;
}

Result<ModCompatibility> fetch_mod_info(const std::string& slug, const Environment& env) {
    const Clock& clock = env.clock_or_default();
    auto cache = get_cache(clock);
    if (auto cached = cache.get_compatibility(slug, clock)) {
        logging::debug(kTarget, "Using cached compatibility data for {}", slug);
        return *cached;
    }
    auto client = net::http::build_client(kCompatibilityClient);
    if (!client) return client.failure();
    auto project = fetch_modrinth_json<ModrinthProject>(client.value(), project_url(slug), "Fetch mod " + slug, env);
    if (!project) return project.failure();
    auto compatibility = compatibility_of(project.value());
    cache.cache_compatibility(slug, compatibility, clock);
    update_cache(std::move(cache));
    return compatibility;
}

Result<std::map<std::string, ModCompatibility>> get_mod_compatibility(const Environment& env) {
    std::set<std::string> slugs;
    for (const auto& preset : get_preset_definitions()) slugs.insert(preset.mod_slugs.begin(), preset.mod_slugs.end());
    logging::info(kTarget, "Fetching compatibility info for {} mods from Modrinth", slugs.size());
    std::map<std::string, ModCompatibility> found;
    std::int32_t failures = 0;
    for (const auto& slug : slugs) {
        auto info = fetch_mod_info(slug, env);
        if (!info) {
            logging::warn(kTarget, "Failed to fetch mod {}: {}", slug, info.error());
            ++failures;
            continue;
        }
        logging::info(kTarget, "Mod {}: {} versions supported, fabric={}", slug,
                      info.value().supported_versions.size(), info.value().supports_fabric);
        found.emplace(slug, std::move(info).value());
    }
    if (found.empty() && failures > 0) {
        return fail("Failed to fetch mod data from Modrinth. Please check your internet connection.");
    }
    logging::info(kTarget, "Fetched {} mods successfully, {} failed", found.size(), failures);
    return found;
}

Result<bool> check_mod_version_support(const std::string& slug, const std::string& minecraft_version) {
    auto client = net::http::build_client(kSupportClient);
    if (!client) return client.failure();
    auto answer = client.value().send(get_request(project_versions_url(slug, minecraft_version, "fabric")));
    if (!answer && !answer.error().head && answer.error().kind != net::http::ErrorKind::TooLarge) {
        return fail("Failed to check mod support: " + answer.error().message);
    }
    // An answer that is not a version list says nothing about the mod's
    // builds: it fails rather than reading as "not supported".
    auto versions = read_version_list(answer, slug);
    if (!versions) return versions.failure();
    return !versions->empty();
}

void register_mod_query_commands() {
    lib::bind("search_modrinth_mods", [](const lib::Args& args) -> Result<OJson> {
        std::optional<std::uint32_t> limit;
        std::optional<std::uint32_t> offset;
        if (auto value = args.opt_uint(3)) limit = static_cast<std::uint32_t>(*value);
        if (auto value = args.opt_uint(4)) offset = static_cast<std::uint32_t>(*value);
        auto results = search_modrinth_mods(args.str(0), args.str(1), args.opt_str(2), limit, offset);
        if (!results) return results.failure();
        return jr::to_ojson(results.value());
    });
    lib::bind("get_mod_dependencies", [](const lib::Args& args) -> Result<OJson> {
        auto dependencies = get_mod_dependencies(args.str(0), args.str(1), args.str(2), args.opt_str(3));
        if (!dependencies) return dependencies.failure();
        return jr::to_ojson(dependencies.value());
    });
    lib::bind("get_mod_compatibility", [](const lib::Args&) -> Result<OJson> {
        auto all = get_mod_compatibility();
        if (!all) return all.failure();
        OJson answer = OJson::object();
        for (const auto& [slug, compatibility] : all.value()) answer[slug] = jr::to_ojson(compatibility);
        return answer;
    });
    lib::bind("check_mod_version_support", [](const lib::Args& args) -> Result<OJson> {
        auto supported = check_mod_version_support(args.str(0), args.str(1));
        if (!supported) return supported.failure();
        return OJson(supported.value());
    });
}

}  // namespace orvalis::commands::mods
