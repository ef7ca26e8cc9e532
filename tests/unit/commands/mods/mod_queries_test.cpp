#include "commands/mods/mod_queries.hpp"

#include <gtest/gtest.h>

#include "commands/mods/modrinth_fetch.hpp"
#include "commands/mods/profile_mods.hpp"
#include "mod_repo_fixture.hpp"
#include "mod_search.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::ModRepository;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::mods";

class ModQueries : public testing::ModRepoHome {
protected:
    ModQueries() { testing::serve_search(server_, repo_); }
    std::string search_path() const { return std::string(ModRepository::kApiPrefix) + "/search"; }
    testing::RecordedRequest last_search() const { return server_.requests_to(search_path()).back(); }
    std::string query_value(const testing::RecordedRequest& request, const std::string& key) const {
        auto it = request.query.find(key);
        return it == request.query.end() ? "<none>" : it->second;
    }
    fs::path mods_dir(const std::string& id) const { return game_dir() / "profiles" / id / "mods"; }
};

TEST_F(ModQueries, SearchSendsTheFacetsLimitAndOffsetOfTheLoader) {
    struct Case {
        std::optional<std::string> loader;
        std::optional<std::uint32_t> limit;
        std::optional<std::uint32_t> offset;
        std::string facets;
        std::string limit_sent;
        std::string offset_sent;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, R"([["project_type:mod"],["categories:fabric"],["versions:1.21.1"]])", "20", "0"},
        {"forge", 250, 40, R"([["project_type:mod"],["categories:forge"],["versions:1.21.1"]])", "100", "40"},
        {"neoforge", 0, std::nullopt, R"([["project_type:mod"],["categories:neoforge"],["versions:1.21.1"]])", "0", "0"},
        {"Forge", 5, std::nullopt, R"([["project_type:mod"],["categories:fabric"],["versions:1.21.1"]])", "5", "0"},
        {"quilt", 5, std::nullopt, R"([["project_type:mod"],["categories:fabric"],["versions:1.21.1"]])", "5", "0"},
        {"vanilla", 5, std::nullopt, R"([["project_type:mod"],["versions:1.21.1"]])", "5", "0"},
    };
    for (const auto& c : cases) {
        auto results = search_modrinth_mods("lib", "1.21.1", c.loader, c.limit, c.offset, env_);
        ASSERT_TRUE(results.ok()) << results.error();
        const auto request = last_search();
        EXPECT_EQ(query_value(request, "facets"), c.facets) << c.loader.value_or("none");
        EXPECT_EQ(query_value(request, "limit"), c.limit_sent);
        EXPECT_EQ(query_value(request, "offset"), c.offset_sent);
        EXPECT_EQ(query_value(request, "index"), "downloads");
        EXPECT_EQ(request.header("User-Agent").value_or(""), std::string(net::http::kUserAgent));
    }
}

TEST_F(ModQueries, SearchEncodesTheQueryAndLogsItPlain) {
    ASSERT_TRUE(search_modrinth_mods("a&b c", "1.21.1", std::nullopt, std::nullopt, std::nullopt, env_).ok());
    EXPECT_EQ(query_value(last_search(), "query"), "a&b c");
    const std::string url = ModRepository::api_base(server_.base_url()) +
                            "/search?query=a%26b%20c&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3Afabric%"
                            "22%5D%2C%5B%22versions%3A1.21.1%22%5D%5D&limit=20&offset=0&index=downloads";
    EXPECT_EQ(logged("INFO", kTarget, "Searching Modrinth: " + url), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Found 0 mods for query 'a&b c'"), 1u);
}

TEST_F(ModQueries, SearchMarksHitsFromTheirVersionsOrTheFreshCache) {
    // Nothing cached: compatible by the hit's own version list.
    auto plain = search_modrinth_mods("core-lib", "1.21.1", std::nullopt, std::nullopt, std::nullopt, env_);
    ASSERT_TRUE(plain.ok());
    ASSERT_EQ(plain.value().size(), 1u);
    EXPECT_TRUE(plain.value()[0].is_compatible);
    EXPECT_FALSE(plain.value()[0].compatible_version);
    auto other = search_modrinth_mods("core-lib", "1.20.4", std::nullopt, std::nullopt, std::nullopt, env_);
    EXPECT_FALSE(other.value()[0].is_compatible);

    // A fresh cached list whose first entry is a beta: that beta is offered.
    auto cache = get_cache(time_);
    ModrinthVersion beta;
    beta.id = "V-b";
    beta.project_id = "P-core";
    beta.version_type = "beta";
    ModrinthVersion release = beta;
    release.id = "V-r";
    release.version_type = "release";
    cache.cache_versions("core-lib", "1.20.4", "fabric", {beta, release}, time_);
    cache.cache_versions("atlas-mod", "1.20.4", "fabric", {}, time_);
    update_cache(std::move(cache));
    auto cached = search_modrinth_mods("core-lib", "1.20.4", std::nullopt, std::nullopt, std::nullopt, env_);
    ASSERT_TRUE(cached.value()[0].compatible_version);
    EXPECT_EQ(cached.value()[0].compatible_version->id, "V-b");
    EXPECT_TRUE(cached.value()[0].is_compatible);
    // An empty cached list counts as nothing cached.
    auto empty = search_modrinth_mods("atlas-mod", "1.20.4", std::nullopt, std::nullopt, std::nullopt, env_);
    EXPECT_FALSE(empty.value()[0].compatible_version);
    EXPECT_FALSE(empty.value()[0].is_compatible);
    // The written record keeps its key order, null where absent.
    const auto written = jr::to_ojson(plain.value()[0]).dump();
    EXPECT_EQ(written.substr(0, written.find(",\"icon_url\"")), R"({"project_id":"P-core","slug":"core-lib","title":")" +
                                                                     repo_.project("core-lib")->title + R"(","description":")" +
                                                                     repo_.project("core-lib")->description +
                                                                     R"(","author":"author-P-core")");
}

TEST_F(ModQueries, SearchFailsWholeOnOneBadAnswer) {
    server_.set_fault(search_path(), testing::Fault{.status = 503});
    auto failed = search_modrinth_mods("lib", "1.21.1", std::nullopt, std::nullopt, std::nullopt, env_);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Search failed: HTTP 503 Service Unavailable");
    EXPECT_EQ(server_.request_count(search_path()), 1u);
    server_.set_fault(search_path(), testing::Fault{.body = "<html>busy</html>"});
    auto html = search_modrinth_mods("lib", "1.21.1", std::nullopt, std::nullopt, std::nullopt, env_);
    ASSERT_FALSE(html.ok());
    EXPECT_EQ(html.error().rfind("Failed to parse search results: ", 0), 0u) << html.error();
}

TEST_F(ModQueries, DependenciesListNamesKindsAndWhatTheProfileHas) {
    // trail-maps requires core-lib and optionally extra-hud.
    auto listed = get_mod_dependencies("trail-maps", "1.21.1", "Survival", std::nullopt, env_);
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed.value().size(), 2u);
    EXPECT_EQ(listed.value()[0].slug, "core-lib");
    EXPECT_EQ(listed.value()[0].name, repo_.project("core-lib")->title);
    EXPECT_TRUE(listed.value()[0].is_required);
    EXPECT_FALSE(listed.value()[0].is_already_installed);
    EXPECT_EQ(listed.value()[1].slug, "extra-hud");
    EXPECT_FALSE(listed.value()[1].is_required);

    // A JAR in the folder counts in any letter case and with _ for -; a disabled one does not.
    fs::create_directories(mods_dir("Survival"));
    write_file(mods_dir("Survival") / "Core_Lib-2.0.jar", "jar");
    write_file(mods_dir("Survival") / "extra-hud-1.0.jar.disabled", "jar");
    auto found = get_mod_dependencies("trail-maps", "1.21.1", "Survival", std::nullopt, env_);
    EXPECT_TRUE(found.value()[0].is_already_installed);
    EXPECT_FALSE(found.value()[1].is_already_installed);

    // A tracked mod counts even when its file is gone.
    CustomModInfo extra;
    extra.slug = "extra-hud";
    extra.name = "Extra HUD";
    extra.filename = "gone.jar";
    extra.version = "1.0";
    extra.installed_at = "2026-01-01T00:00:00Z";
    ASSERT_TRUE(save_profile_mods_data("Survival", ProfileModsData{{extra}}).ok());
    auto tracked = get_mod_dependencies("trail-maps", "1.21.1", "Survival", std::nullopt, env_);
    EXPECT_TRUE(tracked.value()[1].is_already_installed);
}

TEST_F(ModQueries, DependenciesByVersionIdCostTwoRequestsAndUnknownProjectsAreLeftOut) {
    server_.clear_requests();
    auto pinned = get_mod_dependencies("pinned-mod", "1.21.1", "Survival", "fabric", env_);
    ASSERT_TRUE(pinned.ok()) << pinned.error();
    ASSERT_EQ(pinned.value().size(), 1u);
    EXPECT_EQ(pinned.value()[0].slug, "hidden-lib");
    EXPECT_EQ(server_.request_count(std::string(ModRepository::kApiPrefix) + "/version/V-hidden-old"), 1u);

    server_.set_fault(std::string(ModRepository::kApiPrefix) + "/project/P-core", testing::Fault{.status = 404});
    auto missing = get_mod_dependencies("trail-maps", "1.21.1", "Survival", std::nullopt, env_);
    ASSERT_TRUE(missing.ok());
    ASSERT_EQ(missing.value().size(), 1u);
    EXPECT_EQ(missing.value()[0].slug, "extra-hud");

    auto none = get_mod_dependencies("no-such-mod", "1.21.1", "Survival", std::nullopt, env_);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "No compatible version found for no-such-mod");
    auto base = get_mod_dependencies("base-api", "1.21.1", "Survival", std::nullopt, env_);
    ASSERT_TRUE(base.ok());
    EXPECT_TRUE(base.value().empty());
}

TEST_F(ModQueries, CompatibilityReadsEveryPresetModOnceAndThenFromTheCache) {
    // The test repository knows none of the preset mods: every read fails.
    auto failed = get_mod_compatibility(env_);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Failed to fetch mod data from Modrinth. Please check your internet connection.");

    testing::RepoProject sodium{"P-sodium", "sodium", "Sodium", std::string(150, 'x'), true, {}};
    sodium.versions.push_back(testing::RepoVersion{.id = "V-s", .name = "s", .version_number = "1",
                                                   .game_versions = {"1.21.1", "1.21.4"}, .loaders = {"fabric", "quilt"}});
    testing::RepoProject iris{"P-iris", "iris", "Iris", "Shaders \xC3\xA9\xC3\xA9", true, {}};
    iris.versions.push_back(testing::RepoVersion{.id = "V-i", .name = "i", .version_number = "1", .loaders = {"neoforge"}});
    repo_.add_project(sodium);
    repo_.add_project(iris);
    repo_.serve(server_);
    server_.clear_requests();

    auto some = get_mod_compatibility(env_);
    ASSERT_TRUE(some.ok()) << some.error();
    ASSERT_EQ(some.value().size(), 2u);
    EXPECT_EQ(some.value().at("sodium").description, std::string(100, 'x'));
    EXPECT_EQ(some.value().at("sodium").supported_versions, (std::vector<std::string>{"1.21.1", "1.21.4"}));
    EXPECT_TRUE(some.value().at("sodium").supports_fabric);
    EXPECT_FALSE(some.value().at("iris").supports_fabric);
    EXPECT_EQ(server_.request_count(std::string(ModRepository::kApiPrefix) + "/project/sodium"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Fetched 2 mods successfully, 10 failed"), 1u);

    server_.clear_requests();
    auto again = get_mod_compatibility(env_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(server_.request_count(std::string(ModRepository::kApiPrefix) + "/project/sodium"), 0u);
    EXPECT_EQ(logged("DEBUG", kTarget, "Using cached compatibility data for sodium"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Mod sodium: 2 versions supported, fabric=true"), 2u);
}

TEST_F(ModQueries, VersionSupportAsksForFabricBuildsOnly) {
    struct Case {
        std::string slug;
        std::string version;
        bool supported;
    };
    for (const Case& c : {Case{"core-lib", "1.21.1", true}, Case{"core-lib", "1.20.4", false},
                          Case{"no-such-mod", "1.21.1", false}}) {
        auto supported = check_mod_version_support(c.slug, c.version);
        ASSERT_TRUE(supported.ok()) << supported.error();
        EXPECT_EQ(supported.value(), c.supported) << c.slug << " " << c.version;
    }
    const auto last = server_.requests().back();
    EXPECT_EQ(query_value(last, "loaders"), R"(["fabric"])");
    endpoints::set("modrinth_api", "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    auto unreachable = check_mod_version_support("core-lib", "1.21.1");
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().rfind("Failed to check mod support: ", 0), 0u);
}

// The dependency list and the version-support check read the mod's version
// list; a repository that is down, limits the rate or cuts the list short
// fails them with the cause instead of reading as a mod without a version.
TEST_F(ModQueries, AVersionListThatCannotBeReadFailsTheQueriesWithItsCause) {
    const std::string path = std::string(ModRepository::kApiPrefix) + "/project/core-lib/version";
    struct Case {
        testing::Fault fault;
        std::string cause;  // its start
    };
    const std::vector<Case> cases = {
        {testing::Fault{.status = 503}, "HTTP 503 Service Unavailable"},
        {testing::Fault{.status = 429, .retry_after = "3"}, "HTTP 429 Too Many Requests"},
        {testing::Fault{.drop_after = 40}, "Failed to read response body: "},
    };
    for (const auto& c : cases) {
        server_.set_fault(path, c.fault);
        auto dependencies = get_mod_dependencies("core-lib", "1.21.1", "Survival", "fabric", env_);
        ASSERT_FALSE(dependencies.ok()) << c.cause;
        EXPECT_TRUE(dependencies.error().starts_with("Failed to fetch versions of core-lib: " + c.cause))
            << dependencies.error();
        auto supported = check_mod_version_support("core-lib", "1.21.1");
        ASSERT_FALSE(supported.ok()) << c.cause << ": " << supported.value();
        EXPECT_TRUE(supported.error().starts_with("Failed to fetch versions of core-lib: " + c.cause))
            << supported.error();
        server_.clear_faults(path);
    }
    EXPECT_TRUE(get_cache(time_).versions.empty());
}

}  // namespace
}  // namespace orvalis::commands::mods
