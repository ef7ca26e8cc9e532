#include "commands/mods/hud_helpers.hpp"

#include <gtest/gtest.h>

#include "commands/mods/profile_mods.hpp"
#include "launcher_home.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::mods";

class HudHelpers : public testing::LauncherHome {
protected:
    fs::path mods(const std::string& id) const { return game_dir() / "profiles" / id / "mods"; }
    void write_profiles(const std::string& text) {
        fs::create_directories(data_dir());
        write_file(data_dir() / "profiles.json", text);
    }
};

TEST_F(HudHelpers, ListsTheFiveBuildsInSyncOrder) {
    auto answer = call("get_supported_hud_versions");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value.dump(), R"(["1.21.1","1.21.4","1.21.11","26.1","1.8.9-forge"])");
}

TEST_F(HudHelpers, ResolvesTheBuildForAGameVersionAndLoader) {
    struct Case {
        std::string version;
        std::optional<std::string> loader;
        std::optional<std::string> build;
    };
    const Case cases[] = {
        {"1.21.1", "fabric", "1.21.1"},        {"1.21.1.2", "fabric", "1.21.1"},
        {"1.21.10", "fabric", std::nullopt},   {"1.21.11", "fabric", "1.21.11"},
        {"26.1.2", "fabric", "26.1"},          {"26.1", std::nullopt, "26.1"},
        {"1.21.4", "neoforge", std::nullopt},  {"1.21.4", "vanilla", "1.21.4"},
        {"1.8.9", "forge", "1.8.9-forge"},     {"1.8.9", "fabric", std::nullopt},
        {"1.8.9", std::nullopt, std::nullopt}, {"1.21.4-rc1", "fabric", std::nullopt},
        {"1.21.2", "fabric", std::nullopt},    {"24w14a", "fabric", std::nullopt},
        {"1.8.9-forge", "forge", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_hud_version_for_profile(c.version, c.loader), c.build)
            << c.version << " / " << c.loader.value_or("none");
    }
}

TEST_F(HudHelpers, DigestsFilesAndNamesWhatFailed) {
    write_file(root() / "empty.jar", "");
    write_file(root() / "abc.jar", "abc");
    EXPECT_EQ(compute_md5(root() / "empty.jar").value(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(compute_md5(root() / "abc.jar").value(), "900150983cd24fb0d6963f7d28e17f72");
    auto missing = compute_md5(root() / "missing.jar");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Failed to open file: No such file or directory (os error 2)");
    fs::create_directories(root() / "folder.jar");
    auto folder = compute_md5(root() / "folder.jar");
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(folder.error().rfind("Failed to read file: ", 0) == 0) << folder.error();
}

TEST_F(HudHelpers, CopyReplacesOnlyThatBuildsCopiesAndCreatesTheModsFolder) {
    write_file(root() / "cached.jar", "new 1.21.1 build");
    // A profile without a mods folder gets one.
    ASSERT_TRUE(copy_hud_mod_to_profile(root() / "cached.jar", "Fresh", "1.21.1").ok());
    EXPECT_EQ(read_file(mods("Fresh") / "orvalis-hud-1.21.1-latest.jar"), "new 1.21.1 build");

    fs::create_directories(mods("Survival"));
    write_file(mods("Survival") / "orvalis-hud-1.21.1-latest.jar", "old");
    write_file(mods("Survival") / "orvalis-hud-1.21.1-0.9.jar", "older");
    write_file(mods("Survival") / "orvalis-hud-1.21.11-latest.jar", "other build");
    write_file(mods("Survival") / "sodium.jar", "sodium");
    ASSERT_TRUE(copy_hud_mod_to_profile(root() / "cached.jar", "Survival", "1.21.1").ok());
    EXPECT_EQ(names_in(mods("Survival")),
              (std::set<std::string>{"orvalis-hud-1.21.1-latest.jar", "orvalis-hud-1.21.11-latest.jar", "sodium.jar",
                                     std::string(kPlacedRecordName)}));
    EXPECT_EQ(read_file(mods("Survival") / "orvalis-hud-1.21.1-latest.jar"), "new 1.21.1 build");
    EXPECT_EQ(read_file(mods("Survival") / "orvalis-hud-1.21.11-latest.jar"), "other build");
    EXPECT_EQ(logged("INFO", kTarget,
                     "Copied HUD mod to profile Survival: \"" +
                         (mods("Survival") / "orvalis-hud-1.21.1-latest.jar").string() + "\""),
              1u);

    // The copy is recorded as the launcher's own: a clear deletes it and
    // sets aside what it did not place.
    ASSERT_TRUE(clear_profile_mods("Survival"));
    EXPECT_EQ(names_in(mods("Survival")), (std::set<std::string>{std::string(kPlacedRecordName)}));
    EXPECT_EQ(names_in(mods("Survival").parent_path() / "mods-set-aside"),
              (std::set<std::string>{"orvalis-hud-1.21.11-latest.jar", "sodium.jar"}));
}

TEST_F(HudHelpers, AFailedCopyKeepsTheProfilesBuild) {
    fs::create_directories(mods("Survival"));
    write_file(mods("Survival") / "orvalis-hud-1.21.4-latest.jar", "the build it had");
    auto copied = copy_hud_mod_to_profile(root() / "no-such-cache.jar", "Survival", "1.21.4");
    ASSERT_FALSE(copied.ok());
    EXPECT_TRUE(copied.error().rfind("Failed to copy HUD mod to profile: ", 0) == 0) << copied.error();
    EXPECT_EQ(names_in(mods("Survival")), (std::set<std::string>{"orvalis-hud-1.21.4-latest.jar"}));
    EXPECT_EQ(read_file(mods("Survival") / "orvalis-hud-1.21.4-latest.jar"), "the build it had");
}

TEST_F(HudHelpers, RefusesProfileIdsThatAreNotOneFolderName) {
    write_file(root() / "cached.jar", "build");
    for (std::string_view id : {"..", "a/b", "", "../escape"}) {
        auto copied = copy_hud_mod_to_profile(root() / "cached.jar", id, "1.21.4");
        ASSERT_FALSE(copied.ok()) << id;
        EXPECT_EQ(copied.error(), "Invalid profile id: " + std::string(id));
        EXPECT_FALSE(profile_has_fabric_api(id));
    }
    EXPECT_FALSE(fs::exists(game_dir() / "mods"));
    EXPECT_FALSE(fs::exists(root() / "home" / "escape"));
}

TEST_F(HudHelpers, FindsAnEnabledFabricApiJarInAnyLetterCase) {
    struct Case {
        std::string file;
        bool found;
    };
    const Case cases[] = {{"fabric-api-0.100.jar", true},
                          {"Fabric_API-0.92.JAR", true},
                          {"fabric-api-0.100.jar.disabled", false},
                          {"fabric-api-notes.txt", false},
                          {"sodium.jar", false}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "P" + std::to_string(n++);
        fs::create_directories(mods(id));
        write_file(mods(id) / c.file, "jar");
        EXPECT_EQ(profile_has_fabric_api(id), c.found) << c.file;
    }
    EXPECT_FALSE(profile_has_fabric_api("NoMods"));
    EXPECT_EQ(logged("DEBUG", kTarget, "[HUD Debug] Mods directory does not exist for profile NoMods"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "[HUD Debug] Found Fabric API: fabric_api-0.92.jar in profile P1"), 1u);
}

TEST_F(HudHelpers, ReadsProfilesLeniently) {
    EXPECT_TRUE(load_profiles_for_hud_sync().empty());
    EXPECT_EQ(logged("WARN", kTarget, "[HUD Debug] profiles.json not found!"), 1u);

    write_profiles(R"({"selectedProfile":"A","profiles":[{"id":"A","name":"A","version":"1.21.4","modLoader":"fabric","memory":4096},)"
                   R"({"id":"B","version":"1.8.9","modLoader":null},{"id":"C","version":"26.1"}]})");
    auto loaded = load_profiles_for_hud_sync();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].modLoader, std::optional<std::string>("fabric"));
    EXPECT_EQ(loaded[1].modLoader, std::nullopt);
    EXPECT_EQ(loaded[2].id, "C");
    EXPECT_EQ(logged("INFO", kTarget, "[HUD Debug] Loaded 3 profiles"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "[HUD Debug] Profile: id=A, version=1.21.4, loader=Some(\"fabric\")"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "[HUD Debug] Profile: id=B, version=1.8.9, loader=None"), 1u);

    for (const std::string bad : {"{not json", R"({"selectedProfile":"A"})", R"({"profiles":[{"id":"A"}]})"}) {
        write_profiles(bad);
        EXPECT_TRUE(load_profiles_for_hud_sync().empty()) << bad;
    }
    const auto logged_lines = lines();
    const auto parse_failures = std::count_if(logged_lines.begin(), logged_lines.end(), [](const std::string& line) {
        const std::string prefix = "[HUD Debug] Failed to parse profiles.json: ";
        auto at = line.find(prefix);
        return at != std::string::npos && line.size() > at + prefix.size();
    });
    EXPECT_EQ(parse_failures, 3);
}

TEST_F(HudHelpers, SyncRecordsWriteTheirKeysInOrder) {
    HudSyncAllResult all;
    all.results.push_back({"1.21.1", true, {"A", "B"}, std::nullopt});
    all.results.push_back({"1.21.4", false, {}, "Failed to download HUD mod: HTTP 404"});
    all.total_profiles_updated = 2;
    EXPECT_EQ(to_ojson(all).dump(),
              R"({"results":[{"version":"1.21.1","updated":true,"profiles_updated":["A","B"],"error":null},)"
              R"({"version":"1.21.4","updated":false,"profiles_updated":[],"error":"Failed to download HUD mod: HTTP 404"}],"total_profiles_updated":2})");
}

}  // namespace
}  // namespace orvalis::commands::mods
