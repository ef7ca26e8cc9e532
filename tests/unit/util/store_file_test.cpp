#include "util/store_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "finishes_within.hpp"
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

// A replace that skipped the flush is flushed later, by name; a name that
// is not there is a clear error.
TEST(StoreFile, FlushAfterANonDurableReplaceKeepsTheBytesAndFailsForAMissingFile) {
    TempDir tmp;
    const fs::path file = tmp / "store.json";
    ASSERT_TRUE(replace(file, "{\"a\":1}", 0600, /*durable=*/false));
    EXPECT_TRUE(flush(file));
    EXPECT_EQ(read_file(file), "{\"a\":1}");
    EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"store.json"});
    auto missing = flush(tmp / "gone.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

// Content staged elsewhere appears under its name only when committed; one
// dropped uncommitted, or whose commit fails, leaves nothing behind.
TEST(StoreFile, StagedContentAppearsOnlyWhenCommittedAndLeavesNothingOtherwise) {
    TempDir tmp;
    fs::create_directories(tmp / "staging");
    fs::create_directories(tmp / "final");
    const fs::path file = tmp / "final" / "client.jar";
    {
        auto dropped = Staged::write(file, "never placed", 0644, tmp / "staging");
        ASSERT_TRUE(dropped);
        EXPECT_EQ(names_in(tmp / "staging").size(), 1u);
    }
    EXPECT_TRUE(names_in(tmp / "staging").empty());
    EXPECT_FALSE(fs::exists(file));

    auto staged = Staged::write(file, std::string("PK\0\x03", 4), 0644, tmp / "staging");
    ASSERT_TRUE(staged);
    EXPECT_FALSE(fs::exists(file));
    Staged moved = std::move(staged).value();
    ASSERT_TRUE(moved.commit());
    EXPECT_EQ(read_file(file), std::string("PK\0\x03", 4));
    EXPECT_TRUE(names_in(tmp / "staging").empty());

    auto orphan = Staged::write(tmp / "gone" / "client.jar", "x", 0644, tmp / "staging");
    ASSERT_TRUE(orphan);
    auto failed = orphan->commit();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "No such file or directory");
    EXPECT_TRUE(names_in(tmp / "staging").empty());
    EXPECT_FALSE(Staged::write(file, "x", 0644, tmp / "missing-dir"));
}

// A write killed between creating its temporary sibling and renaming it
// leaves the sibling behind; the next start clears those, and only those.
TEST(StoreFile, StaleTemporariesOfTheStoreAreRemovedAndNothingElse) {
    TempDir tmp;
    const fs::path file = tmp / "store.json";
    write_file(file, "{}");
    const auto file_now = fs::file_time_type::clock::now();
    const std::string hex = "0123456789abcdef";
    struct Case {
        std::string name;
        minutes age;
        bool removed;
    };
    const Case cases[] = {
        {".store.json.tmp-" + hex, 6min, true},
        {".store.json.tmp-fedcba9876543210", 60min, true},
        {".store.json.tmp-00000000000000ff", 5min, true},
        // Young enough to be another process's write still going on.
        {".store.json.tmp-1111111111111111", 1min, false},
        // Not this writer's names, or another store's.
        {".store.json.tmp-0123456789ABCDEF", 60min, false},
        {".store.json.tmp-0123456789abcde", 60min, false},
        {".store.json.tmp-0123456789abcdef0", 60min, false},
        {"store.json.tmp-" + hex, 60min, false},
        {".other.json.tmp-" + hex, 60min, false},
        {".store.json.corrupt-20250301T130207Z", 60min, false},
    };
    for (const auto& c : cases) {
        write_file(tmp / c.name, "partial");
        fs::last_write_time(tmp / c.name, file_now - c.age);
    }
    // A directory or a link with such a name is not a temporary file.
    const fs::path dir = tmp / (".store.json.tmp-" + std::string(16, 'd'));
    fs::create_directory(dir);
    const fs::path link = tmp / (".store.json.tmp-" + std::string(16, 'e'));
    fs::create_symlink(tmp / (".other.json.tmp-" + hex), link);
    fs::last_write_time(dir, file_now - 60min);
    // Later than every age above was measured from.
    const auto now = system_clock::now();

    EXPECT_EQ(remove_stale_temporaries(file, now), 3u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(tmp / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(file), "{}");
    EXPECT_EQ(remove_stale_temporaries(tmp / "missing-dir" / "store.json", now), 0u);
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

// What stands in a store's place is not always a file the launcher wrote: a
// FIFO, a link to a device, a file far too large. A read never waits on it
// and never takes in more than its bound; keeping such a store aside moves
// the entry instead of reading it, so nothing is lost and nothing hangs.
TEST(StoreFile, ReadsOnlyRegularFilesWithinTheirBoundAndKeepsOtherEntriesAsideByName) {
    TempDir tmp;
    const fs::path store = tmp / "mods.json";
    struct Case {
        std::string what;
        std::function<void()> make;
        std::uint64_t bound;
        std::string error;   // the read's failure
        bool renamed_aside;  // kept aside by moving the entry (else by a copy)
    };
    const std::vector<Case> cases = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); }, kMaxStoreBytes, "not a regular file", true},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", store); }, kMaxStoreBytes, "not a regular file",
         true},
        {"a folder", [&] { fs::create_directory(store); }, kMaxStoreBytes, "not a regular file", true},
        {"a file over the caller's bound", [&] { write_file(store, std::string(11, 'x')); }, 10, "11 bytes, more than 10",
         false},
        {"a file of 1.5 GB", [&] { write_file(store, ""); fs::resize_file(store, 1536ull << 20); }, kMaxStoreBytes,
         "1610612736 bytes, more than 67108864", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp.path());
        fs::create_directories(tmp.path());
        c.make();
        Result<std::string> read = fail("not run");
        const bool in_time = testing::finishes_within([&] { read = read_all(store, c.bound); }, 10s,
                                                      [&] { testing::open_and_close_for_writing(store); });
        EXPECT_TRUE(in_time) << "the read waited on what stands in the store's place";
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), c.error);

        if (c.what == "a folder") {
            EXPECT_FALSE(keep_aside(store, kNow)) << "a folder may hold anything: it stays where it is";
            EXPECT_TRUE(fs::is_directory(store));
            continue;
        }
        const auto before = fs::symlink_status(store).type();
        Result<fs::path> aside = fail("not run");
        EXPECT_TRUE(testing::finishes_within([&] { aside = keep_aside(store, kNow); }, 10s,
                                             [&] { testing::open_and_close_for_writing(store); }));
        ASSERT_TRUE(aside.ok()) << aside.error();
        EXPECT_EQ(*aside, tmp / "mods.json.corrupt-20250301T130207Z");
        EXPECT_EQ(fs::symlink_status(*aside).type(), before) << "the very entry was kept";
        EXPECT_EQ(fs::exists(fs::symlink_status(store)), !c.renamed_aside);
    }
}

}  // namespace
}  // namespace orvalis::store_file
