// Reading files others leave: whole and bounded, or the tail only, never
// waiting, never through a refused link, regular files only.
#include "util/file_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostile_files.hpp"
#include "temp_dir.hpp"

namespace orvalis::file_read {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(FileRead, EveryHostileFileIsRefusedAtOnce) {
    struct Expected {
        Links links;
        std::string refused;  // what read_all answers, "" when the outside bytes would be read
    };
    for (const auto& hostile : testing::hostile_files()) {
        for (const auto links : {Links::Refuse, Links::Follow}) {
            SCOPED_TRACE(hostile.name + (links == Links::Refuse ? ", links refused" : ", links followed"));
            TempDir dir;
            write_file(dir / "outside.json", "{\"outside\":true}");
            const auto at = dir / "cache.json";
            if (!hostile.make(at, dir / "outside.json")) continue;
            Result<std::string> read = fail("not run");
            ASSERT_TRUE(testing::reads_without_waiting(at, [&] { read = read_all(at, kMaxJsonFileBytes, links); }));
            const bool link = fs::is_symlink(at);
            if (link && links == Links::Refuse) {
                ASSERT_FALSE(read);
                EXPECT_EQ(read.error(), kLinkRefused);
            } else if (hostile.refused_by_size_only) {
                ASSERT_FALSE(read);
                EXPECT_EQ(read.error(), too_large_text(testing::kHugeFileBytes, kMaxJsonFileBytes));
            } else if (link && fs::is_regular_file(at)) {
                // Followed on purpose: a system file kept elsewhere.
                ASSERT_TRUE(read) << read.error();
                EXPECT_EQ(*read, "{\"outside\":true}");
            } else {
                ASSERT_FALSE(read);
                EXPECT_EQ(read.error(), kNotRegularFile);
            }
        }
    }
}

TEST(FileRead, AFolderOnTheWayMayBeALink) {
    // The player moved the game folder to another disk and left a link.
    TempDir dir;
    write_file(dir / "disk" / "game" / "cache.json", "{}");
    fs::create_directory_symlink(dir / "disk" / "game", dir / "game");
    auto read = read_all(dir / "game" / "cache.json", kMaxJsonFileBytes, Links::Refuse);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "{}");
}

TEST(FileRead, TheTailHoldsTheLastLinesWithinTheByteBound) {
    struct Case {
        std::string name;
        std::string bytes;
        std::uint64_t begin;
        std::size_t max_lines;
        std::size_t max_bytes;
        std::string tail;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"fewer lines than asked", "a\nb\n", 0, 5, 100, "a\nb\n", false},
        {"the last two", "a\nb\nc\n", 0, 2, 100, "b\nc\n", true},
        {"an unfinished last line counts", "a\nb\nc", 0, 2, 100, "b\nc", true},
        {"exactly as many", "a\nb\n", 0, 2, 100, "a\nb\n", false},
        {"from an offset on", "old\nnew 1\nnew 2\n", 4, 5, 100, "new 1\nnew 2\n", false},
        {"an empty first line", "\na\n", 0, 2, 100, "\na\n", false},
        {"the byte bound ends at a line start", "first line\nsecond\nthird\n", 0, 10, 14, "second\nthird\n", true},
        {"one line longer than the bound", "0123456789\n", 0, 10, 4, "789\n", true},
        {"no lines asked", "a\n", 0, 0, 100, "", true},
        {"nothing to read", "a\n", 2, 5, 100, "", false},
        // Pieces of 64 KiB: a line feed right at a piece's edge.
        {"across pieces", std::string(65535, 'x') + "\n" + std::string(10, 'y') + "\n", 0, 1, 1 << 20,
         std::string(10, 'y') + "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "log", c.bytes);
        auto file = open_regular(dir / "log", Links::Refuse);
        ASSERT_TRUE(file) << file.error();
        auto tail = read_tail(file->fd.get(), c.begin, file->size, c.max_lines, c.max_bytes);
        ASSERT_TRUE(tail) << tail.error();
        EXPECT_EQ(tail->bytes, c.tail);
        EXPECT_EQ(tail->cut, c.cut);
    }
}

TEST(FileRead, TheTailOfAHugeFileReadsOnlyItsBound) {
    TempDir dir;
    const auto at = dir / "latest.log";
    ASSERT_TRUE(testing::hostile_files().back().make(at, {}));
    auto file = open_regular(at, Links::Refuse);
    ASSERT_TRUE(file) << file.error();
    auto tail = read_tail(file->fd.get(), 0, file->size, 500, 1 << 20);
    ASSERT_TRUE(tail) << tail.error();
    EXPECT_EQ(tail->bytes, std::string(1 << 20, '\0'));
    EXPECT_TRUE(tail->cut);
}

}  // namespace
}  // namespace orvalis::file_read
