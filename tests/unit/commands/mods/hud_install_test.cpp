#include "commands/mods/hud_install.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <regex>
#include <thread>

#include "virtual_time.hpp"
#include "launcher_home.hpp"
#include "commands/mods/hud_cache.hpp"
#include "commands/profiles/directories.hpp"
#include "fixture_server.hpp"
#include "gate.hpp"
#include "hud_host.hpp"
#include "lib/endpoints.hpp"
#include "other_launcher.hpp"
#include "util/digest.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;
using testing::HudHost;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::mods";
constexpr std::string_view kReports = "/api/exceptions";

class Hud : public testing::LauncherHome {
protected:
    Hud() : files_url_("ORVALIS_FILES_URL", host_.base_url()) {
        endpoints::set("web_service", server_.base_url());
        server_.route("POST", std::string(kReports), [](const testing::RecordedRequest&) {
            return testing::Reply::json(R"({"ok":true})");
        });
        effects_.clock = &clock_;
        effects_.sleeper = &sleeper_;
    }
    ~Hud() override { endpoints::reset(); }

    net::http::HttpClient client() { return build_hud_client().value(); }
    fs::path cache(std::string_view build) const { return game_dir() / "hud-cache" / hud_file_name(build); }
    fs::path profile_copy(const std::string& id, std::string_view build) const {
        return game_dir() / "profiles" / id / "mods" / hud_file_name(build);
    }
    void write_profiles(const std::string& profiles_array) {
        fs::create_directories(data_dir());
        write_file(data_dir() / "profiles.json", R"({"selectedProfile":null,"profiles":)" + profiles_array + "}");
    }
    void give_fabric_api(const std::string& id, const std::string& file = "fabric-api-0.100.jar") {
        fs::create_directories(game_dir() / "profiles" / id / "mods");
        write_file(game_dir() / "profiles" / id / "mods" / file, "api");
    }
    std::size_t jar_requests(std::string_view build) { return server_.request_count(host_.jar_path(build)); }
    void publish_all() {
        for (auto build : kHudBuilds) host_.publish(build, HudHost::build_bytes(build));
    }

    FixtureServer server_;
    HudHost host_{server_};
    testing::ScopedEnv files_url_;
    testing::VirtualClock clock_;
    testing::RecordingSleeper sleeper_{clock_};
    downloading::Effects effects_;
};

TEST_F(Hud, ReadsThePublishedChecksumInLowerCaseFromAFreshAddressEachTime) {
    host_.publish("26.1", HudHost::build_bytes("26.1"));
    auto first = fetch_remote_md5(client(), "26.1");
    auto second = fetch_remote_md5(client(), "26.1");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value(), digest::hex_digest(digest::Algorithm::Md5, host_.published("26.1")));
    const auto requests = server_.requests_to(host_.md5_path("26.1"));
    ASSERT_EQ(requests.size(), 2u);
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const auto v1 = requests[0].query.find("v")->second;
    const auto v2 = requests[1].query.find("v")->second;
    EXPECT_TRUE(std::regex_match(v1, uuid)) << v1;
    EXPECT_NE(v1, v2);
    EXPECT_EQ(requests[0].header("User-Agent").value_or(""), std::string(net::http::kUserAgent));
}

TEST_F(Hud, RefusesChecksumFilesItCannotUse) {
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {" \n\t ", "Invalid MD5 file format"},
        {"", "Invalid MD5 file format"},
        {std::string(31, 'a') + "  file.jar\n", "Invalid MD5 hash length: 31"},
        {std::string(33, 'a'), "Invalid MD5 hash length: 33"},
    };
    for (const auto& c : cases) {
        host_.set_md5_text("1.21.4", c.body);
        auto md5 = fetch_remote_md5(client(), "1.21.4");
        ASSERT_FALSE(md5.ok()) << c.body;
        EXPECT_EQ(md5.error(), c.error);
    }
    auto missing = install_hud_mod("Survival", "1.21.4", "fabric", effects_);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Invalid MD5 hash length: 33");

    host_.withdraw("1.21.4");
    auto withdrawn = install_hud_mod("Survival", "1.21.4", "fabric", effects_);
    ASSERT_FALSE(withdrawn.ok());
    EXPECT_EQ(withdrawn.error(), "MD5 fetch failed with status: 404 Not Found");
    EXPECT_EQ(jar_requests("1.21.4"), 0u);
}

TEST_F(Hud, BaseAddressIsTakenAsSetAndAnUnreachableHostFailsTheFetch) {
    host_.publish("1.21.1", HudHost::build_bytes("1.21.1"));
    {
        testing::ScopedEnv slash("ORVALIS_FILES_URL", host_.base_url() + "/");
        ASSERT_FALSE(fetch_remote_md5(client(), "1.21.1").ok());
        const auto requests = server_.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().path, "/orvalis-hud//orvalis-hud-1.21.1-latest.md5");
    }
    {
        testing::ScopedEnv empty("ORVALIS_FILES_URL", "");
        auto md5 = fetch_remote_md5(client(), "1.21.1");
        ASSERT_FALSE(md5.ok());
        EXPECT_TRUE(md5.error().rfind("Failed to fetch MD5: ", 0) == 0) << md5.error();
    }
}

TEST_F(Hud, InstallsDownloadingOnlyWhenTheCachedCopyIsNotCurrent) {
    host_.publish("1.21.4", HudHost::build_bytes("1.21.4"));
    ASSERT_TRUE(install_hud_mod("Survival", "1.21.4", "fabric", effects_).ok());
    EXPECT_EQ(read_file(cache("1.21.4")), host_.published("1.21.4"));
    EXPECT_EQ(read_file(profile_copy("Survival", "1.21.4")), host_.published("1.21.4"));
    EXPECT_EQ(jar_requests("1.21.4"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "HUD mod 1.21.4 downloaded and verified"), 1u);

    // Current: nothing downloaded, the copy made again.
    fs::remove(profile_copy("Survival", "1.21.4"));
    ASSERT_TRUE(install_hud_mod("Survival", "1.21.4", "vanilla", effects_).ok());
    EXPECT_EQ(jar_requests("1.21.4"), 1u);
    EXPECT_TRUE(fs::exists(profile_copy("Survival", "1.21.4")));

    // A new revision replaces the cached copy.
    host_.publish("1.21.4", HudHost::build_bytes("1.21.4", 2));
    ASSERT_TRUE(install_hud_mod("Survival", "1.21.4", "fabric", effects_).ok());
    EXPECT_EQ(jar_requests("1.21.4"), 2u);
    EXPECT_EQ(read_file(cache("1.21.4")), host_.published("1.21.4"));
    EXPECT_EQ(read_file(profile_copy("Survival", "1.21.4")), host_.published("1.21.4"));
}

TEST_F(Hud, ABadDownloadNeverCostsTheCachedCopy) {
    const std::string good = HudHost::build_bytes("1.21.1", 1);
    host_.publish("1.21.1", good);
    ASSERT_TRUE(install_hud_mod("Survival", "1.21.1", "fabric", effects_).ok());

    // A newer revision whose published checksum does not match its bytes.
    const std::string newer = HudHost::build_bytes("1.21.1", 2);
    host_.publish("1.21.1", newer);
    host_.set_md5_text("1.21.1", std::string(32, 'a') + "\n");
    auto mismatch = install_hud_mod("Survival", "1.21.1", "fabric", effects_);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error(), "Downloaded file hash mismatch: " +
                                    digest::hex_digest(digest::Algorithm::Md5, newer) + " != " + std::string(32, 'a'));
    EXPECT_EQ(read_file(cache("1.21.1")), good);

    // 999 bytes: too small; exactly 1000: kept and verified.
    host_.publish("1.21.1", HudHost::build_bytes("1.21.1", 3, 999));
    auto small = install_hud_mod("Survival", "1.21.1", "fabric", effects_);
    ASSERT_FALSE(small.ok());
    EXPECT_EQ(small.error(), "Downloaded HUD mod too small, possibly corrupted");
    EXPECT_EQ(read_file(cache("1.21.1")), good);
    host_.publish("1.21.1", HudHost::build_bytes("1.21.1", 4, 1000));
    ASSERT_TRUE(install_hud_mod("Survival", "1.21.1", "fabric", effects_).ok());
    EXPECT_EQ(read_file(cache("1.21.1")).size(), 1000u);

    // Every attempt fails: one report, and the cached copy stays.
    const std::string cached = read_file(cache("1.21.1"));
    host_.publish("1.21.1", HudHost::build_bytes("1.21.1", 5));
    server_.set_fault(host_.jar_path("1.21.1"), testing::Fault{.status = 503});
    auto failed = install_hud_mod("Survival", "1.21.1", "fabric", effects_);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().rfind("Failed to download HUD mod after retries: ", 0) == 0) << failed.error();
    EXPECT_EQ(jar_requests("1.21.1"), 4u + 6u);
    EXPECT_EQ(read_file(cache("1.21.1")), cached);
    // The report is posted in the background.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server_.request_count(kReports) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto reports = server_.requests_to(kReports);
    ASSERT_EQ(reports.size(), 1u);
    const Json report = Json::parse(reports[0].body);
    EXPECT_EQ(report["component"], "Mods");
    EXPECT_EQ(report["action"], "downloadHudMod");
    EXPECT_EQ(report["minecraftVersion"], "1.21.1");
    EXPECT_TRUE(report["metadata"]["download_url"].get<std::string>().find("/orvalis-hud-1.21.1-latest.jar?v=") !=
                std::string::npos);
    EXPECT_TRUE(report["metadata"].contains("connectivity"));
}

// orvalis-cli installs build 1.21.4 into one profile and is held while its
// JAR arrives; this process installs the same build into another profile
// meanwhile. It waits for the other refresh, then takes the cache file that
// one verified: one download, and no torn staging file.
TEST_F(Hud, ARefreshOfTheSameBuildInAnotherProcessIsWaitedForAndTaken) {
    const std::string bytes = HudHost::build_bytes("1.21.4");
    host_.publish("1.21.4", bytes);
    testing::Gate gate;
    server_.route("GET", host_.jar_path("1.21.4"), [&](const testing::RecordedRequest&) {
        gate.pass();
        return testing::Reply{200, {}, bytes, "application/java-archive"};
    });

    testing::OtherLauncher other("install_hud_mod",
                                 {{"profileId", "Other"}, {"minecraftVersion", "1.21.4"}, {"modLoader", "fabric"}});
    if (!gate.wait_arrival()) {
        gate.open();
        FAIL() << "the other process never reached the JAR: " << other.answer();
    }
    auto here = std::async(std::launch::async, [&] { return install_hud_mod("Survival", "1.21.4", "fabric", effects_); });
    const fs::path lock_file = get_lock_path("hud-1.21.4");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Until this process waits for the build's lock file, or has fetched the
    // JAR itself, or has ended.
    bool waited = false;
    while (!waited && std::chrono::steady_clock::now() < deadline && jar_requests("1.21.4") < 2 &&
           here.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        waited = testing::someone_waits_for_lock(lock_file);
    }
    gate.open();
    const Status installed = here.get();
    EXPECT_TRUE(waited) << "this process refreshed the build meanwhile";
    EXPECT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(other.answer(), "null\n");
    EXPECT_EQ(jar_requests("1.21.4"), 1u) << "downloaded once, by the other process";
    EXPECT_EQ(read_file(cache("1.21.4")), bytes);
    EXPECT_EQ(read_file(profile_copy("Survival", "1.21.4")), bytes);
    EXPECT_EQ(read_file(profile_copy("Other", "1.21.4")), bytes);
}

TEST_F(Hud, InstallRefusesWhatItCannotPlace) {
    publish_all();
    struct Case {
        std::string id;
        std::string version;
        std::optional<std::string> loader;
        std::string error;
    };
    const Case cases[] = {
        {"Survival", "1.21.4", "neoforge", "No HUD mod available for 1.21.4 (loader: Some(\"neoforge\"))"},
        {"Survival", "1.8.9", std::nullopt, "No HUD mod available for 1.8.9 (loader: None)"},
        {"../x", "1.21.4", "fabric", "Invalid profile id: ../x"},
        {"a/b", "1.21.4", "fabric", "Invalid profile id: a/b"},
    };
    for (const auto& c : cases) {
        auto installed = install_hud_mod(c.id, c.version, c.loader, effects_);
        ASSERT_FALSE(installed.ok()) << c.id;
        EXPECT_EQ(installed.error(), c.error);
    }
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(Hud, SyncCopiesEachBuildIntoExactlyTheProfilesThatCanLoadIt) {
    publish_all();
    write_profiles(R"([
        {"id":"Fab1211","version":"1.21.1","modLoader":"fabric"},
        {"id":"Fab12110","version":"1.21.10","modLoader":"fabric"},
        {"id":"Fab2612","version":"26.1.2","modLoader":"fabric"},
        {"id":"NoApi","version":"1.21.4","modLoader":"fabric"},
        {"id":"Disabled","version":"1.21.4","modLoader":"fabric"},
        {"id":"Forge189","version":"1.8.9","modLoader":"forge"},
        {"id":"Fab189","version":"1.8.9","modLoader":"fabric"},
        {"id":"Forge1211","version":"1.21.1","modLoader":"forge"},
        {"id":"Neo","version":"1.21.1","modLoader":"neoforge"},
        {"id":"Plain","version":"1.21.1","modLoader":"vanilla"},
        {"id":"Current","version":"1.21.11","modLoader":"fabric"}
    ])");
    for (std::string id : {"Fab1211", "Fab12110", "Fab2612", "Fab189", "Current"}) give_fabric_api(id);
    give_fabric_api("Disabled", "fabric-api-0.100.jar.disabled");
    fs::create_directories(profile_copy("Current", "1.21.11").parent_path());
    write_file(profile_copy("Current", "1.21.11"), host_.published("1.21.11"));

    auto synced = sync_hud_mods(effects_);
    ASSERT_TRUE(synced.ok());
    const auto& results = synced.value().results;
    ASSERT_EQ(results.size(), 5u);
    std::map<std::string, std::vector<std::string>> updated;
    for (const auto& result : results) {
        EXPECT_FALSE(result.error) << result.version << ": " << *result.error;
        EXPECT_TRUE(result.updated) << result.version;
        updated[result.version] = result.profiles_updated;
    }
    EXPECT_EQ(updated["1.21.1"], (std::vector<std::string>{"Fab1211", "Forge1211"}));
    EXPECT_EQ(updated["1.21.4"], std::vector<std::string>{});
    EXPECT_EQ(updated["1.21.11"], std::vector<std::string>{});
    EXPECT_EQ(updated["26.1"], std::vector<std::string>{"Fab2612"});
    EXPECT_EQ(updated["1.8.9-forge"], std::vector<std::string>{"Forge189"});
    EXPECT_EQ(synced.value().total_profiles_updated, 4u);
    EXPECT_EQ(read_file(profile_copy("Forge189", "1.8.9-forge")), host_.published("1.8.9-forge"));
    EXPECT_FALSE(fs::exists(profile_copy("Neo", "1.21.1")));
    EXPECT_FALSE(fs::exists(profile_copy("Plain", "1.21.1")));
    EXPECT_EQ(logged("INFO", kTarget, "[HUD Debug] Profile Neo skipped: NeoForge (no HUD support)"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "[HUD Debug] Profile NoApi skipped: no Fabric API"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "[HUD Debug] Profile Disabled skipped: no Fabric API"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "HUD mod 1.21.1 updated, 2 profiles synced"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "HUD mod sync complete: 4 profiles updated"), 1u);
    EXPECT_EQ(logged("INFO", kTarget,
                     "Starting HUD mod sync for versions: [\"1.21.1\", \"1.21.4\", \"1.21.11\", \"26.1\", \"1.8.9-forge\"]"),
              1u);

    // A second run downloads nothing and copies nothing.
    server_.clear_requests();
    auto again = sync_hud_mods(effects_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().total_profiles_updated, 0u);
    for (auto build : kHudBuilds) EXPECT_EQ(jar_requests(build), 0u) << build;
    for (const auto& result : again.value().results) EXPECT_FALSE(result.updated);
}

TEST_F(Hud, OneBuildsFailureLeavesTheOthersAndItsProfilesAlone) {
    publish_all();
    host_.withdraw("1.21.4");
    write_profiles(R"([{"id":"A","version":"1.21.4","modLoader":"forge"},{"id":"B","version":"26.1","modLoader":"forge"}])");
    auto synced = sync_hud_mods(effects_);
    ASSERT_TRUE(synced.ok());
    const auto& failed = synced.value().results[1];
    EXPECT_EQ(failed.version, "1.21.4");
    EXPECT_EQ(failed.error.value_or(""), "Failed to check for updates: MD5 fetch failed with status: 404 Not Found");
    EXPECT_FALSE(failed.updated);
    EXPECT_TRUE(failed.profiles_updated.empty());
    EXPECT_EQ(synced.value().results[3].profiles_updated, std::vector<std::string>{"B"});
    EXPECT_EQ(to_ojson(failed).dump(),
              R"({"version":"1.21.4","updated":false,"profiles_updated":[],"error":"Failed to check for updates: MD5 fetch failed with status: 404 Not Found"})");
    EXPECT_EQ(logged("WARN", kTarget,
                     "HUD sync for 1.21.4 failed: Failed to check for updates: MD5 fetch failed with status: 404 Not Found"),
              1u);
}

TEST_F(Hud, SyncWithoutProfilesStillRefreshesEveryBuild) {
    publish_all();
    auto answer = testing::call_and_wait("sync_hud_mods", Json::object());
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["total_profiles_updated"], 0);
    ASSERT_EQ(answer.value["results"].size(), 5u);
    for (auto build : kHudBuilds) {
        EXPECT_EQ(read_file(cache(build)), host_.published(build)) << build;
    }
}

}  // namespace
}  // namespace orvalis::commands::mods
