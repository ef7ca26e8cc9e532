#include "util/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis::url {
namespace {

TEST(PercentEncode, KeepsVersionNumbersAndEscapesEverythingThatCouldChangeThePath) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"1.21.1", "1.21.1"},
        {"26.1.2-68_beta~x", "26.1.2-68_beta~x"},
        {"../../admin", "..%2F..%2Fadmin"},
        {"1.21?x=1#y", "1.21%3Fx%3D1%23y"},
        {"a b%c", "a%20b%25c"},
        {"\xC3\xA9", "%C3%A9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.text), c.expected) << c.text;
}

TEST(PercentEncodePath, EscapesWhatNoPathSegmentHoldsAndKeepsTheSlashes) {
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar",
         "net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"},
        {"net/fabricmc/intermediary/3D Shareware v1.34/intermediary-3D Shareware v1.34.jar",
         "net/fabricmc/intermediary/3D%20Shareware%20v1.34/intermediary-3D%20Shareware%20v1.34.jar"},
        {"net/fabricmc/sponge-mixin/0.15.4+mixin.0.8.7/sponge-mixin-0.15.4+mixin.0.8.7.jar",
         "net/fabricmc/sponge-mixin/0.15.4+mixin.0.8.7/sponge-mixin-0.15.4+mixin.0.8.7.jar"},
        {"g/a/1%2F?x#y/a.jar", "g/a/1%252F%3Fx%23y/a.jar"},
        {"g/a/1;b=c:d@e!$&'()*,/a.jar", "g/a/1;b=c:d@e!$&'()*,/a.jar"},
        {"g/\xC3\xA9\t\x7F/\"<>`{}|^\\", "g/%C3%A9%09%7F/%22%3C%3E%60%7B%7D%7C%5E%5C"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode_path(c.path), c.expected) << c.path;
}

TEST(IsHttpUrl, AcceptsOnlyHttpAndHttpsAddresses) {
    struct Case {
        std::string address;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"https://maven.example.net/", true},
        {"HTTP://127.0.0.1:8080/maven/", true},
        {"file:///etc/passwd", false},
        {"ftp://maven.example.net/", false},
        {"https://", false},
        {"//maven.example.net/", false},
        {" https://maven.example.net/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_http_url(c.address), c.expected) << c.address;
}

}  // namespace
}  // namespace orvalis::url
