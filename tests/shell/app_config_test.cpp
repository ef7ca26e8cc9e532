#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include "lib/endpoints.hpp"
#include "scoped_env.hpp"
#include "update_builder.hpp"
#include "updater_signature.hpp"

#include <string>
#include <vector>

namespace orvalis::config {
namespace {

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return out;
        start = at + separator.size();
    }
}

// directive name -> its sources, in order of appearance
std::vector<std::pair<std::string, std::vector<std::string>>> parse(const std::string& policy) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& part : split(policy, "; ")) {
        auto words = split(part, " ");
        std::string name = words.front();
        words.erase(words.begin());
        out.emplace_back(name, words);
    }
    return out;
}

TEST(ContentSecurityPolicy, DirectivesInOrderWithTheirSources) {
    const auto& hosts = default_policy_hosts();
    auto policy = parse(build_content_security_policy(hosts, {}));
    ASSERT_EQ(policy.size(), 6u);
    const std::vector<std::string> names = {"default-src", "img-src", "style-src", "font-src", "connect-src",
                                            "script-src"};
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(policy[i].first, names[i]);

    EXPECT_EQ(policy[0].second, (std::vector<std::string>{"'self'"}));
    const auto& img = policy[1].second;
    ASSERT_GE(img.size(), 3u);
    EXPECT_EQ(img[0], "'self'");
    EXPECT_EQ(img[1], "blob:");
    EXPECT_EQ(img.back(), "data:");
    EXPECT_EQ(policy[2].second, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    EXPECT_EQ(policy[3].second, (std::vector<std::string>{"'self'", hosts.font_files}));
    EXPECT_EQ(policy[4].second.front(), "'self'");
    EXPECT_EQ(policy[5].second, (std::vector<std::string>{"'self'"}));
}

TEST(ContentSecurityPolicy, EveryHostIsHttpsAndTheDevelopmentServerIsAbsent) {
    const std::string policy = build_content_security_policy(default_policy_hosts(), {});
    for (const auto& [name, sources] : parse(policy)) {
        for (const auto& source : sources) {
            if (source.front() == '\'' || source == "blob:" || source == "data:") continue;
            EXPECT_EQ(source.rfind("https://", 0), 0u) << name << " " << source;
        }
    }
    EXPECT_EQ(policy.find("localhost"), std::string::npos);
    EXPECT_EQ(policy.find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

TEST(ContentSecurityPolicy, ExtraOriginsAndDigestsGoWhereTheyBelong) {
    PolicyOptions options;
    options.extra_origins = {"http://127.0.0.1:*"};
    options.script_digests = {"sha256-AAAA", "sha256-BBBB"};
    auto policy = parse(build_content_security_policy(default_policy_hosts(), options));
    for (const auto& [name, sources] : policy) {
        const bool has_origin = std::find(sources.begin(), sources.end(), "http://127.0.0.1:*") != sources.end();
        EXPECT_EQ(has_origin, name == "img-src" || name == "connect-src") << name;
        if (has_origin) {
            EXPECT_EQ(sources[1], "http://127.0.0.1:*") << name;
        }
    }
    EXPECT_EQ(policy[5].second, (std::vector<std::string>{"'self'", "'sha256-AAAA'", "'sha256-BBBB'"}));
}

TEST(BuiltInConfiguration, IdentityAndMainWindow) {
    AppConfig config = built_in({"sha256-CCCC"});
    EXPECT_EQ(config.product_name, "Orvalis");
    EXPECT_EQ(config.version, "2.1.1");
    const WindowConfig& w = config.window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Orvalis Launcher");
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1248, 810));
    EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(1024, 650));
    EXPECT_TRUE(w.centered);
    EXPECT_EQ(std::vector<int>({w.background.red, w.background.green, w.background.blue, w.background.alpha}),
              std::vector<int>({0, 0, 0, 255}));
    EXPECT_NE(config.content_security_policy.find("script-src 'self' 'sha256-CCCC'"), std::string::npos);
}

TEST(BuiltInConfiguration, OnlyTestBuildsAdmitTheFixtureOrigin) {
    AppConfig config = built_in({});
    const bool admits = config.content_security_policy.find("http://127.0.0.1") != std::string::npos;
    EXPECT_EQ(admits, is_test_build());
    EXPECT_EQ(test_fixture_origin().empty(), !is_test_build());
#ifdef ORVALIS_TEST_BUILD
    EXPECT_TRUE(is_test_build());
#else
    EXPECT_FALSE(is_test_build());
#endif
}

TEST(BuiltInConfiguration, UpdaterEndpointAndKey) {
    endpoints::reset();
    AppConfig config = built_in({});
    EXPECT_EQ(config.updater.endpoint, "https://files.orvalis.app/updates/{{target}}-{{arch}}/latest.json");
    EXPECT_EQ(config.updater.allow_loopback_http, is_test_build());

    // The built-in key is a well-formed key text: 152 characters of Base64.
    EXPECT_EQ(built_in_update_public_key().size(), 152u);
    auto key = shell::updater::parse_public_key(built_in_update_public_key());
    ASSERT_TRUE(key.ok()) << key.error();
    if (!is_test_build()) {
        EXPECT_EQ(config.updater.public_key, built_in_update_public_key());
    }

    endpoints::set("update_endpoint", "http://127.0.0.1:9/updates/{{target}}-{{arch}}/latest.json");
    EXPECT_EQ(built_in({}).updater.endpoint, "http://127.0.0.1:9/updates/{{target}}-{{arch}}/latest.json");
    endpoints::reset();
}

TEST(BuiltInConfiguration, TestBuildsTakeTheUpdateKeyFromTheEnvironmentAndKeepTheirVersionInASlot) {
    const std::string key = orvalis::testing::SigningKey::generate().public_key_setting();
    orvalis::testing::ScopedEnv env(kTestUpdateKeyVariable, key);
    const AppConfig config = built_in({});
    if (is_test_build()) {
        EXPECT_EQ(config.updater.public_key, key);
        // The slot is intact in the program under test, so the version is the built one.
        EXPECT_EQ(program_version(), "2.1.1");
    } else {
        EXPECT_EQ(config.updater.public_key, built_in_update_public_key());
    }
    EXPECT_EQ(config.version, program_version());

    // A copy with a rewritten slot reports the new version; the slot is
    // found once and only in the program that has one.
    auto copy = orvalis::testing::with_test_version("abc@@ORVALIS-TEST-VERSION@@2.1.1" + std::string(80, '\0') + "z",
                                                    "2.2.0-rc.1");
    ASSERT_TRUE(copy.ok()) << copy.error();
    EXPECT_EQ(copy->substr(0, 38), std::string("abc@@ORVALIS-TEST-VERSION@@2.2.0-rc.1\0", 38));
    EXPECT_EQ(copy->size(), 3 + 24 + 5 + 80 + 1);
    EXPECT_FALSE(orvalis::testing::with_test_version("no slot here", "2.2.0").ok());
}

}  // namespace
}  // namespace orvalis::config
