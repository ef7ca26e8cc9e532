#include "commands/mods/skin_loader.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "launcher_home.hpp"
#include "commands/profiles/settings.hpp"
#include "lib/endpoints.hpp"
#include "app/startup.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::mods";

const std::string kVendorEntry = R"(    {
      "apiRoot": "https://api.mojang.com/",
      "name": "Mojang",
      "sessionRoot": "https://sessionserver.mojang.com/",
      "type": "MojangAPI"
    })";

std::string config_with(const std::string& first_entry) {
    return "{\n"
           "  \"cacheExpiry\": 60,\n"
           "  \"enable\": true,\n"
           "  \"enableCacheAutoClean\": true,\n"
           "  \"enableCape\": true,\n"
           "  \"enableDynamicSkull\": true,\n"
           "  \"enableLocalProfileCache\": true,\n"
           "  \"enableLogStdOut\": true,\n"
           "  \"enableTransparentSkin\": true,\n"
           "  \"forceDisableCache\": false,\n"
           "  \"forceLoadAllTextures\": false,\n"
           "  \"forceUpdateSkull\": false,\n"
           "  \"loadlist\": [\n" +
           first_entry + ",\n" + kVendorEntry +
           "\n  ],\n"
           "  \"threadPoolSize\": 2\n"
           "}";
}

const std::string kFullConfig = config_with(R"(    {
      "cape": "https://files.example.test/textures/capes/{USERNAME}.png",
      "checkPNG": true,
      "model": "auto",
      "name": "Orvalis",
      "skin": "https://files.example.test/textures/skins/{USERNAME}.png",
      "type": "Legacy"
    })");

const std::string kMojangOnlyConfig = config_with(R"(    {
      "name": "GameProfile",
      "type": "GameProfile"
    })");

class SkinLoader : public testing::LauncherHome {
protected:
    SkinLoader() { endpoints::set("file_host", "https://files.example.test/"); }
    ~SkinLoader() override { endpoints::reset(); }

    fs::path profile(const std::string& id) const { return game_dir() / "profiles" / id; }
    fs::path config_file(const std::string& id) const {
        return profile(id) / "CustomSkinLoader" / "CustomSkinLoader.json";
    }
    // Records profiles with these ids in the launcher's store.
    void known_profiles(const std::vector<std::string>& ids) {
        std::string records;
        for (const auto& id : ids) {
            if (!records.empty()) records += ",";
            records += R"({"id":")" + id + R"(","name":")" + id +
                       R"(","accountId":"","version":"1.21.4","javaPath":"auto","memory":4096,)"
                       R"("createdAt":"2025-03-01T13:02:07.120Z","modLoader":"vanilla","modPreset":"none"})";
        }
        write_file(data_dir() / "profiles.json", R"({"selectedProfile":null,"profiles":[)" + records + "]}");
    }
    void set_skins_setting(bool enabled) {
        ASSERT_TRUE(settings::update_settings([&](settings::Settings& s) { s.skinsEnabled = enabled; }));
    }
};

TEST_F(SkinLoader, WritesTheFullOrTheGameProfileOnlyConfigurationByteForByte) {
    ASSERT_TRUE(write_custom_skin_loader_config("Survival", true));
    EXPECT_EQ(read_file(config_file("Survival")), kFullConfig);
    EXPECT_EQ(logged("INFO", kTarget,
                     "CustomSkinLoader config (full) written to: \"" + config_file("Survival").string() + "\""),
              1u);

    ASSERT_TRUE(write_custom_skin_loader_config("Survival", false));
    EXPECT_EQ(read_file(config_file("Survival")), kMojangOnlyConfig);

    // The file host setting decides the texture addresses.
    endpoints::set("file_host", "http://127.0.0.1:8123");
    const Json config = Json::parse(csl_config_text(true));
    EXPECT_EQ(config["loadlist"][0]["skin"], "http://127.0.0.1:8123/textures/skins/{USERNAME}.png");
    EXPECT_EQ(config["loadlist"][0]["cape"], "http://127.0.0.1:8123/textures/capes/{USERNAME}.png");
}

TEST_F(SkinLoader, RefusesProfileIdsThatAreNotOneFolderName) {
    for (std::string id : {"", "..", "../outside", "a/b"}) {
        auto written = write_custom_skin_loader_config(id, true);
        ASSERT_FALSE(written) << id;
        EXPECT_EQ(written.error(), "Invalid profile id: " + id);
        auto toggled = toggle_csl_mod_file(id, false);
        ASSERT_FALSE(toggled) << id;
        EXPECT_EQ(toggled.error(), "Invalid profile id: " + id);
    }
    EXPECT_FALSE(fs::exists(game_dir() / "outside"));
    EXPECT_FALSE(fs::exists(game_dir() / "profiles" / "CustomSkinLoader"));
}

TEST_F(SkinLoader, SwitchesTheModJarByItsNameInAnyLetterCase) {
    const fs::path mods = profile("Modded") / "mods";
    write_file(mods / "CustomSkinLoader_Fabric-14.20.JAR", std::string(2000, 'j'));
    write_file(mods / "sodium.jar", "other mod");

    auto disabled = toggle_csl_mod_file("Modded", false);
    ASSERT_TRUE(disabled) << disabled.error();
    EXPECT_TRUE(disabled.value());
    EXPECT_EQ(names_in(mods), (std::set<std::string>{"CustomSkinLoader_Fabric-14.20.JAR.disabled", "sodium.jar"}));
    EXPECT_EQ(logged("INFO", kTarget, "Disabled CustomSkinLoader mod for profile Modded"), 1u);

    auto again = toggle_csl_mod_file("Modded", false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value());

    auto enabled = toggle_csl_mod_file("Modded", true);
    ASSERT_TRUE(enabled);
    EXPECT_TRUE(enabled.value());
    EXPECT_EQ(names_in(mods), (std::set<std::string>{"CustomSkinLoader_Fabric-14.20.JAR", "sodium.jar"}));
    EXPECT_EQ(read_file(mods / "CustomSkinLoader_Fabric-14.20.JAR"), std::string(2000, 'j'));

    // An ending in capitals loses its last nine characters all the same.
    fs::rename(mods / "CustomSkinLoader_Fabric-14.20.JAR", mods / "customskinloader.JAR.DISABLED");
    auto upper = toggle_csl_mod_file("Modded", true);
    ASSERT_TRUE(upper);
    EXPECT_TRUE(upper.value());
    EXPECT_TRUE(fs::exists(mods / "customskinloader.JAR"));
}

TEST_F(SkinLoader, SwitchingFindsNothingToDoWithoutTheMod) {
    write_file(profile("Plain") / "mods" / "sodium.jar", "x");
    write_file(profile("Plain") / "mods" / "customskinloader-notes.txt", "not a jar");
    fs::create_directories(profile("NoMods"));
    for (std::string id : {"Plain", "NoMods", "Missing"}) {
        for (bool enable : {true, false}) {
            auto toggled = toggle_csl_mod_file(id, enable);
            ASSERT_TRUE(toggled) << id << ": " << toggled.error();
            EXPECT_FALSE(toggled.value()) << id;
        }
    }
    EXPECT_EQ(names_in(profile("Plain") / "mods"), (std::set<std::string>{"customskinloader-notes.txt", "sodium.jar"}));
}

TEST_F(SkinLoader, TwoCopiesOfTheModNeverBecomeOne) {
    const fs::path mods = profile("Twice") / "mods";
    write_file(mods / "CustomSkinLoader.jar", "enabled copy");
    write_file(mods / "CustomSkinLoader.jar.disabled", "disabled copy");
    for (bool enable : {true, false}) {
        auto toggled = toggle_csl_mod_file("Twice", enable);
        // Whichever copy is listed first decides; a rename over the other
        // copy is refused rather than done.
        if (toggled) {
            EXPECT_FALSE(toggled.value());
        } else {
            EXPECT_NE(toggled.error().find("File exists"), std::string::npos) << toggled.error();
        }
        EXPECT_EQ(read_file(mods / "CustomSkinLoader.jar"), "enabled copy");
        EXPECT_EQ(read_file(mods / "CustomSkinLoader.jar.disabled"), "disabled copy");
    }
}

TEST_F(SkinLoader, SettingTheSwitchSavesItAndAppliesItToEveryProfileFolder) {
    // Configured: caches, an old file and the mod. Bare: just a folder. And
    // a stray file in the profiles root.
    const fs::path csl = profile("Configured") / "CustomSkinLoader";
    write_file(csl / "caches" / "skin.png", "cached");
    write_file(csl / "ProfileCache" / "steve.json", "{}");
    write_file(csl / "CustomSkinLoader.json", "old");
    write_file(csl / "CustomSkinLoader.log", "the mod's own log");
    write_file(profile("Configured") / "mods" / "CustomSkinLoader_Forge.jar", "jar");
    fs::create_directories(profile("Bare"));
    write_file(game_dir() / "profiles" / "notes.txt", "not a profile");
    // A folder no profile owns (a deleted profile's, say) is left alone.
    write_file(profile("Leftover") / "mods" / "CustomSkinLoader.jar", "jar");
    known_profiles({"Configured", "Bare"});

    auto answer = call("set_skins_enabled", {{"enabled", false}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_TRUE(answer.value.is_null());

    EXPECT_FALSE(settings::load_settings().skinsEnabled);
    EXPECT_EQ(names_in(csl), (std::set<std::string>{"CustomSkinLoader.json", "CustomSkinLoader.log"}));
    EXPECT_EQ(read_file(config_file("Configured")), kMojangOnlyConfig);
    EXPECT_EQ(read_file(config_file("Bare")), kMojangOnlyConfig);
    EXPECT_EQ(names_in(profile("Configured") / "mods"), std::set<std::string>{"CustomSkinLoader_Forge.jar.disabled"});
    EXPECT_EQ(read_file(game_dir() / "profiles" / "notes.txt"), "not a profile");
    EXPECT_EQ(names_in(profile("Leftover")), std::set<std::string>{"mods"});
    EXPECT_EQ(names_in(profile("Leftover") / "mods"), std::set<std::string>{"CustomSkinLoader.jar"});

    EXPECT_EQ(logged("INFO", kTarget, "Setting skins enabled: false"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Toggled CSL mod disabled for profile Configured"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Wrote CSL config (mojang-only) for profile Bare"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Skins disabled for all profiles"), 1u);

    answer = call("set_skins_enabled", {{"enabled", true}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_TRUE(settings::load_settings().skinsEnabled);
    EXPECT_EQ(read_file(config_file("Configured")), kFullConfig);
    EXPECT_EQ(names_in(profile("Configured") / "mods"), std::set<std::string>{"CustomSkinLoader_Forge.jar"});
}

TEST_F(SkinLoader, SettingTheSwitchWithoutProfilesOnlySavesIt) {
    auto answer = call("set_skins_enabled", {{"enabled", false}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_FALSE(settings::load_settings().skinsEnabled);
    EXPECT_FALSE(fs::exists(game_dir() / "profiles"));
    EXPECT_EQ(logged("INFO", kTarget, "Skins disabled for all profiles"), 0u);

    // An unreadable profiles root is reported; the setting stays saved.
    write_file(game_dir() / "profiles", "a file where the folder should be");
    answer = call("set_skins_enabled", {{"enabled", true}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Failed to read profiles directory: Not a directory (os error 20)");
    EXPECT_TRUE(settings::load_settings().skinsEnabled);
}

TEST_F(SkinLoader, ClearingCountsProfilesWithAConfigurationFolderEvenWhenOneFails) {
    set_skins_setting(false);
    write_file(profile("One") / "CustomSkinLoader" / "caches" / "a.png", "x");
    write_file(profile("One") / "CustomSkinLoader" / "ProfileCache" / "b.json", "x");
    write_file(profile("One") / "mods" / "CustomSkinLoader.jar", "jar");
    // Two: its configuration file is a folder that cannot be replaced.
    write_file(profile("Two") / "CustomSkinLoader" / "CustomSkinLoader.json" / "stuck", "x");
    fs::create_directories(profile("Three") / "mods");
    // Not a profile's: neither cleared nor counted.
    write_file(profile("Leftover") / "CustomSkinLoader" / "caches" / "c.png", "x");
    known_profiles({"One", "Two", "Three"});

    auto answer = call("clear_skin_loader_cache");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, 2);

    EXPECT_EQ(names_in(profile("One") / "CustomSkinLoader"), std::set<std::string>{"CustomSkinLoader.json"});
    EXPECT_EQ(read_file(config_file("One")), kMojangOnlyConfig);
    EXPECT_TRUE(fs::exists(profile("One") / "mods" / "CustomSkinLoader.jar"));  // the JAR is not switched
    EXPECT_FALSE(fs::exists(profile("Three") / "CustomSkinLoader"));
    EXPECT_EQ(names_in(profile("Leftover") / "CustomSkinLoader"), std::set<std::string>{"caches"});
    EXPECT_EQ(logged("INFO", kTarget, "Regenerated CustomSkinLoader config for profile One"), 1u);
    EXPECT_EQ(logged("DEBUG", kTarget,
                     "Removed cache dir \"" + (profile("One") / "CustomSkinLoader" / "caches").string() +
                         "\" for profile One"),
              1u);
    EXPECT_EQ(logged("INFO", kTarget, "Cleared CustomSkinLoader cache for 2 profile(s)"), 1u);
    bool warned = false;
    for (const auto& line : lines()) {
        warned |= line.find("[WARN][orvalis_lib::commands::mods] Failed to remove CustomSkinLoader.json for Two: ") !=
                  std::string::npos;
    }
    EXPECT_TRUE(warned);
}

TEST_F(SkinLoader, ClearingWithoutProfilesAnswersZero) {
    auto answer = call("clear_skin_loader_cache");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, 0);
}

TEST_F(SkinLoader, StartupRefreshRewritesEveryConfigurationAndTouchesNothingElse) {
    set_skins_setting(true);
    write_file(profile("A") / "CustomSkinLoader" / "caches" / "a.png", "cached");
    write_file(profile("A") / "CustomSkinLoader" / "CustomSkinLoader.json", "stale");
    write_file(profile("A") / "mods" / "CustomSkinLoader.jar.disabled", "jar");
    fs::create_directories(profile("B"));
    fs::create_directories(profile("Leftover"));
    known_profiles({"A", "B"});

    refresh_all_csl_configs();

    EXPECT_EQ(read_file(config_file("A")), kFullConfig);
    EXPECT_EQ(read_file(config_file("B")), kFullConfig);
    EXPECT_FALSE(fs::exists(profile("Leftover") / "CustomSkinLoader"));
    EXPECT_EQ(read_file(profile("A") / "CustomSkinLoader" / "caches" / "a.png"), "cached");
    EXPECT_TRUE(fs::exists(profile("A") / "mods" / "CustomSkinLoader.jar.disabled"));
    EXPECT_EQ(logged("INFO", kTarget, "[startup] Refreshed CSL config for all profiles (skins_enabled=true)"), 1u);
}

TEST_F(SkinLoader, StartupRefreshRunsOnItsOwnThreadWithoutHoldingUpStartUp) {
    // A job that cannot finish until the test lets it: starting it must
    // return all the same, and the job must run on another thread.
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, release = false, finished = false;
    std::thread::id job_thread;
    app::start_skin_loader_refresh([&] {
        std::unique_lock lock(mutex);
        started = true;
        job_thread = std::this_thread::get_id();
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        finished = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return started; }));
        EXPECT_NE(job_thread, std::this_thread::get_id());
        EXPECT_FALSE(finished);
        release = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return finished; }));
    }

    // The real job, started the same way, writes the configurations.
    fs::create_directories(profile("Started"));
    known_profiles({"Started"});
    bool refreshed = false;
    const int sink = logging::add_sink([&](const std::string& line, logging::Level) {
        if (line.find("[startup] Refreshed CSL config for all profiles") == std::string::npos) return;
        std::lock_guard lock(mutex);
        refreshed = true;
        changed.notify_all();
    });
    app::start_skin_loader_refresh();
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return refreshed; }));
    }
    logging::remove_sink(sink);
    EXPECT_EQ(read_file(config_file("Started")), kFullConfig);
}

}  // namespace
}  // namespace orvalis::commands::mods
