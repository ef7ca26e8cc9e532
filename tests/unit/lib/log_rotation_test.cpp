#include "lib/log_rotation.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fixed_clock.hpp"
#include "temp_dir.hpp"

namespace orvalis::logging {
namespace {

using namespace std::chrono;
using orvalis::testing::FixedClock;
using orvalis::testing::read_file;
using orvalis::testing::TempDir;
using orvalis::testing::write_file;

// 2025-03-01 13:02:07.450 UTC.
const system_clock::time_point kRotationTime{sys_days{2025y / March / 1}.time_since_epoch() + 13h + 2min + 7s +
                                             450ms};
const std::string kRotatedName = "orvalis_2025-03-01_13-02-07.log";

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

std::string bytes(std::size_t size, char fill = 'x') { return std::string(size, fill); }

TEST(LogRotation, StampIsUtcWithZeroPaddedFields) {
    struct Case {
        system_clock::time_point when;
        std::string stamp;
    };
    const Case cases[] = {
        {kRotationTime, "2025-03-01_13-02-07"},
        {system_clock::time_point{sys_days{2024y / December / 31}.time_since_epoch() + 23h + 59min + 59s +
                                  999ms},
         "2024-12-31_23-59-59"},
        {system_clock::time_point{sys_days{2009y / January / 2}.time_since_epoch() + 3min + 4s},
         "2009-01-02_00-03-04"},
        {system_clock::time_point{}, "1970-01-01_00-00-00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rotation_stamp(c.when), c.stamp);
        EXPECT_EQ(rotated_file_name(c.when), "orvalis_" + c.stamp + ".log");
    }
}

TEST(LogRotation, RotatesOnlyAFileLargerThanTheLimit) {
    struct Case {
        std::size_t size;
        bool rotates;
    };
    const Case cases[] = {{3'000'001, true}, {3'000'000, false}, {0, false}, {12, false}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string content = bytes(c.size);
        write_file(dir / "orvalis.log", content);
        FixedClock clock(kRotationTime);

        auto rotated = rotate_at_start(dir.path(), clock);
        ASSERT_TRUE(rotated.ok()) << rotated.error();

        if (c.rotates) {
            ASSERT_TRUE(rotated->has_value()) << c.size;
            EXPECT_EQ(**rotated, dir / kRotatedName);
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{kRotatedName});
            EXPECT_EQ(read_file(dir / kRotatedName), content);
        } else {
            EXPECT_FALSE(rotated->has_value()) << c.size;
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"orvalis.log"});
            EXPECT_EQ(read_file(dir / "orvalis.log").size(), c.size);
        }
    }
}

TEST(LogRotation, NoCurrentFileMeansNothingToDo) {
    TempDir dir;
    write_file(dir / "orvalis_2020-01-01_00-00-00.log", "old");
    FixedClock clock(kRotationTime);
    auto rotated = rotate_at_start(dir.path(), clock);
    ASSERT_TRUE(rotated.ok()) << rotated.error();
    EXPECT_FALSE(rotated->has_value());
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"orvalis_2020-01-01_00-00-00.log"});
}

TEST(LogRotation, KeepsTheThreeNewestRotatedFilesAndAddsTheFourth) {
    TempDir dir;
    // Written out of order: the listing order must not matter.
    for (std::string stamp : {"2025-01-05_10-00-00", "2024-11-30_08-00-00", "2025-02-01_00-00-00",
                              "2024-12-24_18-30-00", "2025-02-28_23-59-59", "2023-06-01_12-00-00"}) {
        write_file(dir / ("orvalis_" + stamp + ".log"), stamp);
    }
    // Never counted, never removed.
    write_file(dir / "orvalis.log.bak", "bak");
    write_file(dir / "orvalis_2019-01-01_00-00-00.log.bak", "old bak");
    write_file(dir / "notes.txt", "notes");
    write_file(dir / "orvalis-2019-01-01.log", "dash, not underscore");
    write_file(dir / "orvalis.log", bytes(3'000'001));
    FixedClock clock(kRotationTime);

    auto rotated = rotate_at_start(dir.path(), clock);
    ASSERT_TRUE(rotated.ok()) << rotated.error();

    const std::set<std::string> expected = {
        "orvalis_2025-01-05_10-00-00.log", "orvalis_2025-02-01_00-00-00.log",
        "orvalis_2025-02-28_23-59-59.log", kRotatedName,
        "orvalis.log.bak",                 "orvalis_2019-01-01_00-00-00.log.bak",
        "notes.txt",                       "orvalis-2019-01-01.log",
    };
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(read_file(dir / "orvalis_2025-01-05_10-00-00.log"), "2025-01-05_10-00-00");
}

TEST(LogRotation, AnyStampTextCountsButSetAsideFilesDoNot) {
    struct Case {
        std::string name;
        std::set<std::string> files;
        std::set<std::string> deleted;
    };
    const Case cases[] = {
        // "notes" sorts after every digit stamp, so the oldest dated file goes.
        {"a non-date stamp counts and sorts by its text",
         {"orvalis_notes.log", "orvalis_2024-01-01_00-00-00.log", "orvalis_2024-02-01_00-00-00.log",
          "orvalis_2024-03-01_00-00-00.log"},
         {"orvalis_2024-01-01_00-00-00.log"}},
        {"set-aside files do not count",
         {"orvalis.log.bak", "orvalis_2024-01-01_00-00-00.log.bak", "orvalis_2024-01-01_00-00-00.log",
          "orvalis_2024-02-01_00-00-00.log", "orvalis_2024-03-01_00-00-00.log"},
         {}},
        {"an empty stamp counts and sorts first",
         {"orvalis_.log", "orvalis_2024-01-01_00-00-00.log", "orvalis_2024-02-01_00-00-00.log",
          "orvalis_2024-03-01_00-00-00.log"},
         {"orvalis_.log"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& name : c.files) write_file(dir / name, name);
        write_file(dir / "orvalis.log", bytes(3'000'001));
        FixedClock clock(kRotationTime);

        auto rotated = rotate_at_start(dir.path(), clock);
        ASSERT_TRUE(rotated.ok()) << c.name << ": " << rotated.error();

        std::set<std::string> expected = {kRotatedName};
        for (const auto& name : c.files) {
            if (!c.deleted.count(name)) expected.insert(name);
        }
        EXPECT_EQ(names_in(dir.path()), expected) << c.name;
    }
}

TEST(LogRotation, SecondRotationInTheSameSecondSetsTheFirstAside) {
    TempDir dir;
    FixedClock clock(kRotationTime);
    const std::string runs[] = {bytes(3'000'001, 'a'), bytes(3'000'002, 'b'), bytes(3'000'003, 'c')};

    for (const auto& run : runs) {
        write_file(dir / "orvalis.log", run);
        auto rotated = rotate_at_start(dir.path(), clock);
        ASSERT_TRUE(rotated.ok()) << rotated.error();
        ASSERT_TRUE(rotated->has_value());
    }

    // The newest run holds the rotated name; the one before it replaced the
    // earlier set-aside copy.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{kRotatedName, kRotatedName + ".bak"}));
    EXPECT_EQ(read_file(dir / kRotatedName), runs[2]);
    EXPECT_EQ(read_file(dir / (kRotatedName + ".bak")), runs[1]);
}

TEST(LogRotation, AFailedDeletionFailsTheRotationAndKeepsTheCurrentFile) {
    TempDir dir;
    // A directory under a rotated name cannot be deleted as a file.
    std::filesystem::create_directories(dir / "orvalis_2000-01-01_00-00-00.log");
    for (std::string stamp : {"2024-01-01_00-00-00", "2024-02-01_00-00-00", "2024-03-01_00-00-00"}) {
        write_file(dir / ("orvalis_" + stamp + ".log"), stamp);
    }
    write_file(dir / "orvalis.log", bytes(3'000'001));
    FixedClock clock(kRotationTime);

    auto rotated = rotate_at_start(dir.path(), clock);
    ASSERT_FALSE(rotated.ok());
    EXPECT_EQ(rotated.error(), "Failed to delete the old launcher log \"" +
                                   (dir / "orvalis_2000-01-01_00-00-00.log").string() + "\": Is a directory");
    EXPECT_EQ(read_file(dir / "orvalis.log").size(), 3'000'001u);
}

}  // namespace
}  // namespace orvalis::logging
