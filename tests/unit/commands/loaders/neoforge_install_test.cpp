// NeoForge from the fixture: the fake installer runs for real on this
// machine's Java, in a scratch directory of its own, and its output becomes
// the launcher's version.
#include "commands/loaders/neoforge_install.hpp"
#include "commands/loaders/installer_download.hpp"
#include "commands/loaders/loader_detection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "loader_fixture.hpp"
#include "util/digest.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::GameWorld;
using testing::LoaderWorld;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

constexpr const char* kId = "1.21.1-neoforge21.1.233";
constexpr const char* kBuild = "21.1.233";

class NeoForgeInstall : public testing::LoaderHome {
protected:
    fs::path description() const { return game_dir() / "versions" / kId / (std::string(kId) + ".json"); }
    fs::path universal() const {
        return game_dir() / "libraries/net/neoforged/neoforge/21.1.233/neoforge-21.1.233-universal.jar";
    }
    fs::path record() const { return root() / "installer-record.json"; }
    // Makes the 1.21.1 installer note how it was run.
    void record_runs() { loaders.neoforge_properties[kBuild]["record"] = record().string(); }
    Json recorded() const { return Json::parse(read_file(record())); }
    std::size_t manifest_requests() const { return server.request_count(GameWorld::kManifestPath); }
};

TEST_F(NeoForgeInstall, RunsTheInstallerAndStoresItsPatchedVersion) {
    record_runs();
    serve();
    ScopedEnv secret("ORVALIS_TEST_SECRET", "do-not-pass");
    ScopedEnv java_options("_JAVA_OPTIONS", "-Dleaked=1");
    const auto answer = testing::call_and_wait("install_neoforge", {{"minecraftVersion", "1.21.1"}}, app);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, kId);
    EXPECT_EQ(server.request_count("/neoforge-maven/releases/net/neoforged/neoforge/21.1.233/neoforge-21.1.233-installer.jar"),
              1u);

    const Json stored = Json::parse(read_file(description()));
    EXPECT_EQ(read_file(description()), stored.dump(2));
    EXPECT_EQ(stored["id"], kId);
    EXPECT_EQ(stored["inheritsFrom"], "1.21.1");
    EXPECT_EQ(stored["arguments"]["game"],
              (Json{"--fml.neoForgeVersion", kBuild, "--fml.mcVersion", "1.21.1", "--launchTarget", "forgeclient"}));
    // The parent was fetched, and the installer's libraries copied.
    EXPECT_TRUE(fs::exists(game_dir() / "versions" / "1.21.1" / "1.21.1.json"));
    EXPECT_TRUE(fs::exists(universal()));
    EXPECT_EQ(read_file(game_dir() / "libraries/net/neoforged/fancymodloader/loader/4.0.0/loader-4.0.0.jar"),
              "fancy mod loader for 21.1.233\n");

    // The installer ran with argv only, in its own owner-only directory,
    // seeing only the plain parts of the launcher's environment.
    const Json run = recorded();
    ASSERT_EQ(run["args"].size(), 2u) << "java sees -jar and the JAR itself";
    EXPECT_EQ(run["args"][0], "--install-client");
    const fs::path scratch = run["args"][1].get<std::string>();
    EXPECT_EQ(scratch.parent_path(), tmp_dir());
    EXPECT_EQ(scratch.filename().string().rfind("orvalis_neoforge_install", 0), 0u) << scratch;
    EXPECT_EQ(fs::path(run["workingDir"].get<std::string>()), scratch);
    EXPECT_EQ(run["dirMode"], "rwx------");
    EXPECT_FALSE(run["environment"].contains("ORVALIS_TEST_SECRET"));
    EXPECT_FALSE(run["environment"].contains("_JAVA_OPTIONS"));
    EXPECT_TRUE(run["environment"].contains("PATH"));
    EXPECT_TRUE(tmp_names().empty()) << "the scratch directory is gone";

    const std::vector<std::string> expected = {
        progress("Downloading NeoForge installer...", 0, "neoforge-installer"),
        progress("Running NeoForge installer...", 20, "installer"),
        progress("Processing NeoForge installation...", 50, "version-json"),
        progress("Copying NeoForge libraries...", 70, "libraries"),
        progress("NeoForge installed successfully!", 100, "complete"),
    };
    EXPECT_EQ(progress_lines(*app), expected);
    EXPECT_EQ(logged("INFO", kModsTarget, "Installing NeoForge 21.1.233 for Minecraft 1.21.1"), 1u);
    EXPECT_EQ(logged("INFO", kModsTarget, "Downloading vanilla version 1.21.1 (required by NeoForge 1.21.1-neoforge21.1.233)"),
              1u);
}

TEST_F(NeoForgeInstall, AnswersEveryBuildOfTheTable) {
    serve();
    const std::vector<std::pair<std::string, std::string>> builds = {
        {"1.21.4", "1.21.4-neoforge21.4.157"}, {"26.1.2", "26.1.2-neoforge26.1.2.68-beta"}};
    for (const auto& [mc, id] : builds) {
        auto installed = install_neoforge_internal(mc, nullptr);
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(*installed, id);
        const Json stored = Json::parse(read_file(game_dir() / "versions" / id / (id + ".json")));
        EXPECT_EQ(stored["id"], id);
        EXPECT_EQ(resolve_neoforge_version(mc).value(), id.substr(mc.size() + 9));
    }
    EXPECT_TRUE(app->events().empty()) << "no handle, no events";
}

TEST_F(NeoForgeInstall, RefusesGameVersionsWithoutABuildBeforeAsking) {
    serve();
    for (const std::string mc : {"1.21.2", "1.21", "1.21.10", "1.20.4", " 1.21.1"}) {
        auto result = install_neoforge_internal(mc, app.get());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "NeoForge is not supported for Minecraft " + mc);
    }
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(app->events().empty());
}

TEST_F(NeoForgeInstall, FailuresRunNothingMoreAndLeaveNoScratchDirectory) {
    const fs::path no_java = root() / "no-java";
    fs::create_directories(no_java);
    struct Case {
        std::string what;
        std::map<std::string, std::string> properties;  // added to the installer's
        std::optional<std::string> pin;
        std::optional<std::string> path;  // replaces PATH
        std::string message;
        bool ran;
        bool libraries_blocked = false;  // a file stands where the game's "libraries" directory goes
    };
    const std::vector<Case> cases = {
        {"a wrong digest", {}, std::string(64, 'f'), {},
         "Failed to verify NeoForge installer 21.1.233: it does not match its trusted SHA-256 from the "
         "neoforge_installer_sha256_21.1.233 setting (expected " + std::string(64, 'f'), false},
        {"a digest that is no digest", {}, std::string("abc"), {},
         "Failed to verify NeoForge installer 21.1.233: The installer's trusted SHA-256 is not a SHA-256: abc", false},
        {"no java on the path", {}, {}, no_java.string(),
         "Failed to run NeoForge installer: No such file or directory (os error 2)", false},
        {"the installer fails", {{"exitCode", "1"}, {"stderr", "Error: processors failed"}}, {}, {},
         "NeoForge installer failed: Error: processors failed", true},
        {"no description written", {{"writeJson", "false"}}, {}, {}, "NeoForge installer did not produce version JSON",
         true},
        {"the libraries cannot be copied", {}, {}, {}, "Failed to copy libraries: Not a directory (os error 20)", true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(record());
        fs::remove_all(game_dir());
        app = std::make_shared<testing::RecordingAppHandle>();
        loaders = LoaderWorld::standard();
        record_runs();
        for (const auto& [key, value] : c.properties) loaders.neoforge_properties[kBuild][key] = value;
        serve();
        if (c.pin) endpoints::set(neoforge_installer_pin_setting(kBuild), *c.pin);
        std::optional<ScopedEnv> path;
        if (c.path) path.emplace("PATH", *c.path);
        if (c.libraries_blocked) write_file(game_dir() / "libraries", "not a directory");

        auto result = install_neoforge_internal("1.21.1", app.get());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().substr(0, c.message.size()), c.message) << result.error();
        EXPECT_EQ(fs::exists(record()), c.ran);
        EXPECT_TRUE(tmp_names().empty());
        EXPECT_FALSE(fs::exists(game_dir() / "versions" / kId));
        EXPECT_FALSE(fs::exists(universal()));
        EXPECT_FALSE(is_neoforge_installed("1.21.1").value());
        const auto events = progress_lines(*app);
        ASSERT_FALSE(events.empty());
        EXPECT_NE(events.back(), progress("NeoForge installed successfully!", 100, "complete"));
    }
}

TEST_F(NeoForgeInstall, TakesThePublishedSha256ElseThePublishedSha1) {
    const std::string installer_path = LoaderWorld::neoforge_installer_path(kBuild);
    struct Case {
        std::string what;
        std::vector<std::string> missing;  // digest files the repository does not publish
        std::vector<std::string> asked;    // the digest files asked for
        std::string message;               // empty: installed
    };
    const std::vector<Case> cases = {
        {"the repository as it is: all four digests", {}, {".sha256"}, ""},
        {"no SHA-256 published", {".sha256"}, {".sha256", ".sha1"}, ""},
        {"neither published", {".sha256", ".sha1"}, {".sha256", ".sha1"},
         "Failed to verify NeoForge installer 21.1.233: No SHA-256 or SHA-1 of the installer is published: .sha256: "
         "HTTP 404 Not Found; .sha1: HTTP 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game_dir());
        serve();
        endpoints::set(neoforge_installer_pin_setting(kBuild), "");
        for (const auto& suffix : c.missing) server.remove(installer_path + suffix);
        server.clear_requests();

        auto result = install_neoforge_internal("1.21.1", nullptr);
        if (c.message.empty()) {
            ASSERT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.message);
        }
        std::vector<std::string> asked;
        for (const auto& request : server.requests()) {
            if (request.path.rfind(installer_path, 0) == 0 && request.path != installer_path) {
                asked.push_back(request.path.substr(installer_path.size()));
            }
        }
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(tmp_names().empty());
    }
}

TEST_F(NeoForgeInstall, AnEndlessInstallerIsCutOffAndNeverRun) {
    record_runs();
    serve();
    server.set_fault(LoaderWorld::neoforge_installer_path(kBuild), testing::Fault{.endless = true});
    NeoForgeInstallEnvironment environment;
    environment.installer_size_limit = 1 << 20;
    auto result = install_neoforge_with("1.21.1", app.get(), environment);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Failed to download NeoForge installer: the answer exceeds 1048576 bytes, more than any installer");
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_TRUE(tmp_names().empty());
    EXPECT_FALSE(fs::exists(game_dir() / "versions" / kId));
}

TEST_F(NeoForgeInstall, AnInstallerIsStoppedOnlyWhenItMakesNoProgress) {
    // Working on a slow line: silent, but its download grows, for longer
    // than the window.
    loaders.neoforge_properties[kBuild]["growSteps"] = "16";
    loaders.neoforge_properties[kBuild]["growMillis"] = "400";
    serve();
    NeoForgeInstallEnvironment environment;
    environment.installer_idle_limit = std::chrono::seconds(4);
    auto slow = install_neoforge_with("1.21.1", nullptr, environment);
    ASSERT_TRUE(slow) << slow.error();
    EXPECT_TRUE(fs::exists(universal()));
    EXPECT_FALSE(fs::exists(game_dir() / "libraries" / "download.part"));

    // Stuck: neither a word nor a byte.
    fs::remove_all(game_dir());
    loaders = LoaderWorld::standard();
    loaders.neoforge_properties[kBuild]["quietMillis"] = "30000";
    serve();
    environment.installer_idle_limit = std::chrono::seconds(2);
    auto stuck = install_neoforge_with("1.21.1", app.get(), environment);
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), "NeoForge installer failed: stopped after 2 seconds without output or file growth");
    EXPECT_TRUE(tmp_names().empty());
    EXPECT_FALSE(fs::exists(game_dir() / "versions" / kId));
}

TEST_F(NeoForgeInstall, KeepsLibrariesAndParentsThatAreThere) {
    serve();
    write_file(universal(), "my own build");
    // The parent chain loops back on itself: the walk ends without asking.
    write_file(game_dir() / "versions" / "1.21.1" / "1.21.1.json", R"({"id":"1.21.1","inheritsFrom":"base"})");
    write_file(game_dir() / "versions" / "base" / "base.json", R"({"id":"base","inheritsFrom":"1.21.1"})");
    auto installed = install_neoforge_internal("1.21.1", nullptr);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(universal()), "my own build");
    EXPECT_EQ(manifest_requests(), 0u);
}

TEST_F(NeoForgeInstall, AParentNameThatIsNoPlainNameIsNeverFetched) {
    loaders.neoforge_properties[kBuild]["inheritsFrom"] = "../../outside";
    serve();
    auto installed = install_neoforge_internal("1.21.1", nullptr);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(manifest_requests(), 0u);
    EXPECT_FALSE(fs::exists(game_dir() / "outside"));
    EXPECT_FALSE(fs::exists(root() / "home" / "outside"));
}

TEST_F(NeoForgeInstall, AMissingParentFailsTheInstall) {
    loaders.neoforge_properties[kBuild]["inheritsFrom"] = "9.9.9";
    serve();
    auto result = install_neoforge_internal("1.21.1", nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to download vanilla version 9.9.9: Version 9.9.9 not found in manifest");
    EXPECT_TRUE(tmp_names().empty());
}

TEST(NeoForgeDescription, PatchesTheIdAndEveryGameVersionArgument) {
    struct Case {
        Json input;
        Json expected;
    };
    const std::vector<Case> cases = {
        {{{"id", "neoforge-1"}, {"arguments", {{"game", {"--fml.mcVersion", "x", "--a", "--fml.mcVersion", "y"}}}}},
         {{"id", "I"}, {"arguments", {{"game", {"--fml.mcVersion", "M", "--a", "--fml.mcVersion", "M"}}}}}},
        {{{"arguments", {{"game", {"--a", "--fml.mcVersion"}}}}},
         {{"id", "I"}, {"arguments", {{"game", {"--a", "--fml.mcVersion"}}}}}},
        {{{"arguments", {{"game", {"--fml.mcVersion"}}}}}, {{"id", "I"}, {"arguments", {{"game", {"--fml.mcVersion"}}}}}},
        {{{"arguments", {{"game", {"--fml.mcVersion", {{"rules", 1}}}}}}},
         {{"id", "I"}, {"arguments", {{"game", {"--fml.mcVersion", "M"}}}}}},
        {{{"id", 5}, {"arguments", "odd"}}, {{"id", "I"}, {"arguments", "odd"}}},
        {{{"minecraftArguments", "--fml.mcVersion x"}}, {{"id", "I"}, {"minecraftArguments", "--fml.mcVersion x"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(patch_neoforge_description(c.input, "I", "M"), c.expected) << c.input.dump();
    }
}

TEST(CopyDirRecursive, AddsWhatIsMissingAndKeepsWhatIsThere) {
    testing::TempDir tmp;
    const auto from = tmp.path() / "from";
    const auto to = tmp.path() / "to";
    write_file(from / "a/b/c.jar", "new c");
    write_file(from / "a/kept.jar", "new kept");
    write_file(from / "top.jar", "top");
    write_file(to / "a/kept.jar", "old kept");
    ASSERT_TRUE(copy_dir_recursive(from, to));
    EXPECT_EQ(read_file(to / "a/b/c.jar"), "new c");
    EXPECT_EQ(read_file(to / "a/kept.jar"), "old kept");
    EXPECT_EQ(read_file(to / "top.jar"), "top");

    const auto missing = copy_dir_recursive(tmp.path() / "nothing", to);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orvalis::commands::mods
