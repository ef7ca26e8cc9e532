#include "commands/mods/modrinth_fetch.hpp"

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "mod_repo_fixture.hpp"
#include "net/http/retry_delay.hpp"

namespace orvalis::commands::mods {
namespace {

using testing::Fault;

class ModrinthFetch : public testing::ModRepoHome {
protected:
    // The pause and the retry delay before each of the three retries.
    std::vector<long long> schedule(const std::vector<long long>& extra_before_each_retry) {
        std::vector<long long> waits = {kModrinthFetchPause.count()};
        for (std::uint32_t retry = 1; retry <= kModrinthMaxRetries; ++retry) {
            // A zero wait is no sleep at all.
            if (!extra_before_each_retry.empty() && extra_before_each_retry.at(retry - 1) > 0) {
                waits.push_back(extra_before_each_retry.at(retry - 1));
            }
            testing::FixedRng rng(0);
            waits.push_back(static_cast<long long>(
                net::http::retry_delay_ms(false, retry, env_.fetch.env, rng)));
        }
        return waits;
    }
};

TEST_F(ModrinthFetch, ReadsAProjectAfterThePause) {
    auto project = fetch_modrinth_json<ModrinthProject>(client(), api("/project/core-lib"), "Fetch mod core-lib");
    ASSERT_TRUE(project) << project.error();
    EXPECT_EQ(project->id, "P-core");
    EXPECT_EQ(waits_ms(), std::vector<long long>{150});
    ASSERT_EQ(server_.request_count(), 1u);
    EXPECT_EQ(server_.requests().front().header("user-agent"), std::string(net::http::kUserAgent));
}

TEST_F(ModrinthFetch, RetriesFailuresButNotAnswersThatDoNotRead) {
    const std::string path = "/modrinth/v2/project/core-lib";
    struct Case {
        std::string name;
        Fault fault;
        std::size_t requests;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"404", Fault{.status = 404}, 4, "Fetch mod core-lib: HTTP 404 Not Found"},
        {"html 200", Fault{.content_type = "text/html", .body = "<html><body>blocked</body></html>"}, 1,
         "Fetch mod core-lib: Failed to parse response: "},
        {"missing member", Fault{.body = R"({"id":"P","slug":"s"})"}, 1,
         "Fetch mod core-lib: Failed to parse response: missing field `title`"},
        {"html 503", Fault{.status = 503, .content_type = "text/html", .body = "<html></html>"}, 4,
         "Fetch mod core-lib: HTTP 503 Service Unavailable"},
    };
    for (const auto& c : cases) {
        server_.clear_requests();
        server_.set_fault(path, c.fault);
        auto project = fetch_modrinth_json<ModrinthProject>(client(), api("/project/core-lib"), "Fetch mod core-lib");
        ASSERT_FALSE(project) << c.name;
        EXPECT_EQ(project.error().rfind(c.message_start, 0), 0u) << c.name << ": " << project.error();
        EXPECT_EQ(server_.request_count(path), c.requests) << c.name;
    }
}

TEST_F(ModrinthFetch, WaitsForEachFormOfRetryAfter) {
    const std::string path = "/modrinth/v2/project/core-lib";
    struct Case {
        std::optional<std::string> header;
        long long wait_s;
    };
    const std::vector<Case> cases = {
        {"2", 2}, {std::nullopt, 5}, {"+3", 3}, {"120", 60}, {"soon", 5}, {"Wed, 21 Oct 2026 07:28:00 GMT", 5}, {"0", 0},
    };
    for (const auto& c : cases) {
        testing::SkippingTime time;
        env_.fetch.sleeper = &time;
        server_.set_fault(path, Fault{.status = 429, .retry_after = c.header});
        auto project = fetch_modrinth_json<ModrinthProject>(client(), api("/project/core-lib"), "Fetch mod core-lib");
        ASSERT_FALSE(project);
        EXPECT_EQ(project.error(), "Fetch mod core-lib: Rate limited (HTTP 429), retry-after " +
                                       std::to_string(c.wait_s) + "s")
            << c.header.value_or("(none)");
        std::vector<long long> waits;
        for (auto w : time.waits()) waits.push_back(w.count());
        // The fourth answer's wait still happens before the fetch gives up.
        std::vector<long long> expected = schedule({c.wait_s * 1000, c.wait_s * 1000, c.wait_s * 1000});
        if (c.wait_s > 0) expected.push_back(c.wait_s * 1000);
        EXPECT_EQ(waits, expected) << c.header.value_or("(none)");
    }
    env_.fetch.sleeper = &time_;
}

TEST_F(ModrinthFetch, AStalledAnswerTimesOutOnEveryAttempt) {
    server_.set_fault("/modrinth/v2/project/core-lib", Fault{.delay = std::chrono::seconds(5)});
    net::http::HttpClientConfig quick = net::http::presets::kStandard;
    quick.total_timeout = std::chrono::milliseconds(200);
    auto project = fetch_modrinth_json<ModrinthProject>(client(quick), api("/project/core-lib"), "Fetch mod core-lib");
    ASSERT_FALSE(project);
    EXPECT_EQ(project.error(), "Fetch mod core-lib: Connection timed out (attempt 4/4)");
    EXPECT_EQ(waits_ms(), schedule({}));
}

TEST_F(ModrinthFetch, LooksUpProjectsAndDependencies) {
    auto http = client();
    EXPECT_EQ(resolve_project_info(http, "P-core").value(),
              (ProjectInfo{"core-lib", "Core Lib", server_.url("/modrinth/icons/core-lib.png")}));
    EXPECT_EQ(resolve_project_info(http, "no-icon").value(), (ProjectInfo{"no-icon", "No Icon", std::nullopt}));
    EXPECT_EQ(resolve_project_info(http, "missing").error(), "Project not found: missing");
    server_.set_fault("/modrinth/v2/project/base-api", Fault{.body = "{}"});
    EXPECT_EQ(resolve_project_info(http, "base-api").error().rfind("Failed to parse project: missing field `id`", 0), 0u);
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    endpoints::set("modrinth_api", refused);
    EXPECT_EQ(resolve_project_info(http, "core-lib").error().rfind("Failed to fetch project: ", 0), 0u);
    endpoints::set("modrinth_api", testing::ModRepository::api_base(server_.base_url()));

    struct Case {
        ModrinthDependency dependency;
        std::optional<std::string> slug;
    };
    const std::vector<Case> cases = {
        {{"P-base", std::nullopt, "required"}, "base-api"},
        {{std::nullopt, "V-hidden-old", "required"}, "hidden-lib"},
        {{"P-base", "V-hidden-old", "required"}, "base-api"},
        {{std::nullopt, std::nullopt, "required"}, std::nullopt},
        {{std::nullopt, "V-missing", "required"}, std::nullopt},
        {{"P-missing", std::nullopt, "required"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto info = resolve_dependency_info(http, c.dependency);
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ(info.value() ? std::optional<std::string>(info.value()->slug) : std::nullopt, c.slug)
            << c.dependency.project_id.value_or("-") << " " << c.dependency.version_id.value_or("-");
    }
}

// A repository that is down, rate-limiting or cutting its answers short says
// nothing about whether a project exists: the lookup fails with the cause
// instead of reading as "not found", and a dependency pointing there is
// unknown, not absent.
TEST_F(ModrinthFetch, AnOutageIsNoMissingProject) {
    auto http = client();
    const std::string project_path = testing::ModRepository::api_base("") + "/project/P-base";
    const std::string version_path = testing::ModRepository::api_base("") + "/version/V-hidden-old";
    struct Case {
        std::string path;
        testing::Fault fault;
        std::string project_error;     // of resolve_project_info("P-base")
        std::string dependency_error;  // of the dependency pointing through `path`
        ModrinthDependency dependency;
    };
    const std::vector<Case> cases = {
        {project_path, testing::Fault{.status = 503}, "Failed to fetch project: HTTP 503 Service Unavailable",
         "Failed to fetch project: HTTP 503 Service Unavailable", {"P-base", std::nullopt, "required"}},
        {project_path, testing::Fault{.status = 429}, "Failed to fetch project: HTTP 429 Too Many Requests",
         "Failed to fetch project: HTTP 429 Too Many Requests", {"P-base", std::nullopt, "required"}},
        {project_path, testing::Fault{.drop_after = 10}, "Failed to fetch project: Failed to read response body: ",
         "Failed to fetch project: Failed to read response body: ", {"P-base", std::nullopt, "required"}},
        {version_path, testing::Fault{.status = 502}, "",
         "Failed to fetch mod version V-hidden-old: HTTP 502 Bad Gateway", {std::nullopt, "V-hidden-old", "required"}},
    };
    for (const auto& c : cases) {
        server_.set_fault(c.path, c.fault);
        if (!c.project_error.empty()) {
            const auto project = resolve_project_info(http, "P-base");
            ASSERT_FALSE(project) << c.project_error;
            EXPECT_EQ(project.error().rfind(c.project_error, 0), 0u) << project.error();
        }
        const auto info = resolve_dependency_info(http, c.dependency);
        ASSERT_FALSE(info) << c.dependency_error;
        EXPECT_EQ(info.error().rfind(c.dependency_error, 0), 0u) << info.error();
        server_.clear_faults(c.path);
    }
}

TEST_F(ModrinthFetch, PutsIdsIntoAddressesPercentEncoded) {
    EXPECT_EQ(project_url("../x"), api("/project/..%2Fx"));
    EXPECT_EQ(project_versions_url("sodium", "1.21.1", "fabric"),
              api("/project/sodium/version?loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.1%22%5D"));
    EXPECT_EQ(version_url("a\"b"), api("/version/a%22b"));
}

}  // namespace
}  // namespace orvalis::commands::mods
