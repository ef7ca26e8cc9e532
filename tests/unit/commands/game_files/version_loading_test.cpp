#include "commands/game_files/version_loading.hpp"

#include <gtest/gtest.h>

#include "hostile_files.hpp"
#include "log_capture.hpp"
#include "util/file_read.hpp"
#include "temp_dir.hpp"

namespace orvalis::commands::launcher {
namespace {

Json vanilla(const std::string& id, std::vector<std::string> libs) {
    Json j = {{"id", id},
              {"type", "release"},
              {"mainClass", "net.minecraft.client.main.Main"},
              {"libraries", Json::array()},
              {"downloads", {{"client", {{"sha1", "c"}, {"size", 1}, {"url", "u"}}}}},
              {"assetIndex", {{"id", "17"}, {"sha1", "a"}, {"size", 1}, {"totalSize", 2}, {"url", "u"}}},
              {"assets", "17"}};
    for (auto& l : libs) j["libraries"].push_back({{"name", l}});
    return j;
}

struct VersionsDir : ::testing::Test {
    testing::TempDir dir;
    void put(const std::string& id, const Json& j) { put_text(id, j.dump(2)); }
    void put_text(const std::string& id, const std::string& text) {
        testing::write_file(dir / "versions" / id / (id + ".json"), text);
    }
};

TEST_F(VersionsDir, ThreeLevelChainMergesFromTheRoot) {
    put("1.21.1", vanilla("1.21.1", {"a:x:1", "b:y:1", "c:z:1"}));
    put("mid", {{"inheritsFrom", "1.21.1"}, {"libraries", {{{"name", "b:y:2"}}}}});
    put("top", {{"inheritsFrom", "mid"}, {"mainClass", "Knot"}, {"libraries", {{{"name", "c:z:3"}}}}});
    std::string game_version;
    auto d = load_version_details(dir.path(), "top", game_version);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(game_version, "1.21.1") << "the root of the chain";
    EXPECT_EQ(d->id, "top");
    EXPECT_EQ(d->main_class, "Knot");
    std::vector<std::string> names;
    for (auto& l : d->libraries) names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"c:z:3", "b:y:2", "a:x:1"}));
}

TEST_F(VersionsDir, KeyTextInsideAStringOrANonStringParentLoadsStandAlone) {
    Json j = vanilla("v", {});
    j["arguments"] = {{"game", {"\"inheritsFrom\""}}, {"jvm", Json::array()}};
    put("v", j);
    auto d = load_version_details(dir.path(), "v");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->arguments->game[0], "\"inheritsFrom\"");
    Json n = vanilla("n", {});
    n["inheritsFrom"] = 5;
    put("n", n);
    std::string game_version;
    EXPECT_TRUE(load_version_details(dir.path(), "n", game_version));
    EXPECT_EQ(game_version, "n") << "a version that inherits from nothing is its own game version";
}

TEST_F(VersionsDir, FailuresNameTheInnermostStep) {
    put("child", {{"inheritsFrom", "gone"}});
    auto missing = load_version_details(dir.path(), "child");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Version JSON not found: \"" + (dir / "versions/gone/gone.json").string() + "\"");

    std::string junk(600, 'x');
    put_text("bad", junk);
    testing::LogCapture log;
    auto bad = load_version_details(dir.path(), "bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("Failed to parse version JSON: ", 0), 0u);
    bool preview_found = false;
    for (auto& l : log.lines()) {
        auto at = l.find("JSON preview: ");
        if (at != std::string::npos) {
            preview_found = true;
            EXPECT_EQ(l.substr(at + 14), std::string(500, 'x'));
        }
    }
    EXPECT_TRUE(preview_found);
}

// A version description a mod pack left may be anything: the launch fails
// at once with the reader's own reason, and nothing of a file outside the
// game folder is taken for a description.
TEST_F(VersionsDir, AHostileDescriptionFailsAtOnceWithItsReason) {
    for (const auto& hostile : testing::hostile_files()) {
        SCOPED_TRACE(hostile.name);
        testing::TempDir game;
        testing::write_file(game / "outside.json", vanilla("outside", {}).dump());
        const auto file = game / "versions" / "odd" / "odd.json";
        std::filesystem::create_directories(file.parent_path());
        if (!hostile.make(file, game / "outside.json")) continue;
        Result<minecraft::version::VersionDetails> loaded = fail("not run");
        ASSERT_TRUE(testing::reads_without_waiting(file, [&] { loaded = load_version_details(game.path(), "odd"); }));
        ASSERT_FALSE(loaded);
        const std::string reason = hostile.refused_by_size_only
                                       ? file_read::too_large_text(testing::kHugeFileBytes, file_read::kMaxJsonFileBytes)
                                   : std::filesystem::is_symlink(file) ? std::string(file_read::kLinkRefused)
                                                                        : std::string(file_read::kNotRegularFile);
        EXPECT_EQ(loaded.error(), "Failed to read version JSON: " + reason);
    }
}

TEST_F(VersionsDir, CyclesAndHostileIdsAreRefused) {
    put("a", {{"inheritsFrom", "b"}});
    put("b", {{"inheritsFrom", "a"}});
    auto cycle = load_version_details(dir.path(), "a");
    ASSERT_FALSE(cycle);
    EXPECT_EQ(cycle.error(), "Version a inherits from itself");
    put("evil", {{"inheritsFrom", "../../etc"}});
    auto evil = load_version_details(dir.path(), "evil");
    ASSERT_FALSE(evil);
    EXPECT_EQ(evil.error(), "Invalid version id: ../../etc");
    EXPECT_FALSE(load_version_details(dir.path(), ".."));
}

TEST_F(VersionsDir, LoaderLookupMatchRules) {
    put("fabric-loader-0.16.9-1.21.11", vanilla("x", {}));
    put("1.21.11-neoforge21.11.42", vanilla("x", {}));
    put("1.8.9-forge1.8.9-11.15.1.2318-1.8.9", vanilla("x", {}));
    std::filesystem::create_directories(dir / "versions/fabric-loader-0.15.0-1.21.1");  // no description
    EXPECT_FALSE(find_fabric_version(dir.path(), "1.21.1"));
    EXPECT_FALSE(find_neoforge_version(dir.path(), "1.21.1"));
    auto forge18 = find_forge_version(dir.path(), "1.8");
    ASSERT_FALSE(forge18);
    EXPECT_EQ(forge18.error(), "Forge for Minecraft 1.8 is missing from local versions directory");
    EXPECT_EQ(find_forge_version(dir.path(), "1.8.9").value(), "1.8.9-forge1.8.9-11.15.1.2318-1.8.9");
    put("fabric-loader-0.16.9-1.21.1", vanilla("x", {}));
    EXPECT_EQ(find_fabric_version(dir.path(), "1.21.1").value(), "fabric-loader-0.16.9-1.21.1");
    testing::TempDir empty;
    auto none = find_neoforge_version(empty.path(), "1.21.1");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "NeoForge for Minecraft 1.21.1 is missing from local versions directory");
}

}  // namespace
}  // namespace orvalis::commands::launcher
