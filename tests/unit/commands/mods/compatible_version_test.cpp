#include "commands/mods/compatible_version.hpp"

#include <gtest/gtest.h>

#include "commands/mods/modrinth_fetch.hpp"
#include "log_capture.hpp"
#include "mod_repo_fixture.hpp"

namespace orvalis::commands::mods {
namespace {

using testing::Fault;
using testing::LogCapture;

ModrinthVersion typed(const std::string& id, const std::string& type) {
    ModrinthVersion v;
    v.id = id;
    v.version_number = id + "-number";
    v.version_type = type;
    return v;
}

TEST(PickCompatibleVersion, TakesTheFirstReleaseElseTheFirstVersion) {
    struct Case {
        std::vector<ModrinthVersion> list;
        std::optional<std::string> picked;
    };
    const std::vector<Case> cases = {
        {{typed("a", "beta"), typed("b", "release"), typed("c", "release")}, "b"},
        {{typed("a", "alpha"), typed("b", "beta")}, "a"},
        {{typed("a", "Release"), typed("b", "beta")}, "a"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto picked = pick_compatible_version(c.list);
        EXPECT_EQ(picked ? std::optional<std::string>(picked->id) : std::nullopt, c.picked);
    }
}

class CompatibleVersion : public testing::ModRepoHome {};

// The version a listing gives; here every fetch is expected to get an
// answer it can read, so an outright failure is a test failure.
std::optional<ModrinthVersion> listed(const net::http::HttpClient& http, const std::string& project,
                                      const std::string& game_version) {
    auto fetched = fetch_compatible_version(http, project, game_version, "fabric");
    EXPECT_TRUE(fetched) << (fetched ? std::string() : fetched.error());
    return fetched ? fetched.value() : std::nullopt;
}

TEST_F(CompatibleVersion, FetchesOnceThenAnswersFromTheCache) {
    auto http = client();
    LogCapture log("orvalis_lib::commands::mods");
    auto first = listed(http, "core-lib", "1.21.1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "V-core-1");
    ASSERT_EQ(server_.request_count(), 1u);
    const auto request = server_.requests().front();
    EXPECT_EQ(request.path, "/modrinth/v2/project/core-lib/version");
    EXPECT_EQ(request.query, (std::multimap<std::string, std::string>{{"game_versions", R"(["1.21.1"])"},
                                                                      {"loaders", R"(["fabric"])"}}));
    EXPECT_EQ(request.header("user-agent"), std::string(net::http::kUserAgent));
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "modrinth_cache.json"));

    forget_cache_for_test();  // a restart: the file answers
    auto second = listed(http, "core-lib", "1.21.1");
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), first.value());
    EXPECT_EQ(server_.request_count(), 1u);
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());

    time_.sleep_for(std::chrono::seconds(3600));
    ASSERT_TRUE(listed(http, "core-lib", "1.21.1"));
    EXPECT_EQ(server_.request_count(), 2u) << "an hour-old list is fetched again";
}

TEST_F(CompatibleVersion, APickFromTheCacheIsSilentAndAFetchedFallbackIsLogged) {
    auto cache = get_cache(time_);
    cache.cache_versions("cached-mod", "1.21.1", "fabric", {typed("x", "beta"), typed("y", "release")}, time_);
    update_cache(cache);
    LogCapture log("orvalis_lib::commands::mods");
    auto http = client();
    EXPECT_EQ(listed(http, "cached-mod", "1.21.1")->id, "y");
    EXPECT_EQ(server_.request_count(), 0u);

    EXPECT_EQ(listed(http, "beta-only", "1.21.1")->id, "V-beta-a");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "WARN No release version of beta-only for MC 1.21.1, falling back to alpha (0.1-alpha)"});
}

// The repository was reached and lists nothing: an empty list, or no such
// project at all. That is no version, and the next call asks again.
TEST_F(CompatibleVersion, AnswersNothingAndCachesNothingWhenTheRepositoryListsNothing) {
    auto http = client();
    struct Case {
        std::string project;
        std::string game_version;
    };
    const std::vector<Case> cases = {
        {"core-lib", "1.8.9"},      // an empty list
        {"unknown-mod", "1.21.1"},  // 404
    };
    for (const auto& c : cases) {
        const std::string path = "/modrinth/v2/project/" + c.project + "/version";
        server_.clear_requests();
        EXPECT_FALSE(listed(http, c.project, c.game_version).has_value()) << c.project;
        EXPECT_FALSE(listed(http, c.project, c.game_version).has_value()) << c.project;
        EXPECT_EQ(server_.request_count(path), 2u) << c.project << ": nothing cached, one request per call";
    }
    EXPECT_TRUE(get_cache(time_).versions.empty());
    EXPECT_TRUE(time_.waits().empty()) << "single requests, no pause, no retry";
}

// A repository that is down, limits the rate or cuts its answer short has
// said nothing about the mod's versions: the pick fails with the cause, the
// log names it, nothing is cached and the next call asks again.
TEST_F(CompatibleVersion, AnAnswerThatIsNotAListFailsWithItsCause) {
    auto http = client();
    const std::string path = "/modrinth/v2/project/core-lib/version";
    struct Case {
        std::string what;
        Fault fault;
        std::string cause;  // the start of the cause
    };
    const std::vector<Case> cases = {
        {"outage", Fault{.status = 503, .content_type = "text/html; charset=UTF-8",
                         .body = "<html><body><h1>503 Service Temporarily Unavailable</h1></body></html>"},
         "HTTP 503 Service Unavailable"},
        {"rate limit", Fault{.status = 429, .content_type = "application/json",
                             .body = R"({"error":"ratelimited","description":"You are being rate-limited."})"},
         "HTTP 429 Too Many Requests"},
        {"gateway", Fault{.status = 502}, "HTTP 502 Bad Gateway"},
        {"cut short", Fault{.drop_after = 40}, "Failed to read response body: "},
        {"outage page cut short", Fault{.status = 503, .body = std::string(4000, 'x'), .drop_after = 10},
         "HTTP 503 Service Unavailable"},
        {"html at 200", Fault{.content_type = "text/html", .body = "<html></html>"}, std::string(kWebPageAnswer)},
        {"not a list", Fault{.body = R"({"error":"maintenance"})"}, "Failed to parse response: "},
    };
    for (const auto& c : cases) {
        server_.set_fault(path, c.fault);
        server_.clear_requests();
        LogCapture log("orvalis_lib::commands::mods");
        for (int call = 0; call < 2; ++call) {
            const auto fetched = fetch_compatible_version(http, "core-lib", "1.21.1", "fabric");
            ASSERT_FALSE(fetched) << c.what << ": " << (fetched && *fetched ? (*fetched)->id : "none");
            EXPECT_TRUE(fetched.error().starts_with("Failed to fetch versions of core-lib: " + c.cause))
                << c.what << ": " << fetched.error();
            EXPECT_EQ(log.count("WARN " + fetched.error()), static_cast<std::size_t>(call + 1)) << c.what;
        }
        EXPECT_EQ(server_.request_count(path), 2u) << c.what << ": nothing cached, one request per call";
        server_.clear_faults(path);
    }
    EXPECT_TRUE(get_cache(time_).versions.empty());
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "modrinth_cache.json"));
    EXPECT_TRUE(time_.waits().empty()) << "single requests, no pause, no retry";

    // Once the repository answers again, the list is read and kept.
    EXPECT_EQ(listed(http, "core-lib", "1.21.1")->id, "V-core-1");
}

TEST_F(CompatibleVersion, SlugAndProjectIdAreTwoCacheEntries) {
    auto http = client();
    ASSERT_TRUE(listed(http, "base-api", "1.21.1"));
    ASSERT_TRUE(listed(http, "P-base", "1.21.1"));
    EXPECT_EQ(server_.request_count(), 2u);
    const auto cache = get_cache(time_);
    EXPECT_EQ(cache.versions.count("base-api:1.21.1:fabric"), 1u);
    EXPECT_EQ(cache.versions.count("P-base:1.21.1:fabric"), 1u);
}

TEST_F(CompatibleVersion, AVersionWithoutATypeCountsAsARelease) {
    testing::RepoProject project;
    project.id = "P-untyped";
    project.slug = "untyped";
    project.title = "Untyped";
    testing::RepoVersion beta{"V-u-beta", "Beta", "0.9", "beta", {"1.21.1"}, {"fabric"}, {{"u-0.9.jar"}}, {}, true};
    testing::RepoVersion plain{"V-u-plain", "Plain", "1.0", "", {"1.21.1"}, {"fabric"}, {{"u-1.0.jar"}}, {}, true};
    project.versions = {beta, plain};
    testing::ModRepository repo;
    repo.add_project(project);
    testing::FixtureServer other;
    repo.serve(other);
    endpoints::set("modrinth_api", testing::ModRepository::api_base(other.base_url()));
    LogCapture log("orvalis_lib::commands::mods");
    EXPECT_EQ(listed(client(), "untyped", "1.21.1")->id, "V-u-plain");
    EXPECT_TRUE(log.lines().empty());
}

// A version list far larger than any the repository sends (here one
// version with a 9 MiB changelog) is refused as too large, which the
// player is told, and nothing of it reaches the cache in memory or on disk.
TEST_F(CompatibleVersion, AnAnswerPastTheSizeLimitIsRefusedAndNotCached) {
    const auto* core = repo_.project("core-lib");
    ASSERT_NE(core, nullptr);
    Json version = repo_.version_json(*core, core->versions.front(), server_.base_url());
    version["changelog"] = std::string(9 * 1024 * 1024, 'x');
    server_.serve_json("/modrinth/v2/project/huge-mod/version", to_compact(Json::array({version})));

    auto http = client();
    const auto fetched = fetch_compatible_version(http, "huge-mod", "1.21.1", "fabric");
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().starts_with("Failed to fetch versions of huge-mod: Response too large: "))
        << fetched.error();
    EXPECT_EQ(server_.request_count(), 1u);
    EXPECT_TRUE(get_cache(time_).versions.empty());
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "modrinth_cache.json"));
}

}  // namespace
}  // namespace orvalis::commands::mods
