#include "downloading/parallel_downloader.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "downloader_fixture.hpp"
#include "lib/endpoints.hpp"
#include "minecraft/assets.hpp"
#include "payload.hpp"
#include "temp_dir.hpp"
#include "util/digest.hpp"
#include "util/paths.hpp"
#include "virtual_time.hpp"

namespace orvalis::downloading::parallel_downloader {
namespace {

using minecraft::version::Artifact;
using minecraft::version::AssetIndexFile;
using minecraft::version::AssetObject;
using minecraft::version::Library;
using minecraft::version::LibraryDownloads;
using minecraft::version::OsRule;
using minecraft::version::Rule;
using minecraft::version::VersionDetails;
using testing::FixedRng;
using testing::FixtureServer;
using testing::LogCapture;
using testing::read_file;
using testing::RecordingSleeper;
using testing::sha1_of;
using testing::TempDir;
using testing::VirtualClock;

Artifact artifact(std::string path, const std::string& bytes, std::string url = "http://unused/") {
    return Artifact{std::move(path), sha1_of(bytes), bytes.size(), std::move(url)};
}

Library library(std::string name, std::optional<Artifact> main,
                std::optional<std::unordered_map<std::string, Artifact>> classifiers = std::nullopt,
                std::optional<std::vector<Rule>> rules = std::nullopt) {
    Library lib;
    lib.name = std::move(name);
    lib.downloads = LibraryDownloads{std::move(main), std::move(classifiers)};
    lib.rules = std::move(rules);
    return lib;
}

// Allowed only on a system that does not exist.
std::vector<Rule> elsewhere_only() { return {Rule{"allow", OsRule{"no-such-os", std::nullopt}}}; }

std::vector<std::string> names_of(const std::vector<DownloadItem>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.name);
    return names;
}

// --- Plans -------------------------------------------------------------------------

TEST(LibraryPlanTest, EachAllowedLibraryGivesItsArtifactAndEveryClassifier) {
    VersionDetails version;
    version.libraries = {
        library("org:main:1", artifact("org/main/1/main-1.jar", "main")),
        library("org:natives:2", artifact("org/natives/2/natives-2.jar", "n"),
                std::unordered_map<std::string, Artifact>{{"natives-linux", artifact("org/n/2/n-linux.jar", "nl")}}),
        library("org:elsewhere:1", artifact("org/elsewhere.jar", "e"),
                std::unordered_map<std::string, Artifact>{{"natives-x", artifact("org/e-x.jar", "ex")}},
                elsewhere_only()),
        library("org:nodownloads:1", std::nullopt),
        library("org:onlyclassifiers:1", std::nullopt,
                std::unordered_map<std::string, Artifact>{{"natives-osx", artifact("org/oc/oc-osx.jar", "o")}}),
    };
    version.libraries[3].downloads.reset();

    const std::filesystem::path root = "/game/libraries";
    auto plan = plan_library_downloads(root, version);

    EXPECT_TRUE(plan.refused.empty());
    EXPECT_EQ(names_of(plan.items), (std::vector<std::string>{"org:main:1", "org:natives:2",
                                                              "org:natives:2 (natives-linux)",
                                                              "org:onlyclassifiers:1 (natives-osx)"}));
    const auto& main = plan.items[0];
    EXPECT_EQ(main.destination, root / "org" / "main" / "1" / "main-1.jar");
    EXPECT_EQ(main.url, "http://unused/");
    EXPECT_EQ(main.expected_size, std::optional<std::uint64_t>(4));
    EXPECT_EQ(main.expected_sha1, std::optional<std::string>(sha1_of("main")));
    EXPECT_EQ(plan.items[2].destination, root / "org" / "n" / "2" / "n-linux.jar");
}

TEST(LibraryPlanTest, ALibraryWithTwoClassifiersGivesThreeItems) {
    VersionDetails version;
    version.libraries = {library("lwjgl:3", artifact("l/l.jar", "l"),
                                 std::unordered_map<std::string, Artifact>{{"natives-linux", artifact("l/ln.jar", "a")},
                                                                           {"natives-macos", artifact("l/lm.jar", "b")}})};
    auto names = names_of(plan_library_downloads("/g/libraries", version).items);
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"lwjgl:3", "lwjgl:3 (natives-linux)", "lwjgl:3 (natives-macos)"}));
}

TEST(LibraryPlanTest, AnArtifactPathLeavingTheLibrariesDirectoryIsRefused) {
    struct Case {
        std::string path;
        bool refused;
    };
    const Case cases[] = {
        {"../escape.jar", true},
        {"org/../../escape.jar", true},
        {"/etc/passwd", true},
        {"org\\..\\..\\escape.jar", true},
        {"", true},
        {"org/./a/../ok.jar", false},
    };
    for (const auto& c : cases) {
        VersionDetails version;
        version.libraries = {library("evil:lib:1", artifact(c.path, "x"))};
        auto plan = plan_library_downloads("/g/libraries", version);
        EXPECT_EQ(plan.refused.size(), c.refused ? 1u : 0u) << c.path;
        EXPECT_EQ(plan.items.size(), c.refused ? 0u : 1u) << c.path;
        if (c.refused) {
            EXPECT_EQ(plan.refused[0].name, "evil:lib:1");
            EXPECT_EQ(plan.refused[0].error.rfind("Refused library path outside the libraries directory: ", 0), 0u)
                << plan.refused[0].error;
        } else {
            EXPECT_EQ(plan.items[0].destination, std::filesystem::path("/g/libraries/org/ok.jar"));
        }
    }
}

TEST(AssetPlanTest, AnObjectLivesUnderItsFirstTwoHashCharacters) {
    const std::string hash = "ab" + std::string(38, '3');
    AssetIndexFile index;
    index.objects = {{"minecraft/sounds/a.ogg", AssetObject{hash, 1234}}};
    auto plan = plan_asset_downloads("/g/assets/objects", "http://assets.test", index);
    ASSERT_EQ(plan.items.size(), 1u);
    const auto& item = plan.items[0];
    EXPECT_EQ(item.url, "http://assets.test/ab/" + hash);
    EXPECT_EQ(item.destination, std::filesystem::path("/g/assets/objects/ab/" + hash));
    EXPECT_EQ(item.name, "minecraft/sounds/a.ogg");
    EXPECT_EQ(item.expected_size, std::optional<std::uint64_t>(1234));
    EXPECT_EQ(item.expected_sha1, std::optional<std::string>(hash));
}

TEST(AssetPlanTest, AHashThatCannotNameAnObjectFileIsRefused) {
    const std::string bad[] = {"a", "", "../../../../etc/passwd", "ab/../../x", "..aaaa", "/abs", "a\\b", "\xc3\xa9z"};
    for (const auto& hash : bad) {
        AssetIndexFile index;
        index.objects = {{"n", AssetObject{hash, 1}}};
        auto plan = plan_asset_downloads("/g/assets/objects", "http://a", index);
        EXPECT_TRUE(plan.items.empty()) << hash;
        ASSERT_EQ(plan.refused.size(), 1u) << hash;
        EXPECT_EQ(plan.refused[0].name, "n");
    }
}

// --- Batches against the fixture server --------------------------------------------

class ParallelDownloaderTest : public testing::DownloaderFixture {
protected:
    ParallelDownloaderTest() : DownloaderFixture(kLogTarget) {}

    ParallelDownloader front_end() {
        auto config = DownloadConfig::standard(4);
        config.max_retries = 1;
        auto made = ParallelDownloader::create(dir.path(), config, server.url("/assets"), effects());
        EXPECT_TRUE(made.ok());
        return std::move(made.value());
    }
};

TEST_F(ParallelDownloaderTest, AssetsSharingAHashAreFetchedOnce) {
    const std::string a = "first object", b = "second object";
    const auto ha = sha1_of(a), hb = sha1_of(b);
    server.serve_file("/assets/" + ha.substr(0, 2) + "/" + ha, a);
    server.serve_file("/assets/" + hb.substr(0, 2) + "/" + hb, b);
    AssetIndexFile index;
    index.objects = {{"one.png", AssetObject{ha, a.size()}},
                     {"two.png", AssetObject{hb, b.size()}},
                     {"one-again.png", AssetObject{ha, a.size()}}};

    std::vector<BatchProgress> seen;
    auto summary = front_end().download_assets(index, [&](const BatchProgress& p) { seen.push_back(p); });

    EXPECT_EQ(summary, (DownloadSummary{3, 2, 1, {}}));
    EXPECT_EQ(read_file(dir.path() / "assets" / "objects" / ha.substr(0, 2) / ha), a);
    EXPECT_EQ(read_file(dir.path() / "assets" / "objects" / hb.substr(0, 2) / hb), b);
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "assets" / "indexes"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO Downloading 3 asset files in parallel"});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().current_file, "Complete");
}

TEST_F(ParallelDownloaderTest, AnEmptyIndexIsAnsweredWithZerosAndNoCallback) {
    int calls = 0;
    auto summary = front_end().download_assets(AssetIndexFile{}, [&](const BatchProgress&) { ++calls; });
    EXPECT_EQ(summary, (DownloadSummary{0, 0, 0, {}}));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ParallelDownloaderTest, LibrariesLandBelowLibrariesAndAnEscapingPathIsReportedNotWritten) {
    const std::string jar = "library bytes";
    server.serve_file("/maven/org/a/1/a-1.jar", jar);
    server.serve_file("/maven/evil.jar", "evil");
    VersionDetails version;
    version.libraries = {library("org:a:1", artifact("org/a/1/a-1.jar", jar, server.url("/maven/org/a/1/a-1.jar"))),
                         library("evil:b:1", artifact("../../outside.jar", "evil", server.url("/maven/evil.jar")))};

    auto summary = front_end().download_libraries(version, nullptr);

    EXPECT_EQ(summary.total, 2u);
    EXPECT_EQ(summary.succeeded, 1u);
    EXPECT_EQ(summary.skipped, 0u);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].name, "evil:b:1");
    EXPECT_EQ(summary.failures[0].error.rfind("Refused library path outside the libraries directory: ", 0), 0u);
    EXPECT_EQ(read_file(dir.path() / "libraries" / "org" / "a" / "1" / "a-1.jar"), jar);
    EXPECT_EQ(server.request_count("/maven/evil.jar"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "outside.jar"));
    EXPECT_EQ(log.lines_starting("INFO "), std::vector<std::string>{"INFO Downloading 1 library files in parallel"});
}

TEST_F(ParallelDownloaderTest, WithConcurrencyFetchesAssetsFromTheAssetHostSetting) {
    const std::string object = "sound";
    const auto hash = sha1_of(object);
    server.serve_file("/" + hash.substr(0, 2) + "/" + hash, object);
    endpoints::set("resources", server.base_url());
    auto made = ParallelDownloader::with_concurrency(dir.path(), 3);
    endpoints::reset();
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->base_dir(), dir.path());

    AssetIndexFile index;
    index.objects = {{"s.ogg", AssetObject{hash, object.size()}}};
    auto summary = made->download_assets(index, nullptr);
    EXPECT_EQ(summary, (DownloadSummary{1, 1, 0, {}}));
    EXPECT_EQ(read_file(dir.path() / "assets" / "objects" / hash.substr(0, 2) / hash), object);
}

TEST(AssetManagerTest, DirectoriesAreCreatedOnceAskedAndNamedWithoutCreating) {
    TempDir dir;
    minecraft::assets::AssetManager assets(dir.path() / "game");
    EXPECT_EQ(assets.get_indexes_dir(), dir.path() / "game" / "assets" / "indexes");
    EXPECT_FALSE(std::filesystem::exists(assets.get_indexes_dir()));
    ASSERT_TRUE(assets.ensure_directories().ok());
    EXPECT_TRUE(std::filesystem::is_directory(assets.get_indexes_dir()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "game" / "assets" / "objects"));
    EXPECT_TRUE(assets.ensure_directories().ok());

    testing::write_file(dir.path() / "blocked" / "assets", "a file where the folder should be");
    auto blocked = minecraft::assets::AssetManager(dir.path() / "blocked").ensure_directories();
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), "Not a directory (os error 20): a file stands where a folder must go: " +
                                   paths::quoted_path(dir.path() / "blocked" / "assets"));
}

}  // namespace
}  // namespace orvalis::downloading::parallel_downloader
