#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvalis::base64 {
namespace {

// The update key and signatures are Base64 made by other tools, so both
// directions are held to the standard's own examples, not to each other.
TEST(Base64, MatchesTheStandardVectors) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(encode(bytes), text) << text;
        auto decoded = decode(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

TEST(Base64, RefusesWhatIsNotStrictBase64) {
    for (const char* text : {"Zg=", "Zm9vY", "Zg==Zg==", "Z===", "=Zg=", "Zm=v", "Zm9v\n", "Zm9-", "Zm9_", "Zm 9v"}) {
        EXPECT_FALSE(decode(text)) << text;
    }
}

}  // namespace
}  // namespace orvalis::base64
