#include "commands/mods/mod_install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "fixed_clock.hpp"
#include "log_capture.hpp"
#include "mod_repo_fixture.hpp"

namespace orvalis::commands::mods {

void PrintTo(const ManualModNames& names, std::ostream* out) {
    *out << "{name \"" << names.name << "\", slug \"" << names.slug << "\"}";
}

namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

const auto kInstant = std::chrono::system_clock::time_point(std::chrono::milliseconds(1750000000250));

class ModInstall : public testing::ModRepoHome {
protected:
    ModInstall() : clock_(kInstant) { env_.clock = &clock_; }
    fs::path mods() const { return game_dir() / "profiles" / "Survival" / "mods"; }
    Result<ModInstallOutcome> install(const std::string& slug, ProfileModsData& data) {
        fs::create_directories(mods());
        return install_mod_internal(client(), "Survival", slug, "1.21.1", mods(), data, "fabric",
                                    std::optional<std::string>("icon://" + slug));
    }
    testing::FixedClock clock_;
};

TEST_F(ModInstall, InstallsTheCompatibleVersionsFileAndAppendsItsEntry) {
    LogCapture log("orvalis_lib::commands::mods");
    ProfileModsData data;
    auto outcome = install("core-lib", data);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(outcome->installed);
    const CustomModInfo expected{"core-lib", "Version 3.0.1", "core-lib-3.0.1.jar", "3.0.1", "P-core",
                                 "icon://core-lib", 4096, false, "2025-06-15T15:06:40.250+00:00"};
    EXPECT_EQ(*outcome->installed, expected);
    EXPECT_EQ(data.custom_mods, std::vector<CustomModInfo>{expected});
    EXPECT_EQ(log.count("INFO Installed mod core-lib (3.0.1) for profile Survival"), 1u);
    EXPECT_FALSE(fs::exists(mods().parent_path() / "mods.json")) << "the caller writes the list";

    server_.clear_requests();
    auto again = install("core-lib", data);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->installed);
    EXPECT_EQ(data.custom_mods.size(), 1u);
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_EQ(log.count("INFO Mod core-lib already tracked in profile"), 1u);
}

TEST_F(ModInstall, AnUntrackedFileInTheFolderIsRecordedWithoutADownload) {
    testing::write_file(mods() / "base-api-0.92.0.jar", "damaged");
    LogCapture log("orvalis_lib::commands::mods");
    ProfileModsData data;
    auto outcome = install("base-api", data);
    ASSERT_TRUE(outcome && outcome->installed);
    EXPECT_EQ(outcome->installed->file_size, 7u);
    EXPECT_EQ(file_downloads(), 0u);
    EXPECT_EQ(log.count("INFO Mod file base-api-0.92.0.jar already exists"), 1u);
    EXPECT_EQ(log.count("Installed mod"), 0u);
}

// A link where the mod's file goes that leads nowhere (its target was
// deleted or lies on a drive that is gone): the mod is downloaded over it.
TEST_F(ModInstall, ALinkToNowhereIsNoInstalledFileAndIsDownloadedOver) {
    fs::create_directories(mods());
    fs::create_symlink(root() / "gone" / "core-lib-3.0.1.jar", mods() / "core-lib-3.0.1.jar");
    fs::create_symlink(root() / "gone" / "base-api.jar", mods() / "base-api.jar");
    EXPECT_FALSE(check_mod_installed_in_dir(mods(), "base-api")) << "a dependency behind a broken link is missing";

    ProfileModsData data;
    auto outcome = install("core-lib", data);
    ASSERT_TRUE(outcome && outcome->installed) << (outcome ? "" : outcome.error());
    EXPECT_EQ(file_downloads(), 1u);
    const fs::path file = mods() / "core-lib-3.0.1.jar";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "the link is replaced by the file";
    EXPECT_EQ(outcome->installed->file_size, 4096u);
    EXPECT_FALSE(fs::exists(root() / "gone")) << "nothing is written where the link pointed";
}

TEST_F(ModInstall, FailuresLeaveTheListAlone) {
    struct Case {
        std::string slug;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"", "Invalid mod slug: the slug is empty"},
        {"unknown-mod", "No compatible version found for unknown-mod"},
        {"no-files", "No files found for mod version"},
        {"bare-file", "bare-file-1.0.jar: no checksum published, not installed"},
        {"bad-hash", "Download failed after retries: SHA512 mismatch"},
        {"tiny-mod", "Downloaded file too small, possibly corrupted"},
    };
    for (const auto& c : cases) {
        ProfileModsData data;
        auto outcome = install(c.slug, data);
        ASSERT_FALSE(outcome) << c.slug;
        EXPECT_EQ(outcome.error().substr(0, c.message_start.size()), c.message_start) << c.slug;
        EXPECT_TRUE(data.custom_mods.empty()) << c.slug;
    }
    EXPECT_TRUE(testing::LauncherHome::names_in(mods()).empty()) << "no file and no partial file stay behind";
}

TEST_F(ModInstall, TakesThePrimaryFileElseTheFirstAndOnlyItsLastNameComponent) {
    testing::ModRepository repo;
    testing::RepoProject p;
    p.id = "P-two";
    p.slug = "two-files";
    p.title = "Two";
    testing::RepoVersion v;
    v.id = "V-two";
    v.name = "Two";
    v.version_number = "2";
    v.files = {testing::RepoFile{"sources.jar", 2048, false}, testing::RepoFile{"two-2.jar", 2048, true}};
    p.versions = {v};
    testing::RepoProject q = p;
    q.id = "P-none";
    q.slug = "no-primary";
    q.versions[0].id = "V-none";
    q.versions[0].files = {testing::RepoFile{"first.jar", 2048, false}, testing::RepoFile{"second.jar", 2048, false}};
    testing::RepoProject r = p;
    r.id = "P-path";
    r.slug = "path-name";
    r.versions[0].id = "V-path";
    r.versions[0].files = {testing::RepoFile{"..", 2048, true}};
    testing::RepoProject d = p;
    d.id = "P-dash";
    d.slug = "dash-name";
    d.versions[0].id = "V-dash";
    d.versions[0].files = {testing::RepoFile{"-1.0.jar", 2048, true}};
    repo.add_project(p);
    repo.add_project(q);
    repo.add_project(r);
    repo.add_project(d);
    testing::FixtureServer other;
    repo.serve(other);
    endpoints::set("modrinth_api", testing::ModRepository::api_base(other.base_url()));

    ProfileModsData data;
    EXPECT_EQ(install("two-files", data)->installed->filename, "two-2.jar");
    EXPECT_EQ(install("no-primary", data)->installed->filename, "first.jar");
    auto refused = install("path-name", data);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid mod file name: \"..\"");
    // A name read as an option by tools run over the folder.
    auto dashed = install("dash-name", data);
    ASSERT_FALSE(dashed);
    EXPECT_EQ(dashed.error(), "Invalid mod file name: \"-1.0.jar\"");
    EXPECT_EQ(data.custom_mods.size(), 2u);
    EXPECT_EQ(testing::LauncherHome::names_in(mods()), (std::set<std::string>{"first.jar", "two-2.jar"}));
}

// The table of local file names the mod manager page reads too.
struct LocalJarNames {
    std::vector<std::pair<std::string, ManualModNames>> accepted;
    std::vector<std::pair<std::string, std::string>> refused;  // file name, message
};

LocalJarNames local_jar_names() {
    const fs::path table = fs::path(ORVALIS_SOURCE_DIR) / "tests" / "unit" / "commands" / "mods" / "local_jar_names.json";
    const Json cases = Json::parse(testing::read_file(table));
    LocalJarNames names;
    for (const auto& c : cases.at("accepted")) {
        names.accepted.emplace_back(c.at("file"), ManualModNames{c.at("name"), c.at("slug")});
    }
    for (const auto& c : cases.at("refused")) names.refused.emplace_back(c.at("file"), c.at("message"));
    return names;
}

TEST(ManualModNames, FollowTheFileName) {
    const auto names = local_jar_names();
    ASSERT_FALSE(names.accepted.empty());
    for (const auto& [file, expected] : names.accepted) EXPECT_EQ(manual_mod_names(file), expected) << file;
}

// Every name of the table as a file the player picks: the accepted ones are
// copied and recorded under their name and slug, the refused ones leave the
// folder and the list alone.
TEST_F(ModInstall, EveryLocalJarNameOfTheTableInstallsOrIsRefusedClearly) {
    const auto names = local_jar_names();
    for (const auto& [file, message] : names.refused) {
        testing::write_file(root() / "refused" / file, "x");
        const auto answer = testing::call_and_wait(
            "install_manual_mod", {{"profileId", "Survival"}, {"sourcePath", (root() / "refused" / file).string()}});
        EXPECT_FALSE(answer.ok) << file;
        EXPECT_EQ(answer.value, message) << file;
    }
    EXPECT_FALSE(fs::exists(mods().parent_path() / "mods.json")) << "nothing is recorded";
    EXPECT_TRUE(testing::LauncherHome::names_in(mods()).empty()) << "nothing is copied";

    std::set<std::string> files;
    for (const auto& [file, expected] : names.accepted) {
        testing::write_file(root() / "picked" / file, "PK " + file);
        const auto answer = testing::call_and_wait(
            "install_manual_mod", {{"profileId", "Survival"}, {"sourcePath", (root() / "picked" / file).string()}});
        ASSERT_TRUE(answer.ok) << file << ": " << to_compact(answer.value);
        EXPECT_EQ(answer.value["name"], expected.name) << file;
        EXPECT_EQ(answer.value["slug"], expected.slug) << file;
        EXPECT_EQ(answer.value["filename"], file);
        EXPECT_EQ(testing::read_file(mods() / file), "PK " + file);
        files.insert(file);
    }
    EXPECT_EQ(testing::LauncherHome::names_in(mods()), files);
    const auto recorded = load_profile_mods_data("Survival").custom_mods;
    ASSERT_EQ(recorded.size(), names.accepted.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ((ManualModNames{recorded[i].name, recorded[i].slug}), names.accepted[i].second);
    }
}

TEST_F(ModInstall, CopiesALocalJarAndRecordsItEachTime) {
    testing::write_file(root() / "picked" / "Sodium-Extra-0.5.1.jar", std::string(1500, 's'));
    const Json args = {{"profileId", "NoSuchProfile"}, {"sourcePath", (root() / "picked" / "Sodium-Extra-0.5.1.jar").string()}};
    for (int round = 0; round < 2; ++round) {
        auto answer = testing::call_and_wait("install_manual_mod", args);
        ASSERT_TRUE(answer.ok) << to_compact(answer.value);
        EXPECT_EQ(answer.value["slug"], "sodium-extra");
        EXPECT_EQ(answer.value["name"], "Sodium-Extra");
        EXPECT_EQ(answer.value["version"], "manual");
        EXPECT_EQ(answer.value["file_size"], 1500);
        EXPECT_EQ(answer.value["modrinth_id"], nullptr);
        EXPECT_EQ(answer.value["is_manual"], true);
    }
    const fs::path profile = game_dir() / "profiles" / "NoSuchProfile";
    EXPECT_EQ(testing::read_file(profile / "mods" / "Sodium-Extra-0.5.1.jar"), std::string(1500, 's'));
    EXPECT_EQ(load_profile_mods_data("NoSuchProfile").custom_mods.size(), 2u);
    EXPECT_EQ(logged("INFO", "orvalis_lib::commands::mods",
                     "Manually installed mod Sodium-Extra-0.5.1.jar for profile NoSuchProfile"),
              2u);
}

// What no file name can tell: a missing source, a folder or a link to one,
// a profile id that is not one name (the refused names are in the table).
TEST_F(ModInstall, RefusesWhatIsNotALocalJar) {
    testing::write_file(root() / "picked" / "mod.JAR", "x");
    fs::create_directories(root() / "picked" / "Folder-Mod.jar");
    fs::create_symlink(root() / "picked" / "Folder-Mod.jar", root() / "picked" / "Link-Mod.jar");
    struct Case {
        std::string profile;
        fs::path source;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Survival", root() / "picked" / "missing.jar", "Source file does not exist"},
        {"../up", root() / "picked" / "mod.JAR", "Only .jar files are supported"},
        {"Survival", root() / "picked" / "Folder-Mod.jar", "Source is not a regular file"},
        {"Survival", root() / "picked" / "Link-Mod.jar", "Source is not a regular file"},
    };
    for (const auto& c : cases) {
        auto result = install_manual_mod(c.profile, c.source);
        ASSERT_FALSE(result) << c.source;
        EXPECT_EQ(result.error(), c.message) << c.source;
    }
    EXPECT_FALSE(fs::exists(game_dir() / "profiles" / "Survival" / "mods.json")) << "nothing is recorded";
    EXPECT_TRUE(testing::LauncherHome::names_in(mods()).empty()) << "nothing is copied";
    testing::write_file(root() / "picked" / "good.jar", "x");
    auto escaped = install_manual_mod("../up", root() / "picked" / "good.jar");
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error(), "Invalid profile id: ../up");
    EXPECT_FALSE(fs::exists(game_dir() / "up"));
}

// A FIFO named like a JAR: opening it for reading would wait for a writer
// that never comes. It is refused at once; should the command wait anyway,
// the test lets it go by opening the FIFO's other end.
TEST_F(ModInstall, AFifoNamedLikeAJarIsRefusedWithoutWaiting) {
    const fs::path fifo = root() / "picked" / "Pipe-Mod.jar";
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto installing = std::async(std::launch::async, [&] { return install_manual_mod("Survival", fifo); });
    if (installing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the install waits on the FIFO";
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    auto result = installing.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Source is not a regular file");
    EXPECT_TRUE(testing::LauncherHome::names_in(mods()).empty());
}

}  // namespace
}  // namespace orvalis::commands::mods
