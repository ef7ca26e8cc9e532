#include "util/json_reader.hpp"

#include <gtest/gtest.h>

namespace orvalis::jr {
namespace {

struct Latest {
    std::string release;
    std::string snapshot;
    static constexpr std::string_view json_name = "LatestVersions";
    static constexpr auto json_fields() {
        return std::make_tuple(field("release", &Latest::release), field("snapshot", &Latest::snapshot));
    }
};

struct Entry {
    std::string id;
    std::uint32_t size = 0;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    static constexpr std::string_view json_name = "Entry";
    static std::vector<std::string> no_tags() { return {"none"}; }
    static constexpr auto json_fields() {
        return std::make_tuple(field("id", &Entry::id), field("size", &Entry::size), field("note", &Entry::note),
                               field_or("tags", &Entry::tags, &Entry::no_tags));
    }
};

struct Doc {
    Latest latest;
    std::vector<Entry> entries;
    static constexpr std::string_view json_name = "Doc";
    static constexpr auto json_fields() {
        return std::make_tuple(field("latest", &Doc::latest), field("entries", &Doc::entries));
    }
};

struct One {
    std::string value;
    static constexpr std::string_view json_name = "One";
    static constexpr auto json_fields() { return std::make_tuple(field("value", &One::value)); }
};

TEST(JsonReader, ReadsObjectAndArrayFormsAndSkipsUnknownKeys) {
    auto doc = from_text<Doc>(R"({"latest":["1.21","24w01a"],"extra":1,"extra":2,
        "entries":[{"id":"a","size":3,"other":{}},["b",4,null],["c",5,"n",["x"]]]})");
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->latest.release, "1.21");
    EXPECT_EQ(doc->latest.snapshot, "24w01a");
    ASSERT_EQ(doc->entries.size(), 3u);
    EXPECT_EQ(doc->entries[0].id, "a");
    EXPECT_FALSE(doc->entries[0].note.has_value());
    EXPECT_EQ(doc->entries[0].tags, std::vector<std::string>{"none"});
    EXPECT_EQ(doc->entries[1].size, 4u);
    EXPECT_EQ(doc->entries[1].tags, std::vector<std::string>{"none"});
    EXPECT_EQ(doc->entries[2].note, "n");
    EXPECT_EQ(doc->entries[2].tags, std::vector<std::string>{"x"});
}

struct ErrorCase {
    const char* text;
    const char* message;
};

TEST(JsonReader, FailuresCarryTheReaderTextAndPosition) {
    const ErrorCase cases[] = {
        {R"({"latest":{"release":"a"},"entries":[]})", "missing field `snapshot` at line 1 column 25"},
        {R"({"latest":["a","b"],"entries":[{"id":"a","id":"b","size":1}]})",
         "duplicate field `id` at line 1 column 45"},
        {R"({"latest":["a"],"entries":[]})",
         "invalid length 1, expected struct LatestVersions with 2 elements at line 1 column 14"},
        {R"({"latest":["a","b","c"],"entries":[]})", "trailing characters at line 1 column 20"},
        {R"({"latest":"a","entries":[]})", "invalid type: string \"a\", expected struct LatestVersions at line 1 column 13"},
        {R"({"latest":["a","b"],"entries":null})", "invalid type: null, expected a sequence at line 1 column 34"},
        {R"({"latest":["a","b"],"entries":[{"id":"a","size":-1}]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 50"},
        {R"({"latest":["a","b"],"entries":[{"id":"a","size":4294967296}]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 58"},
        {R"({"latest":["a","b"],"entries":[{"id":"a","size":1.5}]})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 51"},
        {R"({"latest":["a","b"],"entries":[{"id":"a","size":"1"}]})",
         "invalid type: string \"1\", expected u32 at line 1 column 51"},
        {R"({"latest":["a","b"],"entries":[{"id":{},"size":1}]})",
         "invalid type: map, expected a string at line 1 column 37"},
        {"{\"latest\":[\"a\",\"b\"],\n\"entries\":[]} x", "trailing characters at line 2 column 15"},
        {R"({"latest":["a","b"]})", "missing field `entries` at line 1 column 20"},
        {R"({"latest":["a","b"],)", "EOF while parsing an object at line 1 column 20"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"latest":[1,]})", "trailing comma at line 1 column 14"},
        {R"({"latest":tru})", "expected ident at line 1 column 14"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    };
    for (const auto& c : cases) {
        auto r = from_text<Doc>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.message) << c.text;
    }
}

TEST(JsonReader, WhitespaceAfterTheValueIsAccepted) {
    EXPECT_TRUE(from_text<Latest>(" [\"a\",\"b\"] \n\t\r "));
}

TEST(JsonReader, SingleFieldArrayFormNamesOneElement) {
    auto r = from_text<One>("[]");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid length 0, expected struct One with 1 element at line 1 column 1");
}

TEST(JsonReader, InMemoryValuesHaveNoPositionAndExtraElementsAreALengthError) {
    auto r = from_json<Latest>(Json::array({"a", "b", "c"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid length 3, expected fewer elements in array");
    auto m = from_json<Latest>(Json{{"release", "a"}});
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "missing field `snapshot`");
}

TEST(JsonReader, RecursionLimit) {
    std::string deep127(127, '['), close127(127, ']');
    auto ok = parse(deep127 + close127);
    EXPECT_TRUE(ok) << ok.error();
    std::string deep128(128, '['), close128(128, ']');
    auto bad = parse(deep128 + close128);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, StringsDecodeEscapesAndRefuseBadUnicode) {
    auto s = from_text<std::string>(R"("a\u00e9\ud83d\ude00\n")");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(*s, "a\xC3\xA9\xF0\x9F\x98\x80\n");
    EXPECT_FALSE(from_text<std::string>("\"\xFF\""));
    EXPECT_FALSE(from_text<std::string>(R"("\ude00")"));
    EXPECT_FALSE(from_text<std::string>(R"("\q")"));
}

TEST(JsonReader, NumbersBeyondSixtyFourBitsReadAsFloats) {
    auto r = from_text<std::uint64_t>("18446744073709551616");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20");
    EXPECT_EQ(from_text<std::uint64_t>("18446744073709551615").value(), 18446744073709551615ull);
    const std::pair<double, const char*> floats[] = {
        {1.5, "1.5"}, {100.0, "100.0"}, {1e-7, "0.0000001"}, {-2.25, "-2.25"}, {0.1, "0.1"}, {4096.5, "4096.5"}};
    for (auto [value, text] : floats) EXPECT_EQ(json_errors::float_text(value), text);
}

TEST(JsonReader, WritesFieldsInDeclarationOrderWithNullForAbsent) {
    Entry e{"x", 7, std::nullopt, {"t"}};
    EXPECT_EQ(to_compact(to_ojson(e)), R"({"id":"x","size":7,"note":null,"tags":["t"]})");
    Json raw = Json::parse(R"({"b":1,"a":{"d":2,"c":3}})");
    EXPECT_EQ(to_compact(to_ojson(raw)), R"({"a":{"c":3,"d":2},"b":1})");
}

TEST(JsonReader, RawValuesKeepTheLastOfRepeatedKeys) {
    auto r = from_text<Json>(R"({"a":1,"a":2})");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["a"], 2);
}

}  // namespace
}  // namespace orvalis::jr
