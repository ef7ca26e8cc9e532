#include "page_document.hpp"

#include <gtest/gtest.h>

namespace orvalis::shell {
namespace {

TEST(PageDocument, PolicyTagIsTheFirstThingInHead) {
    const std::string tag = policy_meta_tag("default-src 'self'");
    EXPECT_EQ(tag, "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">");
    struct Case {
        std::string html;
        std::string expected;
    };
    const Case cases[] = {
        {"<!doctype html><html><head><title>x</title></head></html>",
         "<!doctype html><html><head>" + tag + "<title>x</title></head></html>"},
        {"<HTML><HEAD lang=\"en\"><script src=\"/a.js\"></script></HEAD>",
         "<HTML><HEAD lang=\"en\">" + tag + "<script src=\"/a.js\"></script></HEAD>"},
        {"<!DOCTYPE html>\n<body><header>h</header></body>", "<!DOCTYPE html>" + tag + "\n<body><header>h</header></body>"},
        {"<p>bare</p>", tag + "<p>bare</p>"},
        {"", tag},
    };
    for (const auto& c : cases) EXPECT_EQ(with_policy(c.html, "default-src 'self'"), c.expected) << c.html;
}

TEST(PageDocument, PolicyTextIsEscapedForTheAttribute) {
    EXPECT_EQ(policy_meta_tag("a \"b\" <c> & d"),
              "<meta http-equiv=\"Content-Security-Policy\" content=\"a &quot;b&quot; &lt;c&gt; &amp; d\">");
}

}  // namespace
}  // namespace orvalis::shell
