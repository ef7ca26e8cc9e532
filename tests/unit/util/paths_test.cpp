#include "util/paths.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvalis::paths {
namespace {

using namespace std::string_literals;

TEST(PlainComponent, AcceptsOrdinaryNamesUnchanged) {
    for (std::string name : {"1.20.4", "My Profile", "fabric-loader-0.15.7.jar", "..hidden", "a..b", "...",
                             ".minecraft", "naïve", "C:"}) {
        auto result = plain_component(name);
        ASSERT_TRUE(result.ok()) << name << ": " << result.error();
        EXPECT_EQ(*result, name);
    }
}

TEST(PlainComponent, RejectsHostileNames) {
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"", R"(Unsafe file name "": it is empty)"},
        {".", R"(Unsafe file name ".": it names a directory link)"},
        {"..", R"(Unsafe file name "..": it names a directory link)"},
        {"../x", R"(Unsafe file name "../x": it holds a path separator)"},
        {"a/b", R"(Unsafe file name "a/b": it holds a path separator)"},
        {"/etc/passwd", R"(Unsafe file name "/etc/passwd": it holds a path separator)"},
        {"a\\..\\b", R"(Unsafe file name "a\\..\\b": it holds a path separator)"},
        {"x/", R"(Unsafe file name "x/": it holds a path separator)"},
        {"ok\0.jar"s, R"(Unsafe file name "ok\0.jar": it holds a NUL byte)"},
        {"\0"s, R"(Unsafe file name "\0": it holds a NUL byte)"},
    };
    for (const auto& c : cases) {
        auto result = plain_component(c.name);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.message);
    }
}

TEST(ContainedJoin, NormalisesPathsThatStayInside) {
    const std::filesystem::path root = "/data/libraries";
    struct Case {
        std::string relative;
        std::string expected;
    };
    const Case cases[] = {
        {"com/example/lib/1.0/lib-1.0.jar", "/data/libraries/com/example/lib/1.0/lib-1.0.jar"},
        {"a", "/data/libraries/a"},
        {"a//b", "/data/libraries/a/b"},
        {"./a/./b", "/data/libraries/a/b"},
        {"a/b/", "/data/libraries/a/b"},
        {"a/../b", "/data/libraries/b"},
        {"a/b/../../c", "/data/libraries/c"},
        {"..x/y..", "/data/libraries/..x/y.."},
        {"...", "/data/libraries/..."},
    };
    for (const auto& c : cases) {
        auto result = contained_join(root, c.relative);
        ASSERT_TRUE(result.ok()) << c.relative << ": " << result.error();
        EXPECT_EQ(result->string(), c.expected) << c.relative;
    }
}

TEST(ContainedJoin, RejectsPathsThatLeaveOrMisnameTheRoot) {
    struct Case {
        std::string relative;
        std::string message;
    };
    const Case cases[] = {
        {"", R"(Unsafe relative path "": it is empty)"},
        {"..", R"(Unsafe relative path "..": it leaves its root)"},
        {"../x", R"(Unsafe relative path "../x": it leaves its root)"},
        {"a/../../b", R"(Unsafe relative path "a/../../b": it leaves its root)"},
        {"a/b/../../../c", R"(Unsafe relative path "a/b/../../../c": it leaves its root)"},
        {"./..", R"(Unsafe relative path "./..": it leaves its root)"},
        {"/etc/passwd", R"(Unsafe relative path "/etc/passwd": it is absolute)"},
        {"//server/share", R"(Unsafe relative path "//server/share": it is absolute)"},
        {"a\\..\\b", R"(Unsafe relative path "a\\..\\b": it holds a backslash)"},
        {"..\\..\\evil.dll", R"(Unsafe relative path "..\\..\\evil.dll": it holds a backslash)"},
        {"a/b\0/../../x"s, R"(Unsafe relative path "a/b\0/../../x": it holds a NUL byte)"},
        {".", R"(Unsafe relative path ".": it names no file below its root)"},
        {"a/..", R"(Unsafe relative path "a/..": it names no file below its root)"},
        {"//", R"(Unsafe relative path "//": it is absolute)"},
        {"./", R"(Unsafe relative path "./": it names no file below its root)"},
    };
    for (const auto& c : cases) {
        auto result = contained_join("/data/libraries", c.relative);
        ASSERT_FALSE(result.ok()) << c.relative << " gave " << result->string();
        EXPECT_EQ(result.error(), c.message);
    }
}

TEST(ContainedJoin, AnswerNeverHoldsDotDotAndStaysUnderRoot) {
    const std::filesystem::path root = "/r";
    for (std::string relative : {"a/../b", "x/y/../z/./w", "p/q/r/../../s"}) {
        auto result = contained_join(root, relative);
        ASSERT_TRUE(result.ok()) << relative;
        auto rel = result->lexically_relative(root);
        EXPECT_FALSE(rel.empty()) << relative;
        for (const auto& part : *result) EXPECT_NE(part, "..") << relative;
        EXPECT_NE(*rel.begin(), "..") << relative;
    }
}

TEST(QuotedPath, EscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string path;
        std::string quoted;
    };
    const Case cases[] = {
        {"/home/ana/.local/share/Orvalis/logs", R"("/home/ana/.local/share/Orvalis/logs")"},
        {"./Orvalis/logs", R"("./Orvalis/logs")"},
        {"", R"("")"},
        {"a \"b\"", R"("a \"b\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"tab\there\nline", R"("tab\there\nline")"},
        {"bell\x07", R"("bell\u{7}")"},
        {"Ünïcode", R"("Ünïcode")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_path(c.path), c.quoted) << c.path;
}

}  // namespace
}  // namespace orvalis::paths
