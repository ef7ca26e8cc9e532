// The Fabric status and update of a profile against the fixture's Fabric
// metadata service and mod repository: what each reports, what the update
// replaces, in which order the page hears of it, and what a failure keeps.
#include "commands/loaders/fabric_update.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "virtual_time.hpp"
#include "commands/loaders/installer_download.hpp"
#include "commands/mods/mods_environment.hpp"
#include "commands/mods/profile_mods.hpp"
#include "commands/profiles/profiles.hpp"
#include "fabric_world.hpp"
#include "loader_fixture.hpp"
#include "mod_repository.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::FabricWorld;
using testing::LoaderWorld;
using testing::ModRepository;
using testing::RepoFile;
using testing::RepoProject;
using testing::RepoVersion;
using testing::read_file;
using testing::write_file;

constexpr const char* kGame = "1.21.1";

// Two Fabric API versions for 1.21.1, the beta listed first.
RepoProject fabric_api(RepoFile::Digests digests = RepoFile::Digests::Both) {
    return LoaderWorld::fabric_api_project({kGame}, digests);
}

class FabricProfile : public testing::LoaderHome {
protected:
    FabricProfile() : fabric(FabricWorld::with_fake_loader({kGame})) {
        env_.fetch.sleeper = &time_;
        env_.fetch.rng = &rng_;
        env_.fetch.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        env_.downloads.sleeper = &time_;
        env_.downloads.clock = &time_;
        env_.downloads.rng = &rng_;
        set_environment_for_test(&env_);
        loader_env_.fetch = env_.fetch;
        loader_env_.downloads = env_.downloads;
        loader_env_.diagnose = [](const std::string&, const std::string&) { return std::string("diagnosis"); };
        loader_env_.snapshot = [](const std::string& url) { return Json{{"probed", url}}; };
    }
    ~FabricProfile() override { set_environment_for_test(nullptr); }

    void serve_all(RepoProject api = fabric_api()) {
        repo.add_project(std::move(api));
        serve();
        fabric.serve(server);
        repo.serve(server);
        for (const auto& overrides : {FabricWorld::endpoint_overrides(server.base_url()),
                                      ModRepository::endpoint_overrides(server.base_url())}) {
            for (const auto& [key, value] : overrides.items()) endpoints::set(key, value.get<std::string>());
        }
    }

    void add_profile(const std::string& name, std::optional<std::string> loader, const std::string& version = kGame) {
        profiles::NewProfile request;
        request.name = name;
        request.version = version;
        request.modLoader = std::move(loader);
        auto profile = profiles::create_profile(request);
        ASSERT_TRUE(profile) << (profile ? "" : profile.error());
    }

    fs::path mods(const std::string& profile = "Fab") const { return game_dir() / "profiles" / profile / "mods"; }
    fs::path versions() const { return game_dir() / "versions"; }

    // A Fabric profile with loader 0.16.8 installed and Fabric API 0.100.0.
    void outdated_profile() {
        add_profile("Fab", "fabric");
        write_file(versions() / "fabric-loader-0.16.8-1.21.1" / "fabric-loader-0.16.8-1.21.1.json", "{}");
        write_file(mods() / "fabric-api-0.100.0+1.21.1.jar", "old api");
        write_file(mods() / "fabric-api-base-0.4.0.jar", "old module");
        write_file(mods() / "fabric-api-0.92.2+1.20.1.jar.disabled", "kept");
        write_file(mods() / "sodium-0.5.jar", "other mod");
    }

    // (event, phase or item) of every event the page saw, in order.
    std::vector<std::string> event_trail() const {
        std::vector<std::string> trail;
        for (const auto& [name, payload] : app->events()) {
            trail.push_back(name + ":" + (name == kFabricUpdateEvent ? payload["phase"] : payload["item"]).get<std::string>());
        }
        return trail;
    }

    FabricWorld fabric;
    ModRepository repo = ModRepository::synthetic();
    testing::SkippingTime time_;
    testing::FixedRng rng_{0};
    Environment env_;
    LoaderEnvironment loader_env_;
};

TEST(FabricStatusFiles, ReadsTheLoaderVersionFromTheVersionsDirectory) {
    struct Case {
        std::string entry;
        bool directory;
        std::optional<std::string> version;
    };
    const std::vector<Case> cases = {
        {"fabric-loader-0.16.9-1.21.1", true, "0.16.9"},
        {"fabric-loader-0.16.9-1.21.1", false, "0.16.9"},
        {"fabric-loader--1.21.1", true, ""},
        {"fabric-loader-1.21.1", true, std::nullopt},
        {"fabric-loader-0.16.9-1.21.10", true, std::nullopt},
        {"fabric-loader-0.16.9-1.21", true, std::nullopt},
        {"Fabric-Loader-0.16.9-1.21.1", true, std::nullopt},
    };
    for (const auto& c : cases) {
        testing::TempDir tmp;
        if (c.directory) {
            fs::create_directories(tmp.path() / c.entry);
        } else {
            write_file(tmp.path() / c.entry, "");
        }
        EXPECT_EQ(installed_fabric_loader_version(tmp.path(), kGame), c.version) << c.entry;
    }
    EXPECT_EQ(installed_fabric_loader_version("/nonexistent/versions", kGame), std::nullopt);
}

TEST(FabricStatusFiles, ReadsTheFabricApiVersionFromTheModsDirectory) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"fabric-api-0.92.2+1.20.1.jar", "0.92.2+1.20.1"},
        {"fabric-api-0.92.2-beta.jar", "0.92.2"},
        {"fabric-api-beta.jar", std::nullopt},
        {"fabric-api.jar", std::nullopt},
        {"fabric-api-.jar", std::nullopt},
        {"fabric-api--1.jar", std::nullopt},
        {"fabric-api-0.92.2+1.20.1.jar.disabled", std::nullopt},
        {"Fabric-API-0.92.2.jar", std::nullopt},
        {"fabric_api-0.92.2.jar", std::nullopt},
    };
    for (const auto& [name, version] : cases) {
        testing::TempDir tmp;
        write_file(tmp.path() / name, "");
        EXPECT_EQ(fabric_api_version_in(tmp.path()), version) << name;
    }
}

TEST(FabricStatusFiles, TakesTheFirstReleaseElseTheFirstVersion) {
    const auto version = [](std::string number, std::string type) {
        ModrinthVersion v;
        v.version_number = std::move(number);
        v.version_type = std::move(type);
        return v;
    };
    EXPECT_EQ(choose_fabric_api_version({version("2", "beta"), version("1", "release")})->version_number, "1");
    EXPECT_EQ(choose_fabric_api_version({version("3", "alpha"), version("2", "beta")})->version_number, "3");
    EXPECT_EQ(choose_fabric_api_version({}), nullptr);
}

TEST_F(FabricProfile, RefusesProfilesThatAreMissingOrNotFabric) {
    serve_all();
    auto missing = get_fabric_status("Nobody", loader_env_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Profile Nobody not found");
    add_profile("Plain", std::nullopt);
    add_profile("Vanilla", "vanilla");
    add_profile("Capital", "Fabric");
    for (const std::string id : {"Plain", "Vanilla", "Capital"}) {
        auto refused = testing::call_and_wait("get_fabric_status", {{"profileId", id}});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, "This profile does not use Fabric") << id;
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(FabricProfile, ReportsCurrentAndNewestOfBoth) {
    serve_all();
    outdated_profile();
    const auto answer = testing::call_and_wait("get_fabric_status", {{"profileId", "Fab"}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value.dump(),
              R"({"minecraft_version":"1.21.1","current_loader_version":"0.16.8","latest_loader_version":"0.16.9",)"
              R"("current_api_version":"0.100.0+1.21.1","latest_api_version":"0.102.0+1.21.1",)"
              R"("loader_update_available":true,"api_update_available":true,"error":null})");
    EXPECT_TRUE(app->events().empty());
}

TEST_F(FabricProfile, AnswersWithEmptyLatestVersionsWhenTheServicesAreDown) {
    serve_all();
    outdated_profile();
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    endpoints::set("fabric_meta", closed);
    endpoints::set("modrinth_api", closed);
    auto status = get_fabric_status("Fab", loader_env_);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(to_json(*status).dump(),
              R"({"minecraft_version":"1.21.1","current_loader_version":"0.16.8","latest_loader_version":null,)"
              R"("current_api_version":"0.100.0+1.21.1","latest_api_version":null,)"
              R"("loader_update_available":false,"api_update_available":false,"error":null})");
    std::size_t warnings = 0;
    for (const auto& line : lines()) {
        warnings += line.find("[WARN][orvalis_lib::commands::mods] Failed to fetch latest Fabric loader: ") != std::string::npos;
        warnings += line.find("[WARN][orvalis_lib::commands::mods] Failed to fetch latest Fabric API: Fabric API latest version") !=
                    std::string::npos;
    }
    EXPECT_EQ(warnings, 2u);
}

TEST_F(FabricProfile, UpdatesBothInOrderAndAnswersTheNewStatus) {
    serve_all();
    outdated_profile();
    auto updated = update_fabric_components(app.get(), "Fab", loader_env_);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->current_loader_version, "0.16.9");
    EXPECT_EQ(updated->current_api_version, "0.102.0+1.21.1");
    EXPECT_FALSE(updated->loader_update_available);
    EXPECT_FALSE(updated->api_update_available);

    EXPECT_FALSE(fs::exists(versions() / "fabric-loader-0.16.8-1.21.1"));
    EXPECT_TRUE(fs::exists(versions() / "fabric-loader-0.16.9-1.21.1" / "fabric-loader-0.16.9-1.21.1.json"));
    // The primary file of the release, verified; every other fabric-api JAR gone.
    const RepoProject api = fabric_api();
    EXPECT_EQ(read_file(mods() / "fabric-api-0.102.0+1.21.1.jar"),
              ModRepository::file_bytes(api.versions[1], api.versions[1].files[1]));
    EXPECT_EQ(names_in(mods()),
              (std::set<std::string>{"fabric-api-0.102.0+1.21.1.jar", "fabric-api-0.92.2+1.20.1.jar.disabled",
                                     "sodium-0.5.jar", std::string(kPlacedRecordName)}));
    // The new Fabric API is the launcher's own: a later change of the
    // profile's mods deletes it, and sets aside only the player's files.
    ASSERT_TRUE(clear_profile_mods("Fab"));
    EXPECT_EQ(names_in(mods()), std::set<std::string>{std::string(kPlacedRecordName)});
    EXPECT_EQ(names_in(mods().parent_path() / kSetAsideFolder),
              (std::set<std::string>{"fabric-api-0.92.2+1.20.1.jar.disabled", "sodium-0.5.jar"}));

    const auto trail = event_trail();
    ASSERT_GE(trail.size(), 4u);
    EXPECT_EQ(trail.front(), "fabric-update-progress:updating_loader");
    EXPECT_EQ(trail[trail.size() - 3], "mod-install-progress:complete") << "the loader install reports in between";
    EXPECT_EQ(trail[trail.size() - 2], "fabric-update-progress:updating_api");
    EXPECT_EQ(trail.back(), "fabric-update-progress:complete");
    const auto phases = app->payloads(kFabricUpdateEvent);
    EXPECT_EQ(phases[0].dump(), R"({"message":"Updating Fabric loader...","phase":"updating_loader"})");
    EXPECT_EQ(phases[1].dump(), R"({"message":"Updating Fabric API...","phase":"updating_api"})");
    EXPECT_EQ(phases[2].dump(), R"({"message":"Fabric update complete","phase":"complete"})");
    EXPECT_EQ(logged("INFO", kModsTarget, R"(Updating Fabric loader for 1.21.1 from Some("0.16.8") to Some("0.16.9"))"), 1u);
    EXPECT_EQ(logged("INFO", kModsTarget,
                     R"(Updating Fabric API for 1.21.1 from Some("0.100.0+1.21.1") to Some("0.102.0+1.21.1"))"),
              1u);
}

TEST_F(FabricProfile, TouchesOnlyWhatTheStatusMarksAsUpdatable) {
    serve_all();
    add_profile("Fab", "fabric");
    // Up to date loader, no Fabric API at all (a disabled one does not count).
    write_file(versions() / "fabric-loader-0.16.9-1.21.1" / "fabric-loader-0.16.9-1.21.1.json", "mine");
    write_file(mods() / "fabric-api-0.100.0+1.21.1.jar.disabled", "off");
    server.clear_requests();
    auto nothing = update_fabric_components(app.get(), "Fab", loader_env_);
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_FALSE(nothing->loader_update_available);
    EXPECT_FALSE(nothing->api_update_available);
    EXPECT_TRUE(app->events().empty());
    EXPECT_EQ(read_file(versions() / "fabric-loader-0.16.9-1.21.1" / "fabric-loader-0.16.9-1.21.1.json"), "mine");
    EXPECT_EQ(names_in(mods()), std::set<std::string>{"fabric-api-0.100.0+1.21.1.jar.disabled"});

    // Only the Fabric API is old: the loader directory stays as it is.
    write_file(mods() / "fabric-api-0.100.0+1.21.1.jar", "old api");
    auto api_only = update_fabric_components(app.get(), "Fab", loader_env_);
    ASSERT_TRUE(api_only) << api_only.error();
    EXPECT_EQ(event_trail(), (std::vector<std::string>{"fabric-update-progress:updating_api",
                                                       "fabric-update-progress:complete"}));
    EXPECT_EQ(read_file(versions() / "fabric-loader-0.16.9-1.21.1" / "fabric-loader-0.16.9-1.21.1.json"), "mine");
}

TEST_F(FabricProfile, AFailedFabricApiDownloadKeepsTheOldFile) {
    struct Case {
        std::string what;
        RepoProject api;
        std::string message;
    };
    RepoProject no_files = fabric_api();
    no_files.versions[1].files.clear();
    no_files.versions.erase(no_files.versions.begin());
    RepoProject wrong = fabric_api(RepoFile::Digests::Wrong);
    // A name that would read as an option to any tool the player runs over
    // the folder ("rm *") is refused before anything is fetched.
    RepoProject option = fabric_api();
    for (auto& version : option.versions) {
        for (auto& file : version.files) file.filename = "-" + file.filename;
    }
    const std::vector<Case> cases = {
        {"a file that does not match its digest", wrong, "Failed to download Fabric API: "},
        {"a version without files", no_files, "No files found for Fabric API version"},
        {"a file name starting with -", option, "Invalid Fabric API file name: -fabric-api-0.102.0+1.21.1.jar"},
    };
    add_profile("Fab", "fabric");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        repo = ModRepository::synthetic();
        serve_all(c.api);
        fs::remove_all(mods());
        write_file(versions() / "fabric-loader-0.16.9-1.21.1" / "fabric-loader-0.16.9-1.21.1.json", "{}");
        write_file(mods() / "fabric-api-0.100.0+1.21.1.jar", "old api");
        app = std::make_shared<testing::RecordingAppHandle>();
        auto result = update_fabric_components(app.get(), "Fab", loader_env_);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().substr(0, c.message.size()), c.message) << result.error();
        EXPECT_EQ(read_file(mods() / "fabric-api-0.100.0+1.21.1.jar"), "old api");
        EXPECT_EQ(names_in(mods()), std::set<std::string>{"fabric-api-0.100.0+1.21.1.jar"});
        EXPECT_EQ(event_trail(), std::vector<std::string>{"fabric-update-progress:updating_api"});
    }
}

}  // namespace
}  // namespace orvalis::commands::mods
