#include "util/json_parse.hpp"

#include <fmt/format.h>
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


// Every value becomes a node of its own, whatever its text: "{}" or "0" take
// two or one byte of text and a hundred bytes and more once built. A text
// holding more than kMaxJsonValues values is refused before any is built.
TEST(JsonParse, MoreValuesThanTheLimitIsAParseErrorBeforeAnyValueIsBuilt) {
    // An array holding `count` copies of `item`: count + 1 values when each
    // item is one value.
    const auto array_of = [](std::size_t count, std::string_view item) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) {
            if (i) text += ',';
            text += item;
        }
        return text + "]";
    };
    // Named at the first byte of the value past the limit: the millionth
    // item, after "[" and 999,999 items with their commas.
    const std::string refused_at_zero =
        "parse error at line 1, column 2000000: too large - more than 1000000 values";
    struct Case {
        std::string name;
        std::string text;
        bool accepted;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"at the limit", array_of(kMaxJsonValues - 1, "0"), true, ""},
        {"one past the limit", array_of(kMaxJsonValues, "0"), false, refused_at_zero},
        {"empty objects", array_of(kMaxJsonValues, "{}"), false,
         "parse error at line 1, column 2999999: too large - more than 1000000 values"},
        {"empty lists", array_of(kMaxJsonValues, "[]"), false,
         "parse error at line 1, column 2999999: too large - more than 1000000 values"},
        // Member names are nodes too: 1 + 2 x 500,000 values.
        {"member names count", [] {
             std::string text = "{";
             for (std::size_t i = 0; i < kMaxJsonValues / 2; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
             return text + "}";
         }(),
         false, ""},
        {"long numbers and literals count once", array_of(kMaxJsonValues - 1, "-12345.678e+9"), true, ""},
        {"literals count once", array_of(kMaxJsonValues - 1, "true"), true, ""},
        {"text inside strings is no value", "[\"" + std::string(3'000'000, ',') + std::string(1'000'000, '{') + "\"]",
         true, ""},
        {"white space between values", array_of(kMaxJsonValues - 1, " \n\t0 "), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holds_too_many_json_values(c.text), !c.accepted);
        auto parsed = try_parse_json(c.text);
        EXPECT_EQ(parsed.ok(), c.accepted);
        if (!c.accepted && !parsed && !c.error.empty()) EXPECT_EQ(parsed.error(), c.error);
        if (!c.accepted) EXPECT_THROW((void)parse_ordered_json(c.text), Json::parse_error);
    }
}

// A scan made beforehand (the HTTP client's, of an answer's body) stands in
// for the parse's own only when it was made of that very text; any other
// text is scanned anew and refused as before.
TEST(JsonParse, AScanMadeBeforehandIsUsedOnlyForItsOwnText) {
    const std::string answer = R"({"objects":{"a":{"hash":"00","size":1}}})";
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const std::optional<JsonLimitScan> scan_of_answer{std::in_place, answer};

    std::uint64_t before = json_limit_scans_made();
    auto parsed = try_parse_json(answer, scan_of_answer);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ((*parsed)["objects"]["a"]["size"], 1);
    EXPECT_EQ(json_limit_scans_made(), before);

    const std::string copy = answer;  // the same bytes elsewhere
    before = json_limit_scans_made();
    EXPECT_TRUE(try_parse_json(copy, scan_of_answer).ok());
    EXPECT_EQ(json_limit_scans_made(), before + 1);

    auto refused = try_parse_json(deep, scan_of_answer);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "parse error at line 1, column 513: syntax error while parsing value - nesting deeper than 512 levels");
    const std::optional<JsonLimitScan> scan_of_deep{std::in_place, deep};
    EXPECT_THROW((void)parse_json(deep, scan_of_deep), Json::parse_error);
}

// The largest real answers and files stay far below the limit: an asset
// index ten times the size of a current one, and a version manifest with
// ten times the versions there are.
TEST(JsonParse, TheLargestRealShapedTextsAreRead) {
    std::string index = "{\"objects\":{";
    for (int i = 0; i < 50'000; ++i) {
        index += fmt::format("{}\"minecraft/sounds/block/{}.ogg\":{{\"hash\":\"{:040x}\",\"size\":{}}}", i ? "," : "",
                             i, i * 7919, 4000 + i);
    }
    index += "}}";
    std::string manifest = R"({"latest":{"release":"1.21.1","snapshot":"24w33a"},"versions":[)";
    for (int i = 0; i < 10'000; ++i) {
        manifest += fmt::format(
            R"({}{{"id":"1.{}","type":"release","url":"https://example.invalid/v1/packages/{:040x}/1.{}.json",)"
            R"("time":"2024-08-08T12:24:45+00:00","releaseTime":"2024-08-08T12:24:45+00:00","sha1":"{:040x}",)"
            R"("complianceLevel":1}})",
            i ? "," : "", i, i, i, i);
    }
    manifest += "]}";
    for (const std::string* text : {&index, &manifest}) {
        EXPECT_FALSE(holds_too_many_json_values(*text));
        EXPECT_TRUE(try_parse_json(*text).ok());
    }
}

}  // namespace
}  // namespace orvalis
