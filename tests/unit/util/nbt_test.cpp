#include "util/nbt.hpp"

#include <gtest/gtest.h>

#include "acceptance.hpp"
#include "temp_dir.hpp"

namespace orvalis::nbt {
namespace {

TEST(ModifiedUtf8, NulAndSupplementaryCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "abc"},
        {std::string("a\0b", 3), "a\xC0\x80" "b"},
        {"\xC2\xA7" "6\xE2\x98\x85", "\xC2\xA7" "6\xE2\x98\x85"},
        {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},  // U+1F600 as two 3-byte halves
    };
    for (const auto& [utf8, mutf8] : cases) {
        EXPECT_EQ(to_modified_utf8(utf8).value(), mutf8);
        EXPECT_EQ(from_modified_utf8(mutf8).value(), utf8);
    }
    EXPECT_FALSE(from_modified_utf8("\xED\xA0\xBD"));  // lone high surrogate
    EXPECT_FALSE(from_modified_utf8(std::string("a\0", 2)));
    EXPECT_FALSE(to_modified_utf8("\xFF"));
}

TEST(Nbt, WrittenTreesReadBackIdentically) {
    Compound inner;
    inner.emplace_back("b", Tag{Tag::Value(std::int8_t{-3})});
    inner.emplace_back("l", Tag{Tag::Value(std::int64_t{1} << 40)});
    inner.emplace_back("d", Tag{Tag::Value(2.5)});
    inner.emplace_back("ia", Tag{Tag::Value(std::vector<std::int32_t>{1, -2, 3})});
    List list;
    list.element_type = TagType::Compound;
    list.items.push_back(Tag::compound(inner));
    Compound root;
    root.emplace_back("list", Tag::list(list));
    root.emplace_back("s", Tag::string("\xF0\x9F\x98\x80"));
    auto bytes = write(NamedRoot{"Level", Tag::compound(root)});
    ASSERT_TRUE(bytes);
    auto back = read(*bytes);
    ASSERT_TRUE(back) << back.error();
    auto again = write(*back);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *bytes);
    EXPECT_EQ(back->name, "Level");
}

TEST(Nbt, HostileInputIsRefused) {
    const std::pair<std::string, const char*> cases[] = {
        {std::string("\x1F\x8B\x08\x00", 4), "gzip"},
        {std::string("\x0A\x00", 2), "truncated root"},
        {std::string("\x0A\x00\x00\x09\x00\x01x\x01\x80\x00\x00\x00", 12), "negative list length"},
        {std::string("\x0A\x00\x00\x09\x00\x01x\x01\x01\x00\x00\x00", 12), "10M+ list"},
        {std::string("\x0A\x00\x00\x0D\x00\x01x", 7), "unknown tag"},
        {std::string("\x0A\x00\x00\x07\x00\x01x\x00\x00\x00\x05\x01", 12), "array past the end"},
    };
    for (const auto& [bytes, what] : cases) EXPECT_FALSE(read(bytes)) << what;
    // Deep nesting fails cleanly instead of exhausting the stack.
    std::string deep = std::string("\x0A\x00\x00", 3);
    for (int i = 0; i < 100000; ++i) deep += std::string("\x0A\x00\x00", 3);
    EXPECT_FALSE(read(deep));
}

TEST(Nbt, RealFilesFromOtherTools) {
    auto dir = testing::acceptance_dir();
    if (!dir) GTEST_SKIP() << "acceptance data not present";
    auto big = read(testing::read_file(*dir / "nbt/bigtest.nbt"));
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->name, "Level");
    auto rewritten = write(*big);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, testing::read_file(*dir / "nbt/bigtest.nbt"));
    // Three bytes: a compound that never ends (no end tag) is truncated.
    EXPECT_FALSE(read(testing::read_file(*dir / "nbt/emptyComp.nbt")));
    EXPECT_FALSE(read(testing::read_file(*dir / "nbt/bigtest.nbt.gz")));
    for (const char* bad : {"errortest_eof1", "errortest_eof2", "errortest_neg_length", "errortest_noend"}) {
        EXPECT_FALSE(read(testing::read_file(*dir / "nbt/libnbtpp" / bad))) << bad;
    }
}

}  // namespace
}  // namespace orvalis::nbt
