#include "scheme_handler.hpp"

#include <gtest/gtest.h>

namespace orvalis::shell {
namespace {

TEST(PageRequests, RoutesGetThePageDocumentWhileMissingFilesGetNothing) {
    const EmbeddedAsset table[] = {
        {"/Orvalis Logo.png", "image/png", "", 0},
        {"/assets/index-abc.js", "text/javascript", "", 0},
        {"/favicon.png", "image/png", "", 0},
        {"/index.html", "text/html", "", 0},
    };
    struct Case {
        std::string_view request;
        const char* served;  // null: no body
    };
    const Case cases[] = {
        {"/index.html", "/index.html"},
        {"/", "/index.html"},
        {"/favicon.png", "/favicon.png"},
        {"/assets/index-abc.js", "/assets/index-abc.js"},
        // Reloads and restarts on a route of the page's router.
        {"/settings", "/index.html"},
        {"/profiles", "/index.html"},
        {"/profiles/abc-123", "/index.html"},
        {"/accounts/", "/index.html"},
        // Files that are not there stay missing.
        {"/assets/missing.js", nullptr},
        {"/assets/chunk", nullptr},
        {"/missing.png", nullptr},
        {"/settings/logo.svg", nullptr},
        {"settings", nullptr},
    };
    for (const auto& c : cases) {
        const EmbeddedAsset* asset = resolve_page_request(table, c.request);
        if (!c.served) {
            EXPECT_EQ(asset, nullptr) << c.request;
        } else {
            ASSERT_NE(asset, nullptr) << c.request;
            EXPECT_EQ(asset->path, c.served) << c.request;
        }
    }
}

}  // namespace
}  // namespace orvalis::shell
