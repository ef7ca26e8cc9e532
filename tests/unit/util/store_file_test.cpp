#include "util/store_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "temp_dir.hpp"

namespace orvalis::store_file {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using orvalis::testing::read_file;
using orvalis::testing::TempDir;
using orvalis::testing::write_file;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

const system_clock::time_point kNow{sys_days{2025y / March / 1}.time_since_epoch() + 13h + 2min + 7s + 120ms};

TEST(StoreFile, ReplaceWritesExactlyTheBytesAndLeavesNoTemporaryFile) {
    TempDir tmp;
    const fs::path file = tmp / "store.json";
    for (const std::string& bytes : {std::string("{\n  \"a\": 1\n}"), std::string(""), std::string("x\0y", 3)}) {
        ASSERT_TRUE(replace(file, bytes, 0600));
        EXPECT_EQ(read_file(file), bytes);
        EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"store.json"});
    }
}

TEST(StoreFile, NewFilesGetTheirModeAndExistingFilesKeepTheirs) {
    TempDir tmp;
    const fs::path file = tmp / "store.json";
    ASSERT_TRUE(replace(file, "1", 0600));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(replace(file, "2", 0600));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(StoreFile, ALinkAtTheStoreIsReplacedNotWrittenThrough) {
    TempDir tmp;
    write_file(tmp / "elsewhere.txt", "not yours");
    fs::create_symlink(tmp / "elsewhere.txt", tmp / "store.json");
    ASSERT_TRUE(replace(tmp / "store.json", "{}", 0600));
    EXPECT_FALSE(fs::is_symlink(tmp / "store.json"));
    EXPECT_EQ(read_file(tmp / "store.json"), "{}");
    EXPECT_EQ(read_file(tmp / "elsewhere.txt"), "not yours");
}

TEST(StoreFile, FailedReplaceLeavesTheDirectoryAsItWas) {
    TempDir tmp;
    fs::create_directories(tmp / "store.json" / "child");
    auto status = replace(tmp / "store.json", "{}", 0600);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Is a directory");
    EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"store.json"});
    EXPECT_FALSE(replace(tmp / "missing-dir" / "store.json", "{}", 0600));
}

TEST(StoreFile, KeepAsideNamesCopiesByUtcStampAndNeverOverwrites) {
    TempDir tmp;
    const fs::path file = tmp / "accounts.json";
    EXPECT_EQ(aside_stamp(kNow), "20250301T130207Z");
    write_file(file, "first");
    auto one = keep_aside(file, kNow);
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(*one, tmp / "accounts.json.corrupt-20250301T130207Z");
    write_file(file, "second");
    auto two = keep_aside(file, kNow);
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ(*two, tmp / "accounts.json.corrupt-20250301T130207Z-2");
    EXPECT_EQ(read_file(*one), "first");
    EXPECT_EQ(read_file(*two), "second");
    EXPECT_FALSE(keep_aside(tmp / "missing.json", kNow));
}

}  // namespace
}  // namespace orvalis::store_file
