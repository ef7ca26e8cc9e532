#include "commands/mods/preset_install.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "commands/mods/modrinth_cache.hpp"
#include "commands/mods/profile_mods.hpp"
#include "commands/mods/response_cache.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "commands/profiles/settings.hpp"
#include "util/store_record.hpp"
#include "hud_host.hpp"
#include "mod_repo_fixture.hpp"
#include "preset_world.hpp"
#include "recording_app_handle.hpp"

namespace orvalis::commands::mods {

void PrintTo(const SkippedMod& mod, std::ostream* out) { *out << "{" << mod.name << ", " << mod.reason << "}"; }

namespace {

namespace fs = std::filesystem;
using testing::HudHost;
using testing::ModRepository;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::mods";

// FerriteCore for the preset's game version, in one file as given.
testing::RepoProject ferrite_core_with(testing::RepoFile file) {
    testing::RepoVersion version;
    version.id = "V-ferrite-core";
    version.name = "FerriteCore 1.0";
    version.version_number = "1.0.0";
    version.game_versions = {testing::kPresetGameVersion};
    version.files = {std::move(file)};
    version.dependencies = {testing::RepoDependency{"P-krypton", std::nullopt, "required"}};
    return testing::RepoProject{"P-ferrite-core", "ferrite-core", "FerriteCore", "", true, {version}};
}

class PresetInstall : public testing::ModRepoHome {
protected:
    PresetInstall() : files_url_("ORVALIS_FILES_URL", hud_.base_url()) {
        testing::add_preset_projects(repo_);
        repo_.serve(server_);
        hud_.publish("1.21.4", HudHost::build_bytes("1.21.4"));
    }
    fs::path mods(const std::string& id = "Survival") const { return game_dir() / "profiles" / id / "mods"; }
    std::set<std::string> jar_names(const std::string& id = "Survival") const {
        std::set<std::string> jars;
        for (const auto& name : names_in(mods(id))) {
            if (name.ends_with(".jar") || name.ends_with(".jar.disabled")) jars.insert(name);
        }
        return jars;
    }
    Result<PresetInstallResult> install(const std::string& preset, const std::string& profile = "Survival") {
        return install_mod_preset({profile, preset, testing::kPresetGameVersion, "fabric"}, &app_, env_);
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& payload : app_.payloads("mod-install-progress")) {
            out.push_back(payload["status"].get<std::string>() + "@" + std::to_string(payload["current"].get<int>()));
        }
        return out;
    }
    void skins(bool enabled) {
        ASSERT_TRUE(settings::update_settings([&](settings::Settings& s) { s.skinsEnabled = enabled; }));
    }

    HudHost hud_{server_};
    testing::ScopedEnv files_url_;
    testing::RecordingAppHandle app_;
};

TEST_F(PresetInstall, InstallsModsOverPassesThenTheHudAndTheSkinLoader) {
    skins(false);
    auto result = install("performance");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().installed,
              (std::vector<std::string>{"fabric-api", "sodium", "lithium", "ferrite-core", "krypton", "customskinloader",
                                        "sodium-core", "render-base", "orvalis-hud"}));
    ASSERT_EQ(result.value().skipped.size(), 1u);
    EXPECT_EQ(result.value().skipped[0].name, "lazydfu");
    EXPECT_EQ(result.value().skipped[0].reason, "Not available for Minecraft 1.21.4");
    EXPECT_EQ(to_ojson(result.value()).dump().substr(0, 13), R"({"installed":)");

    EXPECT_EQ(statuses(), (std::vector<std::string>{
                              "fabric-api...@0", "Installing fabric-api...@0", "sodium...@14", "Installing sodium...@14",
                              "lithium...@28", "Installing lithium...@28", "ferrite-core...@42",
                              "Installing ferrite-core...@42", "krypton...@57", "Installing krypton...@57",
                              "lazydfu...@71", "customskinloader...@85", "Installing customskinloader...@85",
                              "Dependency: sodium-core...@0", "Installing sodium-core...@0",
                              "Dependency: render-base...@0", "Installing render-base...@0", "Installed 8 mods@95",
                              "Installing Orvalis HUD...@96", "Configuring CustomSkinLoader...@98",
                              "Installed 9 mods@100"}));
    EXPECT_EQ(logged("INFO", kTarget, "Adding dependency: sodium-core (from P-sodium-core)"), 1u);
    EXPECT_EQ(read_file(mods() / "orvalis-hud-1.21.4-latest.jar"), hud_.published("1.21.4"));
    // Skins off: the configuration is written and the mod's JAR disabled.
    EXPECT_TRUE(fs::exists(mods() / "customskinloader-1.0.0.jar.disabled"));
    EXPECT_FALSE(fs::exists(mods() / "customskinloader-1.0.0.jar"));
    EXPECT_TRUE(fs::exists(mods().parent_path() / "CustomSkinLoader" / "CustomSkinLoader.json"));
    // Preset mods are files only.
    EXPECT_FALSE(fs::exists(mods().parent_path() / "mods.json"));

    // A second run downloads nothing: the disabled skin loader counts as installed.
    const auto downloads = file_downloads();
    auto again = install("performance");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(file_downloads(), downloads);
    EXPECT_EQ(again.value().installed, result.value().installed);
    EXPECT_EQ(logged("INFO", kTarget, "customskinloader already installed (disabled)"), 1u);
}

TEST_F(PresetInstall, ReplacesTooSmallJarsAndKeepsLargerOnes) {
    skins(true);
    fs::create_directories(mods());
    write_file(mods() / "sodium-1.0.0.jar", std::string(1000, 's'));
    write_file(mods() / "lithium-1.0.0.jar", std::string(1001, 'l'));
    auto result = install("lite");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(logged("WARN", kTarget, "sodium exists but appears corrupted, removing and re-downloading"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Re-downloaded sodium successfully"), 1u);
    EXPECT_NE(read_file(mods() / "sodium-1.0.0.jar"), std::string(1000, 's'));
    EXPECT_EQ(read_file(mods() / "lithium-1.0.0.jar"), std::string(1001, 'l'));
    // Skins on: the skin loader stays enabled.
    EXPECT_TRUE(fs::exists(mods() / "customskinloader-1.0.0.jar"));
}

// The editor's road, twice: a preset installed into a staging profile and
// moved in; the player adds mods; a new preset is staged, the profile's
// mods cleared and the staged ones moved in. Only the launcher's own files
// are deleted.
TEST_F(PresetInstall, APresetChangeDeletesOnlyTheLaunchersOwnFilesAndSetsThePlayersAside) {
    skins(false);
    ASSERT_TRUE(install("performance", "temp-1").ok());
    ASSERT_TRUE(profile_dirs::move_profile_mods("temp-1", "Survival"));
    const std::set<std::string> preset_files = jar_names();
    EXPECT_TRUE(preset_files.contains("customskinloader-1.0.0.jar.disabled"));
    EXPECT_TRUE(preset_files.contains("orvalis-hud-1.21.4-latest.jar"));

    write_file(mods() / "my-map.jar", "listed");
    write_file(mods() / "dropped-by-hand.jar", "dropped");
    write_file(root() / "shared" / "linked.jar", "linked");
    fs::create_symlink(root() / "shared" / "linked.jar", mods() / "linked.jar");
    ProfileModsData list;
    list.custom_mods = {{"my-map", "My Map", "my-map.jar", "manual", std::nullopt, std::nullopt, 6, true, "t"}};
    ASSERT_TRUE(save_profile_mods_data("Survival", list));

    ASSERT_TRUE(install("performance", "temp-2").ok());
    ASSERT_TRUE(clear_profile_mods("Survival"));
    EXPECT_EQ(jar_names(), std::set<std::string>{}) << "the preset's mods, the HUD build and the disabled skin loader go";
    const fs::path aside = mods().parent_path() / "mods-set-aside";
    EXPECT_EQ(names_in(aside), (std::set<std::string>{"my-map.jar", "dropped-by-hand.jar", "linked.jar"}));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(aside / "linked.jar")));
    ASSERT_TRUE(profile_dirs::move_profile_mods("temp-2", "Survival"));
    EXPECT_FALSE(jar_names().empty());
}

// The record of the launcher's own files is written once for the whole
// install (not once per file, each time flushed to disk), and names every
// JAR the install placed, the HUD build included.
TEST_F(PresetInstall, RecordsTheLaunchersFilesInOneWritePerInstall) {
    skins(true);
    fs::create_directories(mods());
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, mods().c_str(), IN_MOVED_TO), 0);

    auto result = install("lite");
    ASSERT_TRUE(result.ok()) << result.error();

    std::size_t record_writes = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && std::string_view(event->name) == kPlacedRecordName) ++record_writes;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(record_writes, 1u);

    const auto record = store_file::read_record<PlacedModFiles>(mods() / kPlacedRecordName);
    ASSERT_EQ(record.state, store_file::RecordState::Read) << record.error;
    std::set<std::string> recorded;
    for (const auto& placed : record.data.placed) recorded.insert(placed.filename);
    EXPECT_EQ(recorded, jar_names());
    EXPECT_TRUE(recorded.contains("orvalis-hud-1.21.4-latest.jar"));
}

// With skins off the launcher disables the skin loader it placed; the
// player disables a preset mod by hand. A preset change deletes the first
// and sets the second aside: the player's choice is kept.
TEST_F(PresetInstall, APresetChangeSetsAsideAPresetModThePlayerDisabled) {
    skins(false);
    ASSERT_TRUE(install("lite").ok());
    ASSERT_TRUE(fs::exists(mods() / "customskinloader-1.0.0.jar.disabled"));
    fs::rename(mods() / "sodium-1.0.0.jar", mods() / "sodium-1.0.0.jar.disabled");

    ASSERT_TRUE(clear_profile_mods("Survival"));
    EXPECT_EQ(jar_names(), std::set<std::string>{});
    const fs::path aside = mods().parent_path() / "mods-set-aside";
    EXPECT_EQ(names_in(aside), std::set<std::string>{"sodium-1.0.0.jar.disabled"});
    EXPECT_EQ(logged("INFO", kTarget, "Removed the launcher's mod customskinloader-1.0.0.jar.disabled of profile Survival"),
              1u);
    EXPECT_EQ(logged("INFO", kTarget, "Removed the launcher's mod sodium-1.0.0.jar.disabled of profile Survival"), 0u);
}

// A repository file name that starts with "-" would read as an option to
// any tool the player runs over the folder: the preset install refuses it
// as it refuses a name that is not one plain file name.
TEST_F(PresetInstall, RefusesARepositoryFileNameThatReadsAsAnOption) {
    for (const std::string name : {"-ferrite-core-1.0.0.jar", "--help.jar"}) {
        SCOPED_TRACE(name);
        // Each case's version list is read afresh, not from the response cache.
        forget_cache_for_test();
        fs::remove(modrinth_cache::ModrinthCache::get_cache_path());
        testing::ModRepository repo;
        repo.add_project(ferrite_core_with(testing::RepoFile{name}));
        testing::add_preset_projects(repo);
        repo.serve(server_);
        fs::remove_all(mods());

        auto result = install("lite");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "Failed to download mod 'ferrite-core': Invalid file name: " + name +
                                      ". Please check your internet connection and try again.");
        for (const auto& entry : names_in(mods())) EXPECT_FALSE(entry.starts_with("-")) << entry;
    }
}

TEST_F(PresetInstall, RefusesUnknownPresetsAndProfileIdsBeforeAnyRequest) {
    struct Case {
        std::string preset;
        std::string profile;
        std::string error;
    };
    const Case cases[] = {{"Lite", "Survival", "Preset Lite not found"},
                          {"lite ", "Survival", "Preset lite  not found"},
                          {"lite", "../outside", "Invalid profile id: ../outside"},
                          {"lite", "a/b", "Invalid profile id: a/b"}};
    for (const auto& c : cases) {
        auto result = install(c.preset, c.profile);
        ASSERT_FALSE(result.ok()) << c.preset;
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_FALSE(fs::exists(game_dir() / "profiles" / "outside"));
}

// A version list the repository does not deliver (down, rate-limited after
// every wait, cut short each time) stops the run with the cause named; the
// mod is never passed over as one without a build for the game.
TEST_F(PresetInstall, AFailedFetchStopsTheRunWithItsMessage) {
    const std::string path = std::string(ModRepository::kApiPrefix) + "/project/lithium/version";
    struct Case {
        testing::Fault fault;
        std::string cause;  // its start
    };
    const std::vector<Case> cases = {
        {testing::Fault{.status = 500}, "HTTP 500 Internal Server Error"},
        {testing::Fault{.status = 503}, "HTTP 503 Service Unavailable"},
        {testing::Fault{.status = 429, .retry_after = "2"}, "Rate limited (HTTP 429), retry-after 2s"},
        {testing::Fault{.drop_after = 40}, "Failed to read response body: "},
    };
    for (const auto& c : cases) {
        server_.set_fault(path, c.fault);
        auto result = install("lite");
        ASSERT_FALSE(result.ok()) << c.cause;
        EXPECT_TRUE(result.error().starts_with(
            "Failed to fetch mod 'lithium' from Modrinth: Failed to fetch versions of lithium: " + c.cause))
            << result.error();
        EXPECT_NE(result.error().find("Please check your internet connection and try again."), std::string::npos);
        EXPECT_EQ(statuses().back(), "Failed to fetch lithium@0");
        // What was placed before stays.
        EXPECT_TRUE(fs::exists(mods() / "sodium-1.0.0.jar"));
        EXPECT_FALSE(fs::exists(mods() / "lithium-1.0.0.jar"));
    }
}

// A dependency's project the repository does not answer for (down, rate
// limited, cut short) stops the run with the cause, as a mod's own list does;
// a project the repository says is gone (404) is named in `skipped` and the
// run goes on.
TEST_F(PresetInstall, ADependencyLookupTheRepositoryDidNotAnswerStopsTheRun) {
    const std::string path = std::string(ModRepository::kApiPrefix) + "/project/P-sodium-core";
    struct Case {
        testing::Fault fault;
        std::string error;  // its start; empty: the run succeeds without sodium-core
    };
    const std::vector<Case> cases = {
        {testing::Fault{.status = 503},
         "Failed to fetch mod 'P-sodium-core' from Modrinth: Failed to fetch project: HTTP 503 Service Unavailable. "
         "Please check your internet connection and try again."},
        {testing::Fault{.drop_after = 10},
         "Failed to fetch mod 'P-sodium-core' from Modrinth: Failed to fetch project: Failed to read response body: "},
        {testing::Fault{.status = 404}, ""},
    };
    const SkippedMod gone{"P-sodium-core", "Not found in the mod repository (required by sodium)"};
    for (const auto& c : cases) {
        server_.set_fault(path, c.fault);
        fs::remove_all(mods());
        auto result = install("lite");
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << result.error();
            const auto& installed = result.value().installed;
            EXPECT_EQ(std::find(installed.begin(), installed.end(), "sodium-core"), installed.end());
            EXPECT_EQ(result.value().skipped, std::vector<SkippedMod>{gone}) << "the answer names the gap";
        } else {
            ASSERT_FALSE(result.ok()) << c.error;
            EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
            EXPECT_FALSE(fs::exists(mods() / "sodium-core-1.0.0.jar"));
        }
        server_.clear_faults(path);
    }
}

// The repository lists ferrite-core's file without any digest: that one mod
// is skipped with the reason, like a mod without a build for the game
// version, and the rest of the preset is installed.
TEST_F(PresetInstall, AModWithoutAPublishedChecksumIsSkippedWithTheReason) {
    testing::ModRepository repo;
    repo.add_project(
        ferrite_core_with(testing::RepoFile{"ferrite-core-1.0.0.jar", 4096, true, testing::RepoFile::Digests::None}));
    testing::add_preset_projects(repo);
    repo.serve(server_);

    auto result = install("lite");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().installed, (std::vector<std::string>{"fabric-api", "sodium", "lithium", "customskinloader",
                                                                  "sodium-core", "render-base", "orvalis-hud"}));
    ASSERT_EQ(result.value().skipped.size(), 1u);
    EXPECT_EQ(result.value().skipped[0].name, "ferrite-core");
    EXPECT_EQ(result.value().skipped[0].reason, "no checksum published, not installed");
    EXPECT_FALSE(fs::exists(mods() / "ferrite-core-1.0.0.jar"));
    EXPECT_FALSE(fs::exists(mods() / "krypton-1.0.0.jar")) << "what it requires is not installed for it";
    EXPECT_EQ(server_.request_count(std::string(ModRepository::kFilesPrefix) + "/V-ferrite-core/ferrite-core-1.0.0.jar"),
              0u);
    EXPECT_EQ(logged("WARN", kTarget, "ferrite-core skipped: no checksum published, not installed"), 1u);
    for (const auto& status : statuses()) EXPECT_NE(status, "Installing ferrite-core...@60") << "nothing is installed";
}

// The shapes a preset mod's requirements take in the repository. Each is
// served with ferrite-core requiring what the case lists; every required
// mod ends up installed, or named in `skipped` with why.
TEST_F(PresetInstall, EveryRequiredDependencyIsInstalledOrNamedWithItsCause) {
    const auto on_project = [](const std::string& id) { return testing::RepoDependency{id, std::nullopt, "required"}; };
    const auto on_version = [](const std::string& id) { return testing::RepoDependency{std::nullopt, id, "required"}; };
    const auto lib = [](const std::string& slug, const std::string& title, std::vector<testing::RepoDependency> needs,
                        std::vector<std::string> game_versions = {testing::kPresetGameVersion}) {
        testing::RepoVersion version;
        version.id = "V-" + slug;
        version.name = title + " 1.0";
        version.version_number = "1.0.0";
        version.game_versions = std::move(game_versions);
        version.files = {testing::RepoFile{slug + "-1.0.0.jar"}};
        version.dependencies = std::move(needs);
        return testing::RepoProject{"P-" + slug, slug, title, "", true, {version}};
    };
    std::vector<testing::RepoProject> chain;
    for (int level = 1; level <= 7; ++level) {
        const std::string n = std::to_string(level);
        std::vector<testing::RepoDependency> next;
        if (level < 7) next.push_back(on_project("P-chain-" + std::to_string(level + 1)));
        chain.push_back(lib("chain-" + n, "Chain " + n, next));
    }
    struct Case {
        std::string name;
        std::vector<testing::RepoDependency> ferrite_needs;
        std::vector<testing::RepoProject> extra;
        std::vector<std::string> installed_after_preset;  // installed, after the preset's own mods
        std::vector<SkippedMod> skipped;
    };
    const std::vector<Case> cases = {
        {"named only by a version id", {on_version("V-krypton")}, {}, {"sodium-core", "krypton", "render-base"}, {}},
        {"a chain seven deep",
         {on_project("P-chain-1")},
         chain,
         {"sodium-core", "chain-1", "render-base", "chain-2", "chain-3", "chain-4", "chain-5", "chain-6", "chain-7"},
         {}},
        {"a cycle back to the preset's mod",
         {on_project("P-ring-x")},
         {lib("ring-x", "Ring X", {on_project("P-ring-y")}),
          lib("ring-y", "Ring Y", {on_project("P-ring-x"), on_project("P-ferrite-core")})},
         {"sodium-core", "ring-x", "render-base", "ring-y"},
         {}},
        {"a project the repository does not know",
         {on_project("P-gone"), on_version("V-gone")},
         {},
         {"sodium-core", "render-base"},
         {{"P-gone", "Not found in the mod repository (required by ferrite-core)"},
          {"V-gone", "Not found in the mod repository (required by ferrite-core)"}}},
        {"a dependency without a build for the game, named by its title",
         {on_project("P-old-lib")},
         {lib("old-lib", "Old Lib", {}, {"1.20.1"})},
         {"sodium-core", "render-base"},
         {{"Old Lib", "Not available for Minecraft 1.21.4"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_cache_for_test();
        fs::remove(modrinth_cache::ModrinthCache::get_cache_path());
        fs::remove_all(mods());
        testing::ModRepository repo;
        auto ferrite = ferrite_core_with(testing::RepoFile{"ferrite-core-1.0.0.jar"});
        ferrite.versions[0].dependencies = c.ferrite_needs;
        repo.add_project(ferrite);
        for (const auto& project : c.extra) repo.add_project(project);
        testing::add_preset_projects(repo);
        repo.serve(server_);

        auto result = install("lite");
        ASSERT_TRUE(result.ok()) << result.error();
        std::vector<std::string> expected = {"fabric-api", "sodium", "lithium", "ferrite-core", "customskinloader"};
        expected.insert(expected.end(), c.installed_after_preset.begin(), c.installed_after_preset.end());
        expected.push_back("orvalis-hud");
        EXPECT_EQ(result.value().installed, expected);
        EXPECT_EQ(result.value().skipped, c.skipped);
        for (const auto& slug : c.installed_after_preset) {
            EXPECT_TRUE(fs::exists(mods() / (slug + "-1.0.0.jar"))) << slug;
        }
    }
}

// A version list that does not come: the preset waits for it at most the
// bound for one mod, retries included, and then fails naming that mod.
TEST_F(PresetInstall, ASlowVersionListFailsTheRunWithinTheBoundNamingTheMod) {
    env_.versions_deadline = std::chrono::seconds(1);
    const std::string path = std::string(ModRepository::kApiPrefix) + "/project/lithium/version";
    server_.set_fault(path, testing::Fault{.delay = std::chrono::hours(1)});
    auto result = install("lite");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Failed to fetch mod 'lithium' from Modrinth: Failed to fetch versions of lithium: no answer within 1 s. "
              "Please check your internet connection and try again.");
    EXPECT_EQ(server_.request_count(path), 1u) << "no retry starts after the time is up";
    EXPECT_EQ(statuses().back(), "Failed to fetch lithium@0");
}

TEST_F(PresetInstall, NeoForgeGetsNoHudAndNoSkinLoaderStep) {
    auto result = install_mod_preset({"Neo", "neo-performance", testing::kPresetGameVersion, "neoforge"}, &app_, env_);
    ASSERT_TRUE(result.ok()) << result.error();
    // The test repository builds everything for Fabric only.
    EXPECT_TRUE(result.value().installed.empty());
    EXPECT_EQ(result.value().skipped.size(), 6u);
    const auto all = statuses();
    EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()),
              (std::vector<std::string>{"Installed 0 mods@95", "Installed 0 mods@100"}));
    EXPECT_EQ(hud_.published("1.21.4").empty(), false);
    EXPECT_EQ(server_.request_count(hud_.md5_path("1.21.4")), 0u);
}

}  // namespace
}  // namespace orvalis::commands::mods
