#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace orvalis::utf8 {
namespace {

TEST(Utf8ToLower, LowerCasesEveryLetterAndKeepsTheRest) {
    struct Case {
        std::string text;
        std::string lower;
    };
    const std::vector<Case> cases = {
        {"Fabric_API-0.92", "fabric_api-0.92"},
        {"ÉCLAIR", "éclair"},
        {"ΣΟΦΙΑ", "σοφια"},
        {"ДОМ", "дом"},
        {"already lower", "already lower"},
        {"", ""},
        {std::string("A\xFF"), std::string("a\xFF")},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace orvalis::utf8
