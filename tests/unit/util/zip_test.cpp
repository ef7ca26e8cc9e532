#include "util/zip.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "zip_fixture.hpp"

namespace orvalis::zip {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_zip;
using Kind = testing::ZipFixtureEntry::Kind;

// Every regular file below `root`, as relative paths.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), root).string());
    }
    return out;
}

TEST(ZipReader, ListsEntriesInOrderAndStreamsTheirContent) {
    TempDir tmp;
    const auto jar = tmp / "four.jar";
    write_zip(jar, {
                       {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                       {"org/", "", Kind::Directory, 0755},
                       {"org/lwjgl/liblwjgl.so", std::string(70000, 'x') + "end", Kind::File, 0755},
                       {"readme.txt", "hello"},
                   });

    auto reader = ZipReader::open(jar);
    ASSERT_TRUE(reader.ok()) << reader.error();
    std::vector<std::string> names;
    std::vector<Entry::Type> types;
    std::string big;
    for (;;) {
        auto next = reader->next();
        ASSERT_TRUE(next.ok()) << next.error();
        if (!*next) break;
        names.push_back((*next)->name);
        types.push_back((*next)->type);
        if ((*next)->name == "org/lwjgl/liblwjgl.so") {
            EXPECT_EQ((*next)->permissions, 0755u);
            EXPECT_EQ((*next)->size, std::optional<std::uint64_t>(70003));
            auto data = reader->read_data(1 << 20);
            ASSERT_TRUE(data.ok()) << data.error();
            big = *data;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"META-INF/MANIFEST.MF", "org/", "org/lwjgl/liblwjgl.so", "readme.txt"}));
    EXPECT_EQ(types, (std::vector<Entry::Type>{Entry::Type::File, Entry::Type::Directory, Entry::Type::File,
                                               Entry::Type::File}));
    EXPECT_EQ(big, std::string(70000, 'x') + "end");
}

TEST(ZipReader, ReadEntryFindsOneEntryAndKeepsToItsLimit) {
    TempDir tmp;
    const auto jar = tmp / "mod.jar";
    write_zip(jar, {{"fabric.mod.json", R"({"id":"x"})"}, {"big.bin", std::string(2000, 'b')}});

    auto found = read_entry(jar, "fabric.mod.json", 1000);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, std::optional<std::string>(R"({"id":"x"})"));

    auto absent = read_entry(jar, "quilt.mod.json", 1000);
    ASSERT_TRUE(absent.ok()) << absent.error();
    EXPECT_FALSE(absent->has_value());

    auto too_big = read_entry(jar, "big.bin", 1000);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error(), "Entry is larger than 1000 bytes");
}

TEST(ZipReader, TellsAMissingFileFromABrokenArchive) {
    TempDir tmp;
    auto missing = check_readable(tmp / "absent.jar");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");

    write_file(tmp / "text.jar", "this is not a zip archive at all");
    EXPECT_TRUE(check_readable(tmp / "text.jar").ok());
    auto reader = ZipReader::open(tmp / "text.jar");
    ASSERT_FALSE(reader.ok()) << "a text file read as a ZIP archive";
    EXPECT_FALSE(reader.error().empty());
}

TEST(ZipEntryNames, OnlyRelativeNamesWithoutParentStepsAreSafe) {
    struct Case {
        std::string name;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"liblwjgl.so", true},
        {"macos/x64/org/lwjgl/liblwjgl.dylib", true},
        {"a/./b.so", true},
        {"dots..so", true},
        {"..so", true},
        {"", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"..", false},
        {"/etc/passwd", false},
        {"\\windows\\x.dll", false},
        {"a\\..\\x.dll", false},
        {"C:x.dll", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_safe_entry_name(c.name), c.safe);
        auto target = entry_destination("/dest", c.name);
        EXPECT_EQ(target.ok(), c.safe);
        if (target.ok()) {
            EXPECT_EQ(target->string().rfind("/dest/", 0), 0u) << target->string();
        }
    }
}

TEST(ZipExtract, KeepsTheTreeAndMasksPermissions) {
    TempDir tmp;
    const auto zip = tmp / "tree.zip";
    write_zip(zip, {
                       {"bin/", "", Kind::Directory, 0755},
                       {"bin/java", "#!/bin/sh\n", Kind::File, 04755},
                       {"lib/modules", "modules"},
                       {"release", "JAVA_VERSION=\"21\""},
                   });
    auto summary = extract_zip(zip, tmp / "out");
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->files, 3u);
    EXPECT_EQ(summary->directories, 1u);
    EXPECT_EQ(summary->refused, 0u);
    EXPECT_EQ(files_below(tmp / "out"), (std::set<std::string>{"bin/java", "lib/modules", "release"}));
    EXPECT_EQ(read_file(tmp / "out" / "release"), "JAVA_VERSION=\"21\"");
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "out" / "bin" / "java").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "the set-user-id bit must not survive";
}

TEST(ZipExtract, RefusesHostileEntriesWithoutWritingOutside) {
    TempDir tmp;
    const auto outside = tmp / "outside";
    fs::create_directories(outside);
    const auto zip = tmp / "hostile.zip";
    write_zip(zip, {
                       {"../escape.txt", "up one"},
                       {"a/../../escape2.txt", "up through a"},
                       {(outside / "absolute.txt").string(), "absolute"},
                       {"link", "", Kind::Symlink, 0777, outside.string()},
                       {"link/through.txt", "through the link"},
                       {"good.txt", "fine"},
                   });
    const auto dest = tmp / "dest";
    auto summary = extract_zip(zip, dest);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->refused, 4u);
    EXPECT_EQ(summary->files, 2u);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(tmp / "escape.txt"));
    EXPECT_FALSE(fs::exists(tmp / "escape2.txt"));
    // The link was never made, so the entry below it is a plain file inside.
    EXPECT_FALSE(fs::is_symlink(dest / "link"));
    EXPECT_EQ(files_below(dest), (std::set<std::string>{"good.txt", "link/through.txt"}));
    EXPECT_EQ(read_file(dest / "link" / "through.txt"), "through the link");
}

TEST(ZipExtract, TakesOnlyTheWantedEntries) {
    TempDir tmp;
    const auto zip = tmp / "installer.jar";
    write_zip(zip, {{"data/client.lzma", "lzma"}, {"install_profile.json", "{}"}, {"data/server.lzma", "srv"}});
    auto summary = extract_zip(zip, tmp / "out", [](const Entry& e) { return e.name.rfind("data/client", 0) == 0; });
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->files, 1u);
    EXPECT_EQ(files_below(tmp / "out"), (std::set<std::string>{"data/client.lzma"}));
}

}  // namespace
}  // namespace orvalis::zip
