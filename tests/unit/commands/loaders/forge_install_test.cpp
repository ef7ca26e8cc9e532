// Forge 1.8.9 from the fixture's installer: what lands in the game
// directory, the progress the page sees, and every way the install refuses.
#include "commands/loaders/forge_install.hpp"
#include "commands/loaders/installer_download.hpp"
#include "commands/loaders/loader_detection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "virtual_time.hpp"
#include "loader_fixture.hpp"
#include "util/digest.hpp"
#include "util/zip.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::LoaderWorld;
using testing::read_file;
using testing::write_file;

constexpr const char* kId = LoaderWorld::kForgeId;

class ForgeInstall : public testing::LoaderHome {
protected:
    fs::path version_dir() const { return game_dir() / "versions" / kId; }
    fs::path library(const std::string& relative) const { return game_dir() / "libraries" / relative; }

    std::string sha256(const std::string& bytes) { return digest::hex_digest(digest::Algorithm::Sha256, bytes); }
    std::string sha1(const std::string& bytes) { return digest::hex_digest(digest::Algorithm::Sha1, bytes); }
};

TEST_F(ForgeInstall, StoresTheEmbeddedVersionItsLibrariesAndTheGameJar) {
    serve();
    const auto answer = testing::call_and_wait("install_forge", {{"minecraftVersion", "1.8.9"}}, app);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, kId);

    // The description is versionInfo itself, keys in name order, two-space indentation.
    const Json version_info = loaders.forge_install_profile(server.base_url())["versionInfo"];
    EXPECT_EQ(read_file(version_dir() / (std::string(kId) + ".json")), version_info.dump(2));

    // Forge's own library is fetched as its universal JAR and stored under the plain name.
    const auto& libs = loaders.forge_libraries;
    EXPECT_EQ(read_file(library("net/minecraftforge/forge/1.8.9-11.15.1.2318-1.8.9/forge-1.8.9-11.15.1.2318-1.8.9.jar")),
              libs[0].bytes);
    EXPECT_EQ(server.request_count(std::string(LoaderWorld::kForgeMaven) +
                                   "/net/minecraftforge/forge/1.8.9-11.15.1.2318-1.8.9/"
                                   "forge-1.8.9-11.15.1.2318-1.8.9-universal.jar"),
              1u);
    EXPECT_EQ(read_file(library("net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar")), libs[1].bytes);
    EXPECT_EQ(read_file(library("org/ow2/asm/asm-all/5.0.3/asm-all-5.0.3.jar")), libs[2].bytes);
    // A root ending in two slashes loses both before the path is appended.
    EXPECT_EQ(read_file(library("com/typesafe/config/1.2.1/config-1.2.1.jar")), libs[3].bytes);
    EXPECT_EQ(server.request_count("/forge-maven/com/typesafe/config/1.2.1/config-1.2.1.jar"), 1u);
    // The library disallowed on macOS is left out everywhere.
    EXPECT_FALSE(fs::exists(library("org/example/mac-only/1.0/mac-only-1.0.jar")));
    EXPECT_EQ(server.request_count("/forge-maven/org/example/mac-only/1.0/mac-only-1.0.jar"), 0u);

    // The plain 1.8.9 was fetched first, and its client copied beside Forge.
    const std::string client = world.version("1.8.9").client_jar;
    EXPECT_EQ(read_file(game_dir() / "versions" / "1.8.9" / "1.8.9.jar"), client);
    EXPECT_EQ(read_file(version_dir() / (std::string(kId) + ".jar")), client);
    EXPECT_TRUE(fs::exists(game_dir() / "versions" / "1.8.9" / "1.8.9.json"));

    const auto events = progress_lines(*app);
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0], progress("Downloading Forge installer...", 0, "forge-installer"));
    EXPECT_EQ(events[1], progress("Extracting Forge version data...", 30, "install_profile.json"));
    EXPECT_EQ(events[2], progress("Downloading Forge libraries...", 50, "libraries"));
    EXPECT_EQ(events[events.size() - 2], progress("Downloading libraries (4/4)", 90, "Complete"));
    EXPECT_EQ(events.back(), progress("Forge installed successfully!", 100, "complete"));
    // Reports from finished libraries in between: counts and percentages never go down.
    std::uint32_t last = 0;
    for (const auto& payload : app->payloads("mod-install-progress")) {
        const std::uint32_t current = payload["current"];
        EXPECT_GE(current, last) << payload.dump();
        last = current;
    }
    EXPECT_EQ(logged("INFO", kModsTarget, "Installing Forge 1.8.9-11.15.1.2318-1.8.9 for Minecraft 1.8.9"), 1u);
    EXPECT_EQ(logged("INFO", kModsTarget, std::string("Forge version ID from installer: ") + kId), 1u);
    EXPECT_EQ(logged("INFO", kModsTarget, "Downloading 4 Forge libraries via DownloadManager"), 1u);
    EXPECT_EQ(logged("INFO", kModsTarget, "Forge libraries ready: 4 downloaded, 0 already present"), 1u);
    EXPECT_EQ(logged("INFO", kModsTarget, "Vanilla version 1.8.9 not found, downloading before Forge install"), 1u);
}

TEST_F(ForgeInstall, AnInstallAgainOnlyFetchesTheInstallerAndSendsNothingWithoutAHandle) {
    serve();
    ASSERT_TRUE(install_forge_internal("1.8.9", app.get()));
    server.clear_requests();
    // A library file that exists, even broken, is neither fetched nor counted.
    write_file(library("org/ow2/asm/asm-all/5.0.3/asm-all-5.0.3.jar"), "broken");
    const auto events_before = app->events().size();

    auto again = install_forge_internal("1.8.9", nullptr);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, kId);
    EXPECT_EQ(app->events().size(), events_before);
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, std::vector<std::string>{LoaderWorld::forge_installer_path()});
    EXPECT_EQ(read_file(library("org/ow2/asm/asm-all/5.0.3/asm-all-5.0.3.jar")), "broken");
}

TEST_F(ForgeInstall, TakesTheInstallersDigestFromItsPinsElseFromWhatTheRepositoryPublishes) {
    serve();
    const std::string installer = loaders.forge_installer(server.base_url());
    const std::string build = "Forge installer 1.8.9-11.15.1.2318-1.8.9";
    const std::string other_sha1 = sha1("another installer");
    const std::string shipped = endpoints::defaults().at(kForgeInstallerSha1Setting);
    struct Case {
        std::string what;
        std::string pinned_sha256;
        std::optional<std::string> pinned_sha1;  // none: the launcher's own default
        std::map<std::string, std::optional<std::string>> published;  // beside the installer; none: not there
        std::vector<std::string> asked;  // the digest files asked for
        std::string message;             // empty: installed
    };
    const std::vector<Case> cases = {
        {"the repository as it is: .sha1 and .md5 only", "", "", {}, {".sha256", ".sha1"}, ""},
        {"a network filter's page where no SHA-256 is published", "", "", {{".sha256", "<html>blocked</html>"}},
         {".sha256", ".sha1"}, ""},
        {"a published SHA-1 of another file", "", "", {{".sha1", other_sha1 + "\n"}}, {".sha256", ".sha1"},
         "Failed to verify " + build + ": it does not match its trusted SHA-1 from the .sha1 file published beside it "
         "(expected " + other_sha1 + ", got " + sha1(installer) + ")"},
        {"no digest published at all", "", "", {{".sha1", std::nullopt}}, {".sha256", ".sha1"},
         "Failed to verify " + build +
             ": No SHA-256 or SHA-1 of the installer is published: .sha256: HTTP 404 Not Found; .sha1: HTTP 404 Not "
             "Found"},
        {"a pinned SHA-256", sha256(installer), "", {{".sha1", std::nullopt}}, {}, ""},
        {"a pinned SHA-1", "", sha1(installer), {{".sha1", std::nullopt}}, {}, ""},
        {"the pinned SHA-256 wins over the pinned SHA-1", sha256(installer), other_sha1, {}, {}, ""},
        {"the shipped pin: the published SHA-1 of the real build", "", std::nullopt, {}, {},
         "Failed to verify " + build + ": it does not match its trusted SHA-1 from the forge_installer_sha1 setting "
         "(expected ec0293ff0776b8831f2ed90511bab76e635dda0c, got " + sha1(installer) + ")"},
        {"a pinned SHA-1 that is none", "", "ec0293ff", {}, {},
         "Failed to verify " + build + ": The installer's trusted SHA-1 is not a SHA-1: ec0293ff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game_dir() / "versions");
        loaders.serve(server);
        server.remove(LoaderWorld::forge_installer_path() + ".sha256");
        for (const auto& [suffix, body] : c.published) {
            if (body) {
                server.serve_file(LoaderWorld::forge_installer_path() + suffix, *body);
            } else {
                server.remove(LoaderWorld::forge_installer_path() + suffix);
            }
        }
        endpoints::set(kForgeInstallerPinSetting, c.pinned_sha256);
        endpoints::set(kForgeInstallerSha1Setting, c.pinned_sha1.value_or(shipped));
        server.clear_requests();

        auto result = install_forge_internal("1.8.9", nullptr);
        if (c.message.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, kId);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.message);
            EXPECT_FALSE(fs::exists(game_dir() / "versions" / kId)) << "nothing is written";
        }
        std::vector<std::string> asked;
        for (const auto& request : server.requests()) {
            if (request.path.rfind(LoaderWorld::forge_installer_path(), 0) == 0 &&
                request.path != LoaderWorld::forge_installer_path()) {
                asked.push_back(request.path.substr(LoaderWorld::forge_installer_path().size()));
            }
        }
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(tmp_names().empty()) << "the installer is not kept";
    }
}

TEST_F(ForgeInstall, AnEndlessAnswerIsCutOffAndLeavesNothingBehind) {
    serve();
    server.set_fault(LoaderWorld::forge_installer_path(), testing::Fault{.endless = true});
    ForgeInstallEnvironment environment;
    environment.installer_size_limit = 1 << 20;
    auto result = install_forge_with("1.8.9", app.get(), environment);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Failed to download Forge installer: the answer exceeds 1048576 bytes, more than any installer");
    EXPECT_TRUE(tmp_names().empty());
    EXPECT_FALSE(fs::exists(game_dir() / "versions" / kId));
    EXPECT_FALSE(fs::exists(game_dir() / "libraries"));
}

TEST_F(ForgeInstall, RefusesBadInstallersBeforeWritingAnything) {
    serve();
    const auto zip_with = [](const std::string& profile) {
        return testing::make_zip({{"install_profile.json", profile}});
    };
    struct Case {
        std::string what;
        std::string game_version;
        std::optional<std::string> installer;  // served and pinned instead of the real one
        std::optional<std::string> pin;        // pinned instead of the served installer's digest
        int status = 200;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"another game version", "1.8.8", {}, {}, 200, "Forge is not supported for Minecraft 1.8.8"},
        {"a blank before the version", " 1.8.9", {}, {}, 200, "Forge is not supported for Minecraft  1.8.9"},
        {"a tampered installer", "1.8.9", {}, std::string(64, '0'), 200,
         "Failed to verify Forge installer 1.8.9-11.15.1.2318-1.8.9: it does not match its trusted SHA-256 from the "
         "forge_installer_sha256 setting (expected " + std::string(64, '0') + ", got {actual})"},
        {"an error page", "1.8.9", {}, {}, 404, "Failed to download Forge installer: HTTP 404 Not Found"},
        {"not a ZIP", "1.8.9", std::string("<html>maintenance</html>"), {}, 200, "Failed to open Forge installer as ZIP: "},
        {"no install profile", "1.8.9", testing::make_zip({{"version.json", "{}"}}), {}, 200,
         "Failed to find install_profile.json in Forge installer: "},
        {"a profile that is not JSON", "1.8.9", zip_with("{versionInfo"), {}, 200,
         "Failed to parse Forge install_profile.json: "},
        {"no versionInfo", "1.8.9", zip_with(R"({"install":{}})"), {}, 200, "Forge installer missing versionInfo section"},
        {"an id without a string", "1.8.9", zip_with(R"({"versionInfo":{"id":7}})"), {}, 200,
         "Forge versionInfo missing id field"},
        {"an id that climbs out", "1.8.9", zip_with(R"({"versionInfo":{"id":"../../evil"}})"), {}, 200,
         "Forge versionInfo missing id field"},
        {"an id with a backslash", "1.8.9", zip_with(R"({"versionInfo":{"id":"a\\b"}})"), {}, 200,
         "Forge versionInfo missing id field"},
        {"an empty id", "1.8.9", zip_with(R"({"versionInfo":{"id":""}})"), {}, 200, "Forge versionInfo missing id field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string served = c.installer ? *c.installer : loaders.forge_installer(server.base_url());
        server.serve_file(LoaderWorld::forge_installer_path(), served);
        endpoints::set(kForgeInstallerPinSetting, c.pin ? *c.pin : sha256(served));
        server.clear_faults(LoaderWorld::forge_installer_path());
        if (c.status != 200) server.set_fault(LoaderWorld::forge_installer_path(), testing::Fault{.status = c.status});
        server.clear_requests();

        auto result = install_forge_internal(c.game_version, app.get());
        ASSERT_FALSE(result);
        std::string expected = c.message;
        if (auto at = expected.find("{actual}"); at != std::string::npos) expected.replace(at, 8, sha256(served));
        EXPECT_EQ(result.error().substr(0, expected.size()), expected) << result.error();
        if (expected.back() != ' ') {
            EXPECT_EQ(result.error(), expected);
        }
        EXPECT_FALSE(fs::exists(game_dir() / "versions")) << "nothing is written";
        EXPECT_FALSE(fs::exists(game_dir() / "libraries"));
        if (c.game_version != "1.8.9") {
            EXPECT_EQ(server.request_count(), 0u) << "nothing is asked";
        }
    }
}

TEST_F(ForgeInstall, TurnsEachLibraryEntryIntoOneDownloadOrNone) {
    const fs::path libraries = game_dir() / "libraries";
    write_file(libraries / "present/thing/1.0/thing-1.0.jar", "");
    struct Case {
        Json entry;
        std::optional<std::string> url;  // none: left out
        std::string destination{};
        std::optional<std::string> sha1{};
    };
    const std::string host = "http://libs.test";
    const std::vector<Case> cases = {
        {{{"name", "net.minecraftforge:forge:V"}, {"url", "http://r.test/maven/"}},
         "http://r.test/maven/net/minecraftforge/forge/V/forge-V-universal.jar", "net/minecraftforge/forge/V/forge-V.jar"},
        {{{"name", "g.h:art:2.0"}}, "http://libs.test/g/h/art/2.0/art-2.0.jar", "g/h/art/2.0/art-2.0.jar"},
        {{{"name", "g.h:art:2.0"}, {"url", "http://r.test//"}}, "http://r.test/g/h/art/2.0/art-2.0.jar",
         "g/h/art/2.0/art-2.0.jar"},
        {{{"name", "g.h:art:2.0"}, {"url", 5}}, "http://libs.test/g/h/art/2.0/art-2.0.jar", "g/h/art/2.0/art-2.0.jar"},
        {{{"name", "g:a:1:natives-linux"}}, "http://libs.test/g/a/1/a-1.jar", "g/a/1/a-1.jar"},
        {{{"name", "g:a:1"}, {"rules", {{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", "osx"}}}}}}},
         std::nullopt},
        {{{"name", "g:a:1"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "windows"}}}}}}},
         "http://libs.test/g/a/1/a-1.jar", "g/a/1/a-1.jar"},
        {{{"name", "g:a:1"}, {"rules", Json::array()}}, "http://libs.test/g/a/1/a-1.jar", "g/a/1/a-1.jar"},
        {{{"name", "g:a:1"}, {"checksums", {"AB12", "cd34"}}}, "http://libs.test/g/a/1/a-1.jar", "g/a/1/a-1.jar", "AB12"},
        {{{"name", "g:a:1"}, {"checksums", Json::array()}}, "http://libs.test/g/a/1/a-1.jar", "g/a/1/a-1.jar"},
        {{{"name", "g:a:1"}, {"checksums", {5, "cd34"}}}, "http://libs.test/g/a/1/a-1.jar", "g/a/1/a-1.jar"},
        {{{"name", "present:thing:1.0"}}, std::nullopt},
        {{{"name", "g:a"}}, std::nullopt},
        {{{"name", 42}}, std::nullopt},
        {{{"url", "http://r.test"}}, std::nullopt},
        {{{"name", "g:..:1"}}, std::nullopt},
        {{{"name", "g:a:.."}}, std::nullopt},
        {{{"name", "g:a/b:1"}}, std::nullopt},
        {{{"name", "g:a:1\\x"}}, std::nullopt},
        {{{"name", "g..h:a:1"}}, std::nullopt},
        {{{"name", ".g:a:1"}}, std::nullopt},
        {{{"name", "g/h:a:1"}}, std::nullopt},
        {{{"name", ":a:1"}}, std::nullopt},
        {{{"name", "g::1"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        const auto items = forge_library_items({{"libraries", {c.entry}}}, libraries, host);
        if (!c.url) {
            EXPECT_TRUE(items.empty());
            continue;
        }
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].url, *c.url);
        EXPECT_EQ(items[0].destination, libraries / c.destination);
        EXPECT_EQ(items[0].name, c.entry["name"].get<std::string>());
        EXPECT_EQ(items[0].expected_sha1, c.sha1);
        EXPECT_FALSE(items[0].expected_size);
    }
    // Entries for the same file all stay; the batch fetches it once.
    EXPECT_EQ(forge_library_items({{"libraries", {{{"name", "g:a:1"}}, {{"name", "g:a:1"}}}}}, libraries, host).size(), 2u);
    EXPECT_TRUE(forge_library_items({{"libraries", "none"}}, libraries, host).empty());
}

TEST_F(ForgeInstall, AFailedLibraryBatchIsReportedWithTheRepositoryConnectivity) {
    loaders.forge_libraries[2].served = false;  // asm-all answers 404
    serve();
    testing::SkippingTime time;
    ForgeInstallEnvironment environment;
    environment.downloads.clock = &time;
    environment.downloads.sleeper = &time;
    std::string probed;
    environment.snapshot = [&](const std::string& url) {
        probed = url;
        return Json{{"diagnosis", "fine"}};
    };

    auto result = install_forge_with("1.8.9", app.get(), environment);
    ASSERT_FALSE(result);
    const std::string message = "Failed to download 1/4 Forge libraries: org.ow2.asm:asm-all:5.0.3";
    EXPECT_EQ(result.error(), message);
    EXPECT_EQ(probed, server.base_url() + "/forge-maven/");
    EXPECT_EQ(logged("ERROR", kModsTarget, message), 1u);
    const auto posted = reports(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["message"], message);
    EXPECT_EQ(posted[0]["component"], "Mods");
    EXPECT_EQ(posted[0]["action"], "downloadForgeLibraries");
    EXPECT_EQ(posted[0]["minecraftVersion"], "1.8.9");
    EXPECT_EQ(posted[0]["modLoader"], "Forge");
    EXPECT_EQ(posted[0]["metadata"]["connectivity"], (Json{{"diagnosis", "fine"}}));
    // No description is left, so the version does not count as installed
    // and a launch installs it again instead of running without the library.
    EXPECT_FALSE(fs::exists(version_dir()));
    EXPECT_FALSE(is_forge_installed("1.8.9"));
    EXPECT_NE(progress_lines(*app).back(), progress("Forge installed successfully!", 100, "complete"));
    // The plain game fetched beside the batch is not stored, and its client,
    // written ahead under a hidden name, is gone again.
    EXPECT_FALSE(fs::exists(game_dir() / "versions" / "1.8.9"));
    for (const auto& entry : fs::directory_iterator(game_dir())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".1.8.9.jar")) << entry.path() << " left behind";
    }
}

TEST_F(ForgeInstall, TheGameJarComesFromWhatIsAlreadyThere) {
    serve();
    // The Forge version's own JAR exists: the plain game is not looked at.
    write_file(version_dir() / (std::string(kId) + ".jar"), "mine");
    auto kept = install_forge_internal("1.8.9", nullptr);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(read_file(version_dir() / (std::string(kId) + ".jar")), "mine");
    EXPECT_EQ(server.request_count(testing::GameWorld::kManifestPath), 0u);

    // A plain 1.8.9 on disk is copied without asking for it.
    fs::remove(version_dir() / (std::string(kId) + ".jar"));
    write_file(game_dir() / "versions" / "1.8.9" / "1.8.9.jar", "plain");
    ASSERT_TRUE(install_forge_internal("1.8.9", nullptr));
    EXPECT_EQ(read_file(version_dir() / (std::string(kId) + ".jar")), "plain");
    EXPECT_EQ(server.request_count(testing::GameWorld::kManifestPath), 0u);
}

TEST_F(ForgeInstall, APlainGameThatCannotBeFetchedFailsTheInstall) {
    serve();
    server.serve_json(std::string(testing::GameWorld::kManifestPath), R"({"versions":[]})");
    auto result = install_forge_internal("1.8.9", app.get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Failed to download vanilla version 1.8.9 required by Forge: Version 1.8.9 not found in manifest");
}

TEST_F(ForgeInstall, AProfileWithoutLibrariesGoesFromHalfwayToDone) {
    loaders.version_info_overrides = {{"libraries", nullptr}};
    serve();
    ASSERT_TRUE(install_forge_internal("1.8.9", app.get()));
    const auto events = progress_lines(*app);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], progress("Downloading Forge libraries...", 50, "libraries"));
    EXPECT_EQ(events[3], progress("Forge installed successfully!", 100, "complete"));
    EXPECT_FALSE(fs::exists(game_dir() / "libraries"));
}

}  // namespace
}  // namespace orvalis::commands::mods
