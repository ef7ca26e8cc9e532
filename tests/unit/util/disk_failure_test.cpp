#include "util/disk_failure.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "temp_dir.hpp"
#include "util/paths.hpp"

namespace orvalis::disk_failure {
namespace {

std::error_code os(int code) { return {code, std::generic_category()}; }

TEST(DiskFailureTest, OnlyFailuresOfThisComputersDiskRepeat) {
    for (int code : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM, ENOTDIR, EEXIST, ENAMETOOLONG}) {
        EXPECT_TRUE(repeats_on_retry(code)) << code;
    }
    for (int code : {EIO, EINTR, EAGAIN, ECONNRESET, 0}) EXPECT_FALSE(repeats_on_retry(code)) << code;
}

TEST(DiskFailureTest, AFolderThatCannotBeMadeNamesTheFileInTheWayOrTheFolderThatRefused) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "game") << "a file, not a folder";
    std::filesystem::create_directories(dir.path() / "data" / "orvalis");
    struct Case {
        std::string label;
        std::error_code error;
        std::filesystem::path wanted;
        std::string text;
    };
    const Case cases[] = {
        {"a file where the folder goes", os(ENOTDIR), dir.path() / "game" / "assets" / "objects",
         "Not a directory (os error 20): a file stands where a folder must go: " + paths::quoted_path(dir.path() / "game")},
        {"the file is the folder asked for", os(EEXIST), dir.path() / "game",
         "File exists (os error 17): a file stands where a folder must go: " + paths::quoted_path(dir.path() / "game")},
        {"refused in the deepest folder that exists", os(EACCES), dir.path() / "data" / "orvalis" / "versions" / "1.0",
         "Permission denied (os error 13) in folder " + paths::quoted_path(dir.path() / "data" / "orvalis")},
        {"a full disk", os(ENOSPC), dir.path() / "data" / "orvalis",
         "No space left on device (os error 28) in folder " + paths::quoted_path(dir.path() / "data" / "orvalis")},
    };
    for (const auto& c : cases) EXPECT_EQ(directory_failure(c.error, c.wanted), c.text) << c.label;
}

}  // namespace
}  // namespace orvalis::disk_failure
