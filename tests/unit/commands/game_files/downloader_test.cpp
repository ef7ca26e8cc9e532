// The downloader commands' pieces that need no network: the progress event,
// the progress figures of an install, the failure texts and breakdown of
// its reports, the installed-versions listing and the partial-file clean-up.
#include "commands/game_files/downloader.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "game_world.hpp"
#include "lib/registry.hpp"
#include "recording_app_handle.hpp"
#include "temp_dir.hpp"

namespace orvalis::commands::downloader {
namespace {

namespace fs = std::filesystem;
using downloading::download_manager::BatchProgress;
using downloading::download_manager::DownloadFailure;
using downloading::download_manager::DownloadSummary;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::downloader";

// Runs a synchronous command through the dispatcher and answers its value.
OJson call_sync(std::string_view name, bool expect_ok = true) {
    app::bind_all_handlers();
    bool answered = false;
    OJson value;
    bool ok = false;
    EXPECT_TRUE(lib::dispatch(name, Json::object(), nullptr, [&](bool success, const OJson& answer) {
        ok = success;
        value = answer;
        answered = true;
    }));
    EXPECT_TRUE(answered) << name << " was not answered inline";
    EXPECT_EQ(ok, expect_ok) << to_compact(value);
    return value;
}

// ------------------------------------------------------------ progress event

TEST(DownloadProgressEvent, PercentageIsCurrentOverTotalIn32BitFloatWithoutClamping) {
    struct Case {
        std::uint64_t current, total;
        std::string percentage;  // as written in the payload
    };
    const Case cases[] = {
        {25, 100, "25.0"},   {0, 100, "0.0"},      {100, 100, "100.0"}, {150, 100, "150.0"},
        {7, 0, "0.0"},       {0, 0, "0.0"},        {1, 3, "33.333336"}, {26, 100, "26.0"},
        {98, 100, "98.0"},   {1, 1000, "0.1"},
        // The 32-bit quotient times 100 is not always the whole current value.
        {30, 100, "30.000002"}, {70, 100, "70.0"},
    };
    for (const auto& c : cases) {
        const auto payload = to_json(make_download_progress("s", c.current, c.total, "", std::nullopt));
        EXPECT_EQ(payload["percentage"].dump(), c.percentage) << c.current << "/" << c.total;
    }
}

TEST(DownloadProgressEvent, WritesFiveKeysInOrderAndTheErrorOnlyWhenThereIsOne) {
    EXPECT_EQ(to_compact(to_json(make_download_progress("Libraries: 1/3", 38, 100, "alpha", std::nullopt))),
              R"({"status":"Libraries: 1/3","current":38,"total":100,"file_name":"alpha","percentage":38.0})");
    EXPECT_EQ(to_compact(to_json(make_download_progress("Error", 10, 100, "", std::string("HTTP error: 404 Not Found")))),
              R"({"status":"Error","current":10,"total":100,"file_name":"","percentage":10.0,"error":"HTTP error: 404 Not Found"})");
}

TEST(DownloadProgressEvent, IsEmittedUnderItsEventName) {
    testing::RecordingAppHandle app;
    emit_download_progress(app, "Complete!", 100, 100, "Skipped 2 already downloaded files");
    const auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "download-progress");
    EXPECT_EQ(to_compact(events[0].second),
              R"({"status":"Complete!","current":100,"total":100,"file_name":"Skipped 2 already downloaded files","percentage":100.0})");
}

TEST(DownloadProgressEvent, TheCommandAlwaysAnswersTheIdleRecord) {
    EXPECT_EQ(to_compact(call_sync("get_download_progress")),
              R"({"status":"idle","current":0,"total":0,"file_name":"","percentage":0.0})");
}

// ------------------------------------------------------ install progress steps

TEST(InstallProgress, ClientJarStepFollowsBytesAttemptAndDeclaredLength) {
    constexpr std::uint64_t MiB = 1048576;
    struct Case {
        std::uint64_t received;
        std::optional<std::uint64_t> declared;
        std::uint32_t attempt;
        std::uint64_t description_size;
        InstallStep expected;
    };
    const Case cases[] = {
        {0, 10 * MiB, 0, 1, {"Downloading client JAR...", 10, "0.0MB / 10.0MB"}},
        {5 * MiB, 10 * MiB, 0, 1, {"Downloading client JAR...", 15, "5.0MB / 10.0MB"}},
        {10 * MiB, 10 * MiB, 0, 1, {"Downloading client JAR...", 20, "10.0MB / 10.0MB"}},
        {3 * MiB, 4 * MiB, 1, 1, {"Downloading client JAR (retry 1)...", 17, "3.0MB / 4.0MB"}},
        {999, 1000, 2, 1, {"Downloading client JAR (retry 2)...", 19, "0.0MB / 0.0MB"}},
        // Without a declared length the bar waits at 10 and shows the description's size.
        {6 * MiB, std::nullopt, 0, 25 * MiB, {"Downloading client JAR...", 10, "6.0MB / 25.0MB"}},
        {12, 0, 0, 5, {"Downloading client JAR...", 20, "0.0MB / 0.0MB"}},
        // More than declared never passes 20.
        {20 * MiB, 10 * MiB, 0, 1, {"Downloading client JAR...", 20, "20.0MB / 10.0MB"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jar_progress_step(c.received, c.declared, c.attempt, c.description_size), c.expected)
            << c.received << " of " << c.declared.value_or(0) << ", attempt " << c.attempt;
    }
}

TEST(InstallProgress, BatchStepsMapBytesOrCountsOntoTheirBands) {
    struct Case {
        BatchProgress progress;
        InstallStep library;
        InstallStep asset;
    };
    const Case cases[] = {
        {{"alpha", 1, 3, 50, 100, 2},
         {"Libraries: 1/3 (2 active)", 38, "alpha"},
         {"Assets: 1/3 \u2022 0.0MB", 74, "alpha"}},
        {{"Complete", 3, 3, 100, 100, 0}, {"Libraries: 3/3", 50, "Complete"}, {"Assets: 3/3 \u2022 0.0MB", 98, "Complete"}},
        // No sizes known: the count decides.
        {{"b", 1, 4, 0, 0, 0}, {"Libraries: 1/4", 32, "b"}, {"Assets: 1/4 \u2022 0.0MB", 62, "b"}},
        {{"Skipped 2 already downloaded", 2, 2, 3 * 1048576, 3 * 1048576, 0},
         {"Libraries: 2/2", 50, "Skipped 2 already downloaded"},
         {"Assets: 2/2 \u2022 3.0MB", 98, "Skipped 2 already downloaded"}},
        {{"x", 0, 0, 0, 0, 0}, {"Libraries: 0/0", 26, "x"}, {"Assets: 0/0 \u2022 0.0MB", 50, "x"}},
        // More bytes than expected is not clamped.
        {{"y", 1, 1, 200, 100, 0}, {"Libraries: 1/1", 74, "y"}, {"Assets: 1/1 \u2022 0.0MB", 146, "y"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(library_progress_step(c.progress), c.library) << c.progress.current_file;
        EXPECT_EQ(asset_progress_step(c.progress), c.asset) << c.progress.current_file;
    }
}

TEST(InstallProgress, BatchConcurrencyIsAtLeastOneAndAtMostSixtyFour) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {6, 6}, {64, 64}, {65, 64}, {100, 64}};
    for (auto [setting, expected] : cases) EXPECT_EQ(batch_concurrency(setting), expected) << setting;
}

TEST(InstallProgress, DescriptionFallsBackToTheLegacyHostOnlyForPrimaryUrls) {
    struct Case {
        std::string url;
        std::vector<std::string> expected;
    };
    const std::string primary = "piston-meta.example";
    const std::string legacy = "launchermeta.example";
    const Case cases[] = {
        {"https://piston-meta.example/v1/packages/ab/1.20.1.json",
         {"https://piston-meta.example/v1/packages/ab/1.20.1.json",
          "https://launchermeta.example/v1/packages/ab/1.20.1.json"}},
        {"https://mirror.example/v1/packages/ab/1.20.1.json", {"https://mirror.example/v1/packages/ab/1.20.1.json"}},
        // Every occurrence is swapped.
        {"https://piston-meta.example/piston-meta.example.json",
         {"https://piston-meta.example/piston-meta.example.json", "https://launchermeta.example/launchermeta.example.json"}},
    };
    for (const auto& c : cases) EXPECT_EQ(description_candidates(c.url, primary, legacy), c.expected) << c.url;
    // A swap that changes nothing adds nothing.
    EXPECT_EQ(description_candidates("http://127.0.0.1:5000/a.json", "127.0.0.1:5000", "127.0.0.1:5000"),
              std::vector<std::string>{"http://127.0.0.1:5000/a.json"});
}

TEST(InstallProgress, UrlPartsOfServerAddresses) {
    struct Case {
        std::string url, authority, host;
    };
    const Case cases[] = {
        {"https://piston-meta.mojang.com/mc/game/version_manifest_v2.json", "piston-meta.mojang.com",
         "piston-meta.mojang.com"},
        {"http://127.0.0.1:41234/assets", "127.0.0.1:41234", "127.0.0.1"},
        {"https://user@host.example:8443/x?y", "user@host.example:8443", "host.example"},
        {"http://[::1]:8080/", "[::1]:8080", "::1"},
        {"https://resources.example", "resources.example", "resources.example"},
        {"ftp://files.example/x", "ftp://files.example/x", "ftp://files.example/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_authority(c.url), c.authority) << c.url;
        EXPECT_EQ(url_host_name(c.url), c.host) << c.url;
    }
}

// ------------------------------------------------------------ failure reports

DownloadSummary summary_with(std::vector<DownloadFailure> failures, std::size_t succeeded = 0, std::size_t skipped = 0) {
    DownloadSummary s;
    s.failures = std::move(failures);
    s.succeeded = succeeded;
    s.skipped = skipped;
    s.total = succeeded + skipped + s.failures.size();
    return s;
}

TEST(InstallFailureReport, EachFailureCountsForTheFirstCauseItsTextNames) {
    struct Case {
        std::string error;
        std::string cause;
    };
    const Case cases[] = {
        {"Failed after 11 attempts: Download timed out - connection may be unstable", "timeout"},
        {"Failed after 11 attempts: Connection timed out", "timeout"},
        {"read timeout", "timeout"},
        {"Failed after 11 attempts: SHA1 mismatch: expected ab, got cd (file size: Some(3), expected size: Some(3), "
         "download took 0.1s)",
         "sha1_mismatch"},
        {"SHA1 mismatch after timeout", "timeout"},
        {"Failed after 11 attempts: Size mismatch: expected 3 bytes, got 2 bytes (download took 0.0s)", "size_mismatch"},
        {"Failed after 11 attempts: Failed to connect", "connection_failed"},
        {"Connection reset by peer", "connection_failed"},
        {"connection reset by peer", "other"},
        {"SHA1 compute error: temp file disappeared after download", "file_disappeared"},
        {"Rename error: No such file or directory (os error 2)", "file_disappeared"},
        {"os error 5", "file_disappeared"},
        {"The system cannot find the file specified", "file_disappeared"},
        {"PermissionDenied", "file_disappeared"},
        {"Failed after 11 attempts: HTTP 404 Not Found", "other"},
    };
    for (const auto& c : cases) {
        const Json breakdown = error_breakdown(summary_with({{"lib", c.error}}), summary_with({}));
        Json expected{{"timeout", 0}, {"sha1_mismatch", 0}, {"size_mismatch", 0}, {"connection_failed", 0},
                      {"file_disappeared", 0}, {"other", 0}};
        expected[c.cause] = 1;
        EXPECT_EQ(breakdown, expected) << c.error;
    }
}

TEST(InstallFailureReport, BreakdownAddsLibrariesAndAssetsUpToTheFailureCount) {
    const auto libs = summary_with({{"a", "timed out"}, {"b", "HTTP 500"}});
    const auto assets = summary_with({{"c", "timed out"}, {"d", "Size mismatch"}, {"e", "Failed to connect"}});
    EXPECT_EQ(to_compact(error_breakdown(libs, assets)),
              R"({"connection_failed":1,"file_disappeared":0,"other":1,"sha1_mismatch":0,"size_mismatch":1,"timeout":2})");
}

TEST(InstallFailureReport, IncompleteDownloadTextListsLibrariesAndAtMostFiveAssets) {
    auto assets_failing = [](std::size_t n) {
        std::vector<DownloadFailure> failures;
        for (std::size_t i = 1; i <= n; ++i) failures.push_back({"asset" + std::to_string(i), "HTTP 404"});
        return summary_with(failures);
    };
    const std::string head3 =
        "Download incomplete: 3 libraries and 0 assets failed to download. Check your internet connection and try again.\n";
    EXPECT_EQ(incomplete_download_message(summary_with({{"a:a:1", "e1"}, {"b:b:1", "e2"}, {"c:c:1", "e3"}}),
                                          summary_with({})),
              head3 + "  Library 'a:a:1': e1\n  Library 'b:b:1': e2\n  Library 'c:c:1': e3");

    const std::string five_lines =
        "  Asset 'asset1': HTTP 404\n  Asset 'asset2': HTTP 404\n  Asset 'asset3': HTTP 404\n"
        "  Asset 'asset4': HTTP 404\n  Asset 'asset5': HTTP 404";
    EXPECT_EQ(incomplete_download_message(summary_with({}), assets_failing(5)),
              "Download incomplete: 0 libraries and 5 assets failed to download. Check your internet connection and try "
              "again.\n" +
                  five_lines);
    EXPECT_EQ(incomplete_download_message(summary_with({{"lib", "x"}}), assets_failing(7)),
              "Download incomplete: 1 libraries and 7 assets failed to download. Check your internet connection and try "
              "again.\n  Library 'lib': x\n" +
                  five_lines + "\n  ...and 2 more assets");
}

// Files this computer could not write make the message tell that cause, not
// the network: the first such file's own text follows the counts, whatever
// failed before it.
TEST(InstallFailureReport, IncompleteDownloadTextKeepsTheCauseOfAFileThatCouldNotBeSaved) {
    const std::string full = R"(Write error: No space left on device (os error 28) in folder "/g/assets/objects/ab")";
    auto with_local = [&](std::string name) { return DownloadFailure{std::move(name), full, true}; };
    struct Case {
        std::string label;
        DownloadSummary libraries;
        DownloadSummary assets;
        std::string head;
    };
    const Case cases[] = {
        {"only the disk", summary_with({}), summary_with({with_local("a1"), with_local("a2")}),
         "Download incomplete: 0 libraries and 2 assets failed to download. They could not be saved on this computer: " +
             full},
        {"a network failure first", summary_with({{"lib", "Failed after 11 attempts: Failed to connect"}}),
         summary_with({with_local("a1")}),
         "Download incomplete: 1 libraries and 1 assets failed to download. They could not be saved on this computer: " +
             full},
    };
    for (const auto& c : cases) {
        const std::string text = incomplete_download_message(c.libraries, c.assets);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.head) << c.label;
    }
}

TEST(InstallFailureReport, IncompleteDownloadMetadataCarriesCountsBreakdownAndDiagnosis) {
    const auto libs = summary_with({{"a", "timed out"}}, 4, 2);
    const auto assets = summary_with({}, 10, 5);
    const Json metadata = incomplete_download_metadata(libs, assets, "dns:OK(1ms)|http:OK(2ms,200)");
    EXPECT_EQ(to_compact(metadata),
              R"x({"error_breakdown":{"connection_failed":0,"file_disappeared":0,"other":0,"sha1_mismatch":0,)x"
              R"x("size_mismatch":0,"timeout":1},"failed_assets":0,"failed_libs":1,"network_diag":"dns:OK(1ms)|http:OK(2ms,200)",)x"
              R"x("skipped_assets":5,"skipped_libs":2,"succeeded_assets":10,"succeeded_libs":4})x");
}

// --------------------------------------------------------- installed versions

class InstalledVersions : public ::testing::Test {
protected:
    // A version folder with the given files (name -> bytes).
    void make_version(const std::string& id, const std::map<std::string, std::string>& files) {
        for (const auto& [name, bytes] : files) write_file(versions() / id / name, bytes);
    }
    void make_complete(const std::string& id, const std::string& type = "release") {
        make_version(id, {{id + ".jar", "PK jar"}, {id + ".json", R"({"id":")" + id + R"(","type":")" + type + R"("})"},
                          {".download_complete", id}});
    }
    fs::path versions() const { return home_.game_dir() / "versions"; }
    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        for (const auto& v : get_installed_versions()) ids.push_back(v.id);
        return ids;
    }

    testing::WorldHome home_;
};

TEST_F(InstalledVersions, NoVersionsFolderListsNothing) {
    EXPECT_TRUE(get_installed_versions().empty());
    EXPECT_EQ(to_compact(call_sync("get_installed_versions")), "[]");
}

TEST_F(InstalledVersions, ListsCompleteVersionsInDescendingByteOrderWithoutBrokenOnes) {
    make_complete("1.20.1");
    make_complete("1.9");
    make_complete("fabric-loader-0.15.0-1.20.1");
    make_version("broken", {{"broken.json", R"({"type":"release"})"}});
    write_file(versions() / "stray-file.jar", "not a folder");

    EXPECT_EQ(to_compact(call_sync("get_installed_versions")),
              R"([{"id":"fabric-loader-0.15.0-1.20.1","type":"release","lastPlayed":null},)"
              R"({"id":"1.9","type":"release","lastPlayed":null},{"id":"1.20.1","type":"release","lastPlayed":null}])");
}

TEST_F(InstalledVersions, RepairsTheMarkerOfNonEmptyVersionsOnly) {
    make_version("1.19.4", {{"1.19.4.jar", "PK jar"}, {"1.19.4.json", R"({"type":"old_beta"})"}});
    make_version("1.18", {{"1.18.jar", ""}, {"1.18.json", R"({"type":"release"})"}});
    make_version("1.17", {{"1.17.jar", "PK"}, {"1.17.json", ""}});

    const auto versions_listed = get_installed_versions();
    ASSERT_EQ(versions_listed.size(), 1u);
    EXPECT_EQ(versions_listed[0], (InstalledVersion{"1.19.4", "old_beta", std::nullopt}));
    EXPECT_EQ(read_file(versions() / "1.19.4" / ".download_complete"), "1.19.4");
    EXPECT_FALSE(fs::exists(versions() / "1.18" / ".download_complete"));
    EXPECT_FALSE(fs::exists(versions() / "1.17" / ".download_complete"));
    EXPECT_EQ(home_.count("DEBUG", kTarget, "Retroactively created download marker for version 1.19.4"), 1u);

    // The repaired marker counts from now on, without a second repair.
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"1.19.4"});
    EXPECT_EQ(home_.count("DEBUG", kTarget, "Retroactively created download marker for version 1.19.4"), 1u);
}

TEST_F(InstalledVersions, NeverMarksAnInstallThatStartedAndDidNotComplete) {
    // A failed or cut-off install: its files are in place, the start marker
    // too. One that completed after an earlier failure keeps its marker.
    make_version("1.20.1", {{"1.20.1.jar", "PK jar"}, {"1.20.1.json", R"({"type":"release"})"}, {".download_started", "1.20.1"}});
    make_version("1.19.4", {{"1.19.4.jar", "PK jar"},
                            {"1.19.4.json", R"({"type":"release"})"},
                            {".download_started", "1.19.4"},
                            {".download_complete", "1.19.4"}});

    EXPECT_EQ(listed_ids(), std::vector<std::string>{"1.19.4"});
    EXPECT_FALSE(fs::exists(versions() / "1.20.1" / ".download_complete"));
    EXPECT_EQ(home_.count("DEBUG", kTarget, "Retroactively created download marker for version 1.20.1"), 0u);
}

TEST_F(InstalledVersions, TypeIsReleaseUnlessTheDescriptionHasAStringType) {
    struct Case {
        std::string id, json, type;
    };
    const Case cases[] = {
        {"a-snapshot", R"({"type":"snapshot"})", "snapshot"},
        {"b-number", R"({"type":5})", "release"},
        {"c-not-json", "this is { not json", "release"},
        {"d-array", R"(["type","snapshot"])", "release"},
        {"e-no-type", R"({"id":"e"})", "release"},
    };
    for (const auto& c : cases) make_version(c.id, {{c.id + ".jar", "PK"}, {c.id + ".json", c.json}, {".download_complete", c.id}});
    const auto listed = get_installed_versions();
    ASSERT_EQ(listed.size(), std::size(cases));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Case& c = cases[std::size(cases) - 1 - i];  // descending ids
        EXPECT_EQ(listed[i].id, c.id);
        EXPECT_EQ(listed[i].type, c.type) << c.id;
        EXPECT_FALSE(listed[i].last_played.has_value());
    }
}

TEST_F(InstalledVersions, ALinkToAVersionFolderCounts) {
    make_complete("1.20.4");
    fs::create_symlink(versions() / "1.20.4", versions() / "linked");
    write_file(versions() / "1.20.4" / "linked.jar", "PK");
    write_file(versions() / "1.20.4" / "linked.json", R"({"type":"release"})");
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"linked", "1.20.4"}));
}

// ------------------------------------------------------ partial download clean-up

class PartialCleanup : public ::testing::Test {
protected:
    fs::path game() const { return home_.game_dir(); }
    testing::WorldHome home_;
};

TEST(PartialDownloadNames, OnlyTmpExtensionsAndDownloadTmpAreRemoved) {
    const std::pair<std::string, bool> cases[] = {
        {"x.jar.tmp", true},        {"1.20.1.download.tmp", true}, {"x.tmp", true},   {"a..tmp", true},
        {".tmp", false},            {"abcd.download", false},      {"x.TMP", false},  {"x.tmpx", false},
        {"tmp", false},             {"x.jar", false},              {".download.tmp", true},
    };
    for (const auto& [name, partial] : cases) EXPECT_EQ(is_partial_download_name(name), partial) << name;
}

TEST_F(PartialCleanup, RemovesPartialFilesInTheThreeFoldersAndCountsThem) {
    write_file(game() / "libraries/a/b/x.jar.tmp", std::string(100, 'l'));
    write_file(game() / "versions/1.20.1/1.20.1.download.tmp", std::string(200, 'v'));
    write_file(game() / "assets/objects/ab/abcd.download", "resumable");
    write_file(game() / "versions/1.20.1/1.20.1.TMP", "upper");
    write_file(game() / "versions/1.20.1/.tmp", "hidden");
    write_file(game() / "cache/elsewhere.tmp", "outside the three folders");

    EXPECT_EQ(to_compact(call_sync("clear_partial_downloads")), R"({"files_removed":2,"bytes_freed":300})");
    EXPECT_FALSE(fs::exists(game() / "libraries/a/b/x.jar.tmp"));
    EXPECT_FALSE(fs::exists(game() / "versions/1.20.1/1.20.1.download.tmp"));
    for (const char* kept : {"assets/objects/ab/abcd.download", "versions/1.20.1/1.20.1.TMP", "versions/1.20.1/.tmp",
                             "cache/elsewhere.tmp"}) {
        EXPECT_TRUE(fs::exists(game() / kept)) << kept;
    }
    EXPECT_EQ(home_.count("INFO", kTarget,
                          "Removed partial download: \"" + (game() / "libraries/a/b/x.jar.tmp").string() + "\""),
              1u);
    EXPECT_EQ(home_.count("INFO", kTarget, "Cleared 2 partial download files, freed 300 bytes"), 1u);
}

TEST_F(PartialCleanup, NoGameDirectoryClearsNothing) {
    EXPECT_EQ(clear_partial_downloads(), (PartialCleanupResult{0, 0}));
    EXPECT_EQ(home_.count("INFO", kTarget, "Cleared 0 partial download files, freed 0 bytes"), 1u);
}

TEST_F(PartialCleanup, NeverLeavesTheGameDirectoryThroughLinks) {
    testing::TempDir outside;
    write_file(outside.path() / "dir/y.tmp", "123");
    write_file(outside.path() / "file.tmp", "4567");
    write_file(game() / "libraries/org/x.tmp", "12345");
    // Each link points out of the game directory, or back into its own
    // folder: none is entered, none is deleted.
    const std::pair<fs::path, fs::path> links[] = {
        {outside.path() / "dir", game() / "libraries/org/elsewhere"},
        {outside.path() / "dir", game() / "assets"},
        {outside.path() / "file.tmp", game() / "versions/1.20.1/linked.tmp"},
        {game() / "libraries", game() / "libraries/org/loop"},
    };
    for (const auto& [target, link] : links) {
        fs::create_directories(link.parent_path());
        if (fs::is_directory(target)) {
            fs::create_directory_symlink(target, link);
        } else {
            fs::create_symlink(target, link);
        }
    }

    EXPECT_EQ(clear_partial_downloads(), (PartialCleanupResult{1, 5}));
    EXPECT_FALSE(fs::exists(game() / "libraries/org/x.tmp"));
    EXPECT_EQ(read_file(outside.path() / "dir/y.tmp"), "123");
    EXPECT_EQ(read_file(outside.path() / "file.tmp"), "4567");
    for (const auto& [target, link] : links) EXPECT_TRUE(fs::is_symlink(link)) << link;
}

}  // namespace
}  // namespace orvalis::commands::downloader
