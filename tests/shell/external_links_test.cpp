#include "external_links.hpp"

#include <gtest/gtest.h>

namespace orvalis::shell {
namespace {

TEST(ExternalLinks, OnlyWebAndMailLinksLeaveTheLauncher) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://modrinth.com/mod/sodium", true},
        {"http://example.org/path?q=1", true},
        {"mailto:support@example.org", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"app://localhost/index.html", false},
        {"smb://server/share", false},
        {"ftp://example.org/file", false},
        {"data:text/html,hi", false},
        {"/relative/path", false},
        {"https://", false},
        {"mailto:", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_open_externally(QUrl(c.url)), c.allowed) << c.url;
}

TEST(ExternalLinks, AppOriginIsExactlyAppLocalhost) {
    struct Case {
        const char* url;
        bool app;
    };
    const Case cases[] = {
        {"app://localhost/index.html", true},
        {"app://localhost/assets/x.js?v=1#top", true},
        {"app://localhost", true},
        {"app://localhost.evil.example/", false},
        {"app://user@localhost/", false},
        {"app://localhost:8080/", false},
        {"app://other/", false},
        {"https://localhost/", false},
        {"http://localhost:3001/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_origin(QUrl(c.url)), c.app) << c.url;
}

}  // namespace
}  // namespace orvalis::shell
