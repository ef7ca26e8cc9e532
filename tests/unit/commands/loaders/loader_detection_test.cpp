#include "commands/loaders/loader_detection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher_home.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::mods";

class LoaderDetection : public testing::LauncherHome {
protected:
    fs::path versions() const { return game_dir() / "versions"; }

    // A version directory, with its description when `described`.
    void add_version(const std::string& id, bool described = true) {
        fs::create_directories(versions() / id);
        if (described) write_file(versions() / id / (id + ".json"), "{}");
    }

    testing::Answer ask(std::string_view command, const std::string& mc) {
        return call(command, Json{{"minecraftVersion", mc}});
    }
};

TEST_F(LoaderDetection, VersionIdsComeFromTheGameVersionAlone) {
    struct Case {
        std::string command;
        std::string mc;
        bool ok;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"get_forge_version", "1.8.9", true, "1.8.9-forge1.8.9-11.15.1.2318-1.8.9"},
        {"get_forge_version", "1.8.8", false, "Forge is not supported for Minecraft 1.8.8"},
        {"get_forge_version", " 1.8.9", false, "Forge is not supported for Minecraft  1.8.9"},
        {"get_neoforge_version", "1.21.1", true, "1.21.1-neoforge21.1.233"},
        {"get_neoforge_version", "1.21.4", true, "1.21.4-neoforge21.4.157"},
        {"get_neoforge_version", "1.21.11", true, "1.21.11-neoforge21.11.42"},
        {"get_neoforge_version", "26.1.2", true, "26.1.2-neoforge26.1.2.68-beta"},
        {"get_neoforge_version", "1.20.4", false, "NeoForge is not supported for Minecraft 1.20.4"},
        {"get_neoforge_version", "1.21.1 ", false, "NeoForge is not supported for Minecraft 1.21.1 "},
    };
    for (const auto& c : cases) {
        const auto answer = ask(c.command, c.mc);
        EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.mc;
        EXPECT_EQ(answer.value, OJson(c.answer)) << c.command << " " << c.mc;
    }
    // Nothing was looked at or created.
    EXPECT_FALSE(fs::exists(versions()));
}

TEST_F(LoaderDetection, FabricIsInstalledWhenAnyMatchingVersionHasItsDescription) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, bool>> present;  // id, described
        std::string mc;
        bool installed;
    };
    const std::vector<Case> cases = {
        {"exact game version", {{"fabric-loader-0.16.9-1.21", true}}, "1.21", true},
        {"a longer game version is another one", {{"fabric-loader-0.16.9-1.21.1", true}}, "1.21", false},
        {"one without description, another with",
         {{"fabric-loader-0.16.8-1.21", false}, {"fabric-loader-0.16.9-1.21", true}}, "1.21", true},
        {"only without description", {{"fabric-loader-0.16.9-1.21", false}}, "1.21", false},
        {"the plain game version is no Fabric version", {{"1.21", true}}, "1.21", false},
        {"a pre-release", {{"fabric-loader-0.16.9-1.21-pre1", true}}, "1.21-pre1", true},
    };
    for (const auto& c : cases) {
        fs::remove_all(versions());
        for (const auto& [id, described] : c.present) add_version(id, described);
        const auto answer = ask("is_fabric_installed", c.mc);
        EXPECT_TRUE(answer.ok) << c.name;
        EXPECT_EQ(answer.value, OJson(c.installed)) << c.name;
    }
}

TEST_F(LoaderDetection, ADescriptionOnlyReachableThroughADanglingLinkIsNotThere) {
    const std::string id = "fabric-loader-0.16.9-1.21";
    fs::create_directories(versions() / id);
    fs::create_symlink(root() / "nowhere.json", versions() / id / (id + ".json"));
    EXPECT_EQ(ask("is_fabric_installed", "1.21").value, OJson(false));
    // A directory in the description's place counts as present.
    fs::remove(versions() / id / (id + ".json"));
    fs::create_directories(versions() / id / (id + ".json"));
    EXPECT_EQ(ask("is_fabric_installed", "1.21").value, OJson(true));
}

TEST_F(LoaderDetection, TheFirstForgeVersionListedDecides) {
    const std::string id = "1.8.9-forge1.8.9-11.15.1.2318-1.8.9";
    add_version(id);
    EXPECT_EQ(ask("is_forge_installed", "1.8.9").value, OJson(true));
    EXPECT_EQ(ask("is_forge_installed", "1.8").value, OJson(false));  // "1.8-forge" is not a prefix of it
    // Now two candidates: whichever the listing yields first decides alone.
    add_version("1.8.9-forge-broken", false);
    std::string first;
    for (const auto& entry : fs::directory_iterator(versions())) {
        first = entry.path().filename().string();
        break;
    }
    EXPECT_EQ(ask("is_forge_installed", "1.8.9").value, OJson(first == id));
}

TEST_F(LoaderDetection, WithoutVersionsDirectoryOnlyTheForgeTestLogs) {
    EXPECT_EQ(ask("is_fabric_installed", "1.21").value, OJson(false));
    EXPECT_EQ(ask("is_forge_installed", "1.8.9").value, OJson(false));
    EXPECT_EQ(logged("ERROR", kTarget, "Failed to read versions directory: No such file or directory (os error 2)"),
              1u);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(LoaderDetection, NeoForgeNeedsItsDescriptionAndItsUniversalJar) {
    const std::string id = "1.21.4-neoforge21.4.157";
    const fs::path jar = game_dir() / "libraries/net/neoforged/neoforge/21.4.157/neoforge-21.4.157-universal.jar";
    struct Case {
        std::string name;
        bool described;
        bool jar;
        bool installed;
    };
    const std::vector<Case> cases = {
        {"both", true, true, true},
        {"description without the JAR", true, false, false},
        {"JAR without the description", false, true, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(game_dir());
        add_version(id, c.described);
        if (c.jar) write_file(jar, "jar");
        const auto answer = ask("is_neoforge_installed", "1.21.4");
        EXPECT_TRUE(answer.ok) << c.name;
        EXPECT_EQ(answer.value, OJson(c.installed)) << c.name;
    }
    const auto unsupported = ask("is_neoforge_installed", "1.20.4");
    EXPECT_FALSE(unsupported.ok);
    EXPECT_EQ(unsupported.value, OJson("NeoForge is not supported for Minecraft 1.20.4"));
}

}  // namespace
}  // namespace orvalis::commands::mods
