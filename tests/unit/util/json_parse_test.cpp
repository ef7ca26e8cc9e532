#include "util/json_parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Nesting is counted as the parser nests: brackets inside strings are text.
TEST(JsonParse, NestingDeeperThanTheLimitIsAParseErrorBeforeAnyValueIsBuilt) {
    struct Case {
        std::string name;
        std::string text;
        bool accepted;
        std::string error;  // the text after the "[json.exception.parse_error.101] " prefix
    };
    const std::string deepest_object = [] {
        std::string text;
        for (std::size_t i = 0; i < kMaxJsonDepth; ++i) text += "{\"a\":";
        text += "1";
        text += std::string(kMaxJsonDepth, '}');
        return text;
    }();
    const std::vector<Case> cases = {
        {"at the limit", nested_arrays(kMaxJsonDepth), true, ""},
        {"objects at the limit", deepest_object, true, ""},
        {"one deeper", nested_arrays(kMaxJsonDepth + 1), false,
         "parse error at line 1, column 513: syntax error while parsing value - nesting deeper than 512 levels"},
        {"a million deep", nested_arrays(1'000'000), false,
         "parse error at line 1, column 513: syntax error while parsing value - nesting deeper than 512 levels"},
        {"an unclosed million", std::string(1'000'000, '['), false,
         "parse error at line 1, column 513: syntax error while parsing value - nesting deeper than 512 levels"},
        {"on a later line", "{\"versionInfo\":\n  " + nested_arrays(600) + "}", false,
         "parse error at line 2, column 514: syntax error while parsing value - nesting deeper than 512 levels"},
        {"brackets in strings", "[\"" + std::string(2000, '[') + "\\\"" + std::string(2000, '{') + "\"]", true, ""},
        {"siblings are not nesting", "[" + [] {
             std::string items;
             for (int i = 0; i < 2000; ++i) items += (i ? ",[]" : "[]");
             return items;
         }() + "]",
         true, ""},
        {"a syntax error stays one", "[1,]", false,
         "parse error at line 1, column 4: syntax error while parsing value - unexpected ']'; expected '[', '{', or a "
         "literal"},
    };
    for (const auto& c : cases) {
        auto parsed = try_parse_json(c.text);
        EXPECT_EQ(parsed.ok(), c.accepted) << c.name;
        if (!c.accepted && !parsed) {
            EXPECT_EQ(parsed.error(), c.error) << c.name;
        }
        if (c.accepted) {
            EXPECT_NO_THROW((void)parse_json(c.text)) << c.name;
            EXPECT_NO_THROW((void)parse_ordered_json(c.text)) << c.name;
        } else {
            EXPECT_THROW((void)parse_json(c.text), Json::parse_error) << c.name;
            EXPECT_THROW((void)parse_ordered_json(c.text), Json::parse_error) << c.name;
        }
    }
}

}  // namespace
}  // namespace orvalis
