#include "commands/diagnostics/web_service.hpp"

#include <gtest/gtest.h>

#include "lib/endpoints.hpp"

namespace orvalis::commands::web_service {
namespace {

class WebServiceSetting : public ::testing::Test {
protected:
    void TearDown() override { endpoints::reset(); }
};

TEST_F(WebServiceSetting, DefaultIsTheMakersHttpsService) {
    auto it = endpoints::defaults().find(kBaseUrlSetting);
    ASSERT_NE(it, endpoints::defaults().end());
    EXPECT_EQ(it->second.rfind("https://", 0), 0u) << it->second;
}

TEST_F(WebServiceSetting, PathsAreAppendedToTheBaseWithoutDoubleSlashes) {
    endpoints::set(kBaseUrlSetting, "http://127.0.0.1:8123/");
    EXPECT_EQ(base_url(), "http://127.0.0.1:8123");
    EXPECT_EQ(url(kExceptionsPath), "http://127.0.0.1:8123/api/exceptions");
    EXPECT_EQ(url(kHeartbeatPath), "http://127.0.0.1:8123/api/playercount/heartbeat");
}

TEST_F(WebServiceSetting, HostOfTheBaseUrl) {
    struct Case {
        const char* base;
        const char* host;
    };
    const Case cases[] = {
        {"https://api.example.org", "api.example.org"},
        {"http://127.0.0.1:8123", "127.0.0.1"},
        {"https://user@svc.example.org:8443/base/", "svc.example.org"},
        {"http://[::1]:9000", "::1"},
        {"not a url", ""},
        {"ftp://files.example.org", ""},
    };
    for (const auto& c : cases) {
        endpoints::set(kBaseUrlSetting, c.base);
        EXPECT_EQ(host(), c.host) << c.base;
    }
}

TEST(WebServiceUrls, AcceptedStatusesAre2xx) {
    EXPECT_FALSE(accepted(199));
    EXPECT_TRUE(accepted(200));
    EXPECT_TRUE(accepted(204));
    EXPECT_TRUE(accepted(299));
    EXPECT_FALSE(accepted(300));
    EXPECT_FALSE(accepted(500));
}

TEST(WebServiceUrls, OnlyUrlsOfTheSameOriginBelowTheBasePathAreUnderIt) {
    struct Case {
        const char* base;
        const char* candidate;
        bool under;
    };
    const Case cases[] = {
        {"https://api.example.org", "https://api.example.org/api/partners", true},
        {"https://api.example.org", "https://api.example.org:443/api/partners", true},
        {"https://api.example.org", "https://api.example.org/api/partners?x=1", true},
        {"https://api.example.org", "http://api.example.org/api/partners", false},
        {"https://api.example.org", "https://api.example.org:8443/api/partners", false},
        {"https://api.example.org", "https://evil.example.org/api/partners", false},
        {"https://api.example.org", "https://api.example.org.evil.net/api", false},
        {"https://api.example.org/v2", "https://api.example.org/v2/api/partners", true},
        {"https://api.example.org/v2/", "https://api.example.org/v2", true},
        {"https://api.example.org/v2", "https://api.example.org/v2x/api", false},
        {"https://api.example.org/v2", "https://api.example.org/v2/../admin", false},
        {"https://api.example.org", "file:///etc/passwd", false},
        {"https://api.example.org", "/api/partners", false},
        {"https://api.example.org", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_under(c.base, c.candidate), c.under) << c.base << " vs " << c.candidate;
    }
}

}  // namespace
}  // namespace orvalis::commands::web_service
