#include "commands/profiles/profile_dirs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/profiles/profiles.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace orvalis::commands::profile_dirs {
namespace {

namespace fs = std::filesystem;
using EnvVar = orvalis::testing::ScopedEnv;
using orvalis::testing::read_file;
using orvalis::testing::TempDir;
using orvalis::testing::write_file;


// Every regular file and link below `root`, relative path -> content (or
// "-> target" for a link), without following links.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(fs::symlink_status(root))) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(root).string();
        if (it->is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            out[rel] = read_file(it->path());
        } else if (it->is_directory() && fs::is_empty(it->path())) {
            out[rel + "/"] = "";
        }
    }
    return out;
}

class ProfileDirsTest : public ::testing::Test {
protected:
    ProfileDirsTest()
        : home_("HOME", (tmp_.path() / "home").string()), data_("XDG_DATA_HOME", (tmp_.path() / "data").string()) {
        profiles::register_profiles_commands();
        register_profile_dirs_commands();
        sink_ = logging::add_sink([this](const std::string& line, logging::Level level) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(logging::level_name(level)) + " " + line.substr(line.find("] ") + 2));
        });
    }
    ~ProfileDirsTest() override { logging::remove_sink(sink_); }

    fs::path game() const { return tmp_.path() / "home" / ".orvalis"; }
    fs::path profiles() const { return game() / "profiles"; }
    fs::path store() const { return tmp_.path() / "data" / "Orvalis" / "profiles.json"; }

    struct Answer {
        bool ok = false;
        OJson value;
    };
    Answer invoke(std::string_view name, const Json& args = Json::object()) {
        Answer answer;
        lib::dispatch(name, args, nullptr, [&](bool ok, const OJson& value) { answer = {ok, value}; });
        return answer;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    TempDir tmp_;
    EnvVar home_;
    EnvVar data_;
    int sink_ = 0;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(ProfileDirsTest, GameDirOfAProfileIsAnsweredWithoutTouchingTheDisk) {
    Answer a = invoke("get_profile_game_dir", {{"profileId", "Survival"}});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value, (profiles() / "Survival").string());
    EXPECT_FALSE(fs::exists(game()));
}

TEST_F(ProfileDirsTest, HostileIdsAreRefusedBeforeAnyFileOperation) {
    write_file(game() / "x" / "keep.txt", "keep");
    write_file(profiles() / "temp-1-abc" / "mods" / "a.jar", "a");
    for (std::string id : {"../x", "a/b", ".", "..", "", " A", "/tmp"}) {
        SCOPED_TRACE(id);
        const std::string message = "Invalid profile id: " + id;
        EXPECT_EQ(invoke("get_profile_game_dir", {{"profileId", id}}).value, message);
        EXPECT_EQ(invoke("copy_minecraft_settings", {{"profileId", id}}).value, message);
        EXPECT_EQ(invoke("move_profile_mods", {{"fromProfileId", "temp-1-abc"}, {"toProfileId", id}}).value, message);
        EXPECT_EQ(invoke("move_profile_mods", {{"fromProfileId", id}, {"toProfileId", "A"}}).value, message);
    }
    EXPECT_EQ(tree(game()), (std::map<std::string, std::string>{{"x/keep.txt", "keep"},
                                                                 {"profiles/temp-1-abc/mods/a.jar", "a"}}));
}

TEST_F(ProfileDirsTest, MoveFromAMissingStagingDirectoryDoesNothing) {
    Answer a = invoke("move_profile_mods", {{"fromProfileId", "temp-1-abc"}, {"toProfileId", "A"}});
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.value.is_null());
    EXPECT_FALSE(fs::exists(game()));
}

TEST_F(ProfileDirsTest, MoveMergesStagedFoldersAndLeavesTopLevelFiles) {
    const fs::path staging = profiles() / "temp-1700000000000-k3j9zq";
    write_file(staging / "mods" / "a.jar", "A");
    write_file(staging / "mods" / "same.jar", "new");
    write_file(staging / "config" / "x" / "y.json", "{}");
    write_file(staging / "mods.json", "[]");
    write_file(profiles() / "Main" / "mods" / "b.jar", "B");
    write_file(profiles() / "Main" / "mods" / "same.jar", "old");

    Answer a = invoke("move_profile_mods", {{"fromProfileId", staging.filename()}, {"toProfileId", "Main"}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(tree(profiles() / "Main"), (std::map<std::string, std::string>{{"mods/a.jar", "A"},
                                                                              {"mods/b.jar", "B"},
                                                                              {"mods/same.jar", "new"},
                                                                              {"config/x/y.json", "{}"}}));
    EXPECT_EQ(tree(staging), (std::map<std::string, std::string>{{"mods.json", "[]"}}));
    auto log = lines();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "DEBUG Moved config dir \"mods\": temp-1700000000000-k3j9zq -> Main"),
              log.end());
    EXPECT_EQ(log.back(), "INFO Moved staging data from temp-1700000000000-k3j9zq to Main");
}

TEST_F(ProfileDirsTest, MoveCarriesLinksAsLinksAndNeverWritesThroughThem) {
    const fs::path shared = game() / "shared-config";
    write_file(shared / "keep.json", "shared");
    const fs::path staging = profiles() / "temp-1-abc";
    fs::create_directories(staging);
    fs::create_directory_symlink(shared, staging / "linked");
    write_file(staging / "mods" / "a.jar", "A");
    fs::create_symlink(shared / "keep.json", staging / "mods" / "keep-link.json");

    ASSERT_TRUE(invoke("move_profile_mods", {{"fromProfileId", "temp-1-abc"}, {"toProfileId", "Main"}}).ok);
    EXPECT_EQ(tree(profiles() / "Main"),
              (std::map<std::string, std::string>{{"linked", "-> " + shared.string()},
                                                  {"mods/a.jar", "A"},
                                                  {"mods/keep-link.json", "-> " + (shared / "keep.json").string()}}));
    EXPECT_EQ(tree(shared), (std::map<std::string, std::string>{{"keep.json", "shared"}}));
}

TEST_F(ProfileDirsTest, MoveRefusesATargetFolderThatIsALink) {
    const fs::path shared = game() / "mods";
    write_file(shared / "shared.jar", "S");
    write_file(profiles() / "temp-1-abc" / "mods" / "a.jar", "A");
    fs::create_directories(profiles() / "Main");
    fs::create_directory_symlink(shared, profiles() / "Main" / "mods");

    Answer a = invoke("move_profile_mods", {{"fromProfileId", "temp-1-abc"}, {"toProfileId", "Main"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "Failed to create directory \"" + (profiles() / "Main" / "mods").string() +
                           "\": a symbolic link is in the way");
    EXPECT_EQ(tree(shared), (std::map<std::string, std::string>{{"shared.jar", "S"}}));
    EXPECT_EQ(read_file(profiles() / "temp-1-abc" / "mods" / "a.jar"), "A");
}

TEST_F(ProfileDirsTest, MoveDirReportsTheFailedStep) {
    // A file where a staged folder must go: its directory cannot be created.
    write_file(tmp_.path() / "src" / "mods" / "a.jar", "A");
    write_file(tmp_.path() / "dst" / "mods", "not a folder");
    Status st = move_dir(tmp_.path() / "src", tmp_.path() / "dst");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Failed to create directory \"" + (tmp_.path() / "dst" / "mods").string() +
                              "\": Not a directory (os error 20)");

    // A file staged where the target holds a folder of that name.
    write_file(tmp_.path() / "src2" / "saves", "file");
    write_file(tmp_.path() / "dst2" / "saves" / "level.dat", "L");
    st = move_dir(tmp_.path() / "src2", tmp_.path() / "dst2");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Failed to copy \"saves\": Is a directory (os error 21)");
    EXPECT_EQ(read_file(tmp_.path() / "dst2" / "saves" / "level.dat"), "L");

    st = move_dir(tmp_.path() / "missing", tmp_.path() / "dst3");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Failed to read directory \"" + (tmp_.path() / "missing").string() +
                              "\": No such file or directory (os error 2)");
}

TEST_F(ProfileDirsTest, CleanRemovesOnlyOrphanedStagingDirectories) {
    const fs::path shared = game() / "versions";
    write_file(shared / "1.21.4" / "1.21.4.json", "{}");
    write_file(profiles() / "temp-1-abc" / "mods" / "a.jar", "A");
    write_file(profiles() / "temp-2-def", "a file");
    write_file(profiles() / "tempx" / "keep", "k");
    write_file(profiles() / "temp" / "keep", "k");
    write_file(profiles() / "temp-9-own" / "options.txt", "stored");
    fs::create_directories(profiles() / "temp-3-lnk");
    fs::create_directory_symlink(shared, profiles() / "temp-3-lnk" / "versions");
    fs::create_directory_symlink(shared, profiles() / "temp-4-top");
    // A stored profile may carry a staging-like name; its directory stays.
    ASSERT_TRUE(profiles::create_profile(profiles::NewProfile{"temp-9-own", "", "1.21.4", {}, {}, {}, {}}).ok());

    Answer a = invoke("clean_temp_profiles");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value, 3);
    EXPECT_EQ(tree(profiles()), (std::map<std::string, std::string>{{"temp-2-def", "a file"},
                                                                     {"tempx/keep", "k"},
                                                                     {"temp/keep", "k"},
                                                                     {"temp-9-own/options.txt", "stored"}}));
    EXPECT_EQ(tree(shared), (std::map<std::string, std::string>{{"1.21.4/1.21.4.json", "{}"}}));
    auto log = lines();
    EXPECT_EQ(log.back(), "INFO Cleaned 3 orphaned temp profile directories");
    EXPECT_NE(std::find(log.begin(), log.end(), "INFO Cleaning orphaned temp profile directory: temp-1-abc"),
              log.end());
}

TEST_F(ProfileDirsTest, CleanWithoutAProfilesDirectoryAnswersZeroAndLogsNothing) {
    Answer a = invoke("clean_temp_profiles");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value, 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(fs::exists(store())) << "the clean-up only reads the store";
}

TEST_F(ProfileDirsTest, CleanKeepsEverythingWhileTheStoreCannotBeRead) {
    write_file(store(), "{\"profiles\": [");
    write_file(profiles() / "temp-1-abc" / "a", "a");
    EXPECT_EQ(invoke("clean_temp_profiles").value, 0);
    EXPECT_EQ(read_file(profiles() / "temp-1-abc" / "a"), "a");
    EXPECT_EQ(read_file(store()), "{\"profiles\": [");
}

TEST_F(ProfileDirsTest, SettingsImportCopiesWhatExistsAndReplacesWithoutWritingThroughLinks) {
    const fs::path vanilla = tmp_.path() / "home" / ".minecraft";
    write_file(vanilla / "options.txt", "fov:90\n");
    const fs::path shared = tmp_.path() / "shared-options.txt";
    write_file(shared, "shared");
    fs::create_directories(profiles() / "Main");
    fs::create_symlink(shared, profiles() / "Main" / "options.txt");

    Answer a = invoke("copy_minecraft_settings", {{"profileId", "Main"}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(to_compact(a.value),
              R"({"copied":["options.txt"],"skipped":[{"name":"servers.dat","reason":"File not found in vanilla Minecraft"}]})");
    EXPECT_EQ(tree(profiles() / "Main"), (std::map<std::string, std::string>{{"options.txt", "fov:90\n"}}));
    EXPECT_EQ(read_file(shared), "shared");
    auto log = lines();
    EXPECT_EQ(log.front(), "INFO Copying Minecraft settings from \"" + vanilla.string() + "\" to \"" +
                               (profiles() / "Main").string() + "\"");
    EXPECT_EQ(log.back(), "INFO Copied options.txt to profile");
}

TEST_F(ProfileDirsTest, SettingsImportCreatesTheProfileDirectoryAndListsCopyFailures) {
    const fs::path vanilla = tmp_.path() / "home" / ".minecraft";
    write_file(vanilla / "servers.dat", "S");
    write_file(vanilla / "options.txt", "O");
    write_file(profiles() / "Main" / "options.txt" / "in-the-way", "x");

    Answer a = invoke("copy_minecraft_settings", {{"profileId", "Main"}});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(to_compact(a.value),
              R"json({"copied":["servers.dat"],"skipped":[{"name":"options.txt","reason":"Copy failed: Is a directory (os error 21)"}]})json");
    EXPECT_EQ(read_file(profiles() / "Main" / "servers.dat"), "S");

    write_file(profiles() / "Other", "a file where the profile directory should be");
    Answer b = invoke("copy_minecraft_settings", {{"profileId", "Other"}});
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.value, "Failed to create profile directory: Not a directory (os error 20)");
    EXPECT_EQ(read_file(profiles() / "Other"), "a file where the profile directory should be");
}

TEST_F(ProfileDirsTest, RemoveTreeRemovesLinksAsLinks) {
    write_file(tmp_.path() / "target" / "keep.txt", "keep");
    write_file(tmp_.path() / "doomed" / "a" / "b" / "c.txt", "c");
    fs::create_directory_symlink(tmp_.path() / "target", tmp_.path() / "doomed" / "a" / "link");
    ASSERT_TRUE(remove_tree(tmp_.path() / "doomed").ok());
    EXPECT_FALSE(fs::exists(tmp_.path() / "doomed"));
    EXPECT_EQ(read_file(tmp_.path() / "target" / "keep.txt"), "keep");

    // A link given directly goes as a link; a missing path is no failure.
    fs::create_directory_symlink(tmp_.path() / "target", tmp_.path() / "top-link");
    ASSERT_TRUE(remove_tree(tmp_.path() / "top-link").ok());
    EXPECT_EQ(read_file(tmp_.path() / "target" / "keep.txt"), "keep");
    EXPECT_TRUE(remove_tree(tmp_.path() / "never-there").ok());
}

}  // namespace
}  // namespace orvalis::commands::profile_dirs
