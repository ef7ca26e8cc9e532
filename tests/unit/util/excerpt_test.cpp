#include "util/excerpt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "launcher_home.hpp"
#include "lib/registry.hpp"
#include "util/json_errors.hpp"
#include "util/utf8.hpp"

namespace orvalis::text {
namespace {

TEST(Excerpt, ShortInputsStayWholeLongOnesAreCutWithTheirLength) {
    const std::string at_limit(kExcerptBytes, 'a');
    const std::string over(kExcerptBytes + 1, 'b');
    // "é" is two bytes: after the odd first byte the limit falls inside one.
    const std::string wide = "x" + [] {
        std::string s;
        for (int i = 0; i < 1000; ++i) s += "\xC3\xA9";
        return s;
    }();
    struct Case {
        std::string input;
        std::string head;
        std::string tail;
    };
    const Case cases[] = {
        {"", "", ""},
        {"profile-1", "profile-1", ""},
        {at_limit, at_limit, ""},
        {over, over.substr(0, kExcerptBytes), "... (257 bytes)"},
        {wide, wide.substr(0, kExcerptBytes - 1), "... (2001 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.size());
        EXPECT_EQ(excerpt_head(c.input), c.head);
        EXPECT_EQ(excerpt_tail(c.input), c.tail);
        EXPECT_EQ(excerpt(c.input), c.head + c.tail);
    }
    EXPECT_TRUE(utf8::valid(excerpt_head(wide)));
}

TEST(Excerpt, QuotedTextsOfLongStringsAreCutToo) {
    EXPECT_EQ(json_errors::debug_quoted("a\"b"), "\"a\\\"b\"");
    const std::string big(5000, 'q');
    EXPECT_EQ(json_errors::debug_quoted(big), "\"" + std::string(kExcerptBytes, 'q') + "\"... (5000 bytes)");
    EXPECT_EQ(lib::not_found_message(big), "Command " + std::string(kExcerptBytes, 'q') + "... (5000 bytes) not found");
}

class HugeInputs : public testing::LauncherHome {};

// A megabyte-long input comes back as a few hundred bytes with its length,
// in the answer and in every line the command logs; short inputs keep the
// answer's exact text.
TEST_F(HugeInputs, AreQuotedShortInErrorsAndLogLines) {
    const std::string huge(1 << 20, 'z');
    const std::string shown = std::string(kExcerptBytes, 'z') + "... (1048576 bytes)";
    struct Case {
        const char* command;
        const char* key;
        std::string short_error;  // the answer for the input "p1"
        std::string huge_error;
    };
    const Case cases[] = {
        {"delete_profile", "id", "Profile p1 not found", "Profile " + shown + " not found"},
        {"remove_account", "accountId", "Account p1 not found", "Account " + shown + " not found"},
        {"get_log_tail", "lines", R"(Invalid args `lines` for command `get_log_tail`: invalid type: string "p1", expected u64)",
         "Invalid args `lines` for command `get_log_tail`: invalid type: string \"" + std::string(kExcerptBytes, 'z') +
             "\"... (1048576 bytes), expected u64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto small = call(c.command, Json{{c.key, "p1"}});
        EXPECT_FALSE(small.ok);
        EXPECT_EQ(small.value, OJson(c.short_error));
        const auto big = call(c.command, Json{{c.key, huge}});
        EXPECT_FALSE(big.ok);
        EXPECT_EQ(big.value, OJson(c.huge_error));
    }
    for (const auto& line : lines()) EXPECT_LT(line.size(), 1000u) << line.substr(0, 200);
}

}  // namespace
}  // namespace orvalis::text
