#include "commands/profiles/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "launcher_home.hpp"

namespace orvalis::commands::settings {
namespace {

namespace fs = std::filesystem;
using orvalis::testing::read_file;
using orvalis::testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::settings";

// "settings.json" exactly as the launcher writes it.
std::string file_text(std::uint32_t memory, const std::string& game_dir, bool skins = true, bool migrated = true,
                      const std::string& java = "auto") {
    return fmt::format(R"({{
  "javaPath": "{}",
  "defaultMemory": {},
  "closeOnLaunch": false,
  "gameDirectory": "{}",
  "showSnapshots": false,
  "javaSetupComplete": false,
  "useSystemJava": false,
  "disableCreateNoWindow": false,
  "discordRichPresence": true,
  "skinsEnabled": {},
  "skinsEnabledMigrated": {},
  "downloadConcurrency": 6,
  "extraJavaArgs": "",
  "hide3dViewer": false,
  "autoOpenConsole": false
}})",
                       java, memory, game_dir, skins, migrated);
}

class SettingsStore : public orvalis::testing::LauncherHome {
protected:
    fs::path settings_file() const { return data_dir() / "settings.json"; }
    std::string defaults_text() const { return file_text(3072, game_dir().string()); }
};

TEST_F(SettingsStore, MissingFileAnswersTheDefaultsAndWritesThemExactly) {
    auto answer = call("get_settings");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(to_compact(answer.value),
              fmt::format(R"({{"javaPath":"auto","defaultMemory":3072,"closeOnLaunch":false,"gameDirectory":"{}",)"
                          R"("showSnapshots":false,"javaSetupComplete":false,"useSystemJava":false,)"
                          R"("disableCreateNoWindow":false,"discordRichPresence":true,"skinsEnabled":true,)"
                          R"("skinsEnabledMigrated":true,"downloadConcurrency":6,"extraJavaArgs":"",)"
                          R"("hide3dViewer":false,"autoOpenConsole":false}})",
                          game_dir().string()));
    EXPECT_EQ(read_file(settings_file()), defaults_text());
    EXPECT_EQ(names_in(data_dir()), std::set<std::string>{"settings.json"});
    EXPECT_EQ(logged("INFO", kTarget, "No settings file found, creating default"), 1u);
    EXPECT_EQ(logged("DEBUG", kTarget, "get_settings called"), 1u);
    EXPECT_EQ(logged("DEBUG", kTarget, fmt::format("Loading settings from \"{}\"", settings_file().string())), 1u);
    EXPECT_EQ(logged("DEBUG", kTarget, fmt::format("Saving settings to \"{}\"", settings_file().string())), 1u);
    // Creating the defaults neither makes the game directory nor migrates.
    EXPECT_FALSE(fs::exists(game_dir()));
    EXPECT_EQ(logged("INFO", kTarget, "Migrated skins_enabled to true for existing user"), 0u);
}

TEST_F(SettingsStore, DefaultMemoryFollowsTheMachinesMemory) {
    struct Case {
        std::uint64_t total_mb;
        std::uint32_t expected;
    };
    // 4097, not 4096, is the first size that gets 3072; the probe's own
    // fallback (8192) gets 3072 too.
    const std::vector<Case> cases = {
        {1024, 2048}, {4096, 2048}, {4097, 3072}, {platform::kFallbackMemoryMb, 3072}, {65536, 3072}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total_mb);
        EXPECT_EQ(default_memory_mb(c.total_mb), c.expected);
        platform::set_total_memory_mb_for_test(c.total_mb);
        fs::remove(settings_file());
        auto answer = call("get_settings");
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.value["defaultMemory"], c.expected);
        EXPECT_EQ(read_file(settings_file()), file_text(c.expected, game_dir().string()));
        EXPECT_EQ(call("get_total_memory_mb").value, c.total_mb);
    }
}

TEST_F(SettingsStore, FileWithTheFiveRequiredKeysIsCompletedAndMigratedOnce) {
    write_file(settings_file(),
               R"({"javaPath":"auto","defaultMemory":4096,"closeOnLaunch":false,"gameDirectory":"","showSnapshots":false})");
    Settings read = load_settings();
    Settings expected = default_settings(16384, "");
    expected.defaultMemory = 4096;
    EXPECT_EQ(read, expected);
    EXPECT_EQ(read_file(settings_file()), file_text(4096, ""));
    EXPECT_EQ(logged("INFO", kTarget, "Migrated skins_enabled to true for existing user"), 1u);

    // The migration has run for this file: a second read writes nothing.
    const auto before = fs::last_write_time(settings_file());
    EXPECT_EQ(load_settings(), expected);
    EXPECT_EQ(fs::last_write_time(settings_file()), before);
    EXPECT_EQ(logged("INFO", kTarget, "Migrated skins_enabled to true for existing user"), 1u);
}

TEST_F(SettingsStore, MigrationTurnsSkinsOnOnceAndThenTheChoiceStands) {
    struct Case {
        std::string name;
        std::string text;
        bool skins_after;
        bool rewritten;
    };
    const std::string game = game_dir().string();
    const std::vector<Case> cases = {
        {"off, not migrated", file_text(2048, game, false, false), true, true},
        {"on, not migrated", file_text(2048, game, true, false), true, true},
        {"off, migrated", file_text(2048, game, false, true), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(settings_file(), c.text);
        auto answer = call("get_skins_enabled");
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.value, c.skins_after);
        EXPECT_EQ(read_file(settings_file()), c.rewritten ? file_text(2048, game) : c.text);
    }
}

TEST_F(SettingsStore, UnreadableFilesAnswerTheDefaultsAndStayUntouched) {
    const std::string good_tail = R"("closeOnLaunch":false,"gameDirectory":"","showSnapshots":false)";
    const std::vector<std::string> files = {
        R"({"javaPath":"auto","defaultMemory":4096,"closeOnLaunch":false,"gameDirectory":""})",  // no showSnapshots
        R"({"javaPath":"auto","defaultMemory":-1,)" + good_tail + "}",
        R"({"javaPath":"auto","defaultMemory":4096.5,)" + good_tail + "}",
        R"({"javaPath":"auto","defaultMemory":4294967296,)" + good_tail + "}",
        R"({"javaPath":null,"defaultMemory":4096,)" + good_tail + "}",
        R"({"javaPath":"auto","javaPath":"auto","defaultMemory":4096,)" + good_tail + "}",
        R"({"javaPath":"auto","defaultMemory":4096,)" + good_tail + R"(,"skinsEnabled":null})",
        R"({"javaPath":"auto","defaultMemory":4096,)" + good_tail + R"(,"downloadConcurrency":"6"})",
        R"({"javaPath":"auto","defaultMemory":4096,)" + good_tail + "} x",
        R"({"javaPath":"auto","defaultMemory":4096,)",
        "",
        "\xff\xfe",
    };
    for (const auto& text : files) {
        SCOPED_TRACE(text);
        write_file(settings_file(), text);
        auto answer = call("get_settings");
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(to_pretty(answer.value), defaults_text());
        EXPECT_EQ(read_file(settings_file()), text);
        EXPECT_EQ(names_in(data_dir()), std::set<std::string>{"settings.json"});
    }
}

TEST_F(SettingsStore, SaveSettingsWritesTheRecordAndDropsUnknownKeys) {
    std::string with_extra = file_text(2048, "/games");
    with_extra.insert(1, "\n  \"futureKey\": 1,");
    write_file(settings_file(), with_extra);
    // Unknown keys survive reads...
    const std::string before = read_file(settings_file());
    ASSERT_TRUE(call("get_settings").ok);
    EXPECT_EQ(read_file(settings_file()), before);

    // ...and disappear at the next write.
    Json settings = Json::parse(file_text(4096, "/games", false, true, "/opt/java/bin/java"));
    settings["somethingElse"] = "ignored";
    auto answer = call("save_settings", {{"settings", settings}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_EQ(read_file(settings_file()), file_text(4096, "/games", false, true, "/opt/java/bin/java"));
    EXPECT_EQ(names_in(data_dir()), std::set<std::string>{"settings.json"});
    EXPECT_EQ(logged("INFO", kTarget, "Saving settings: memory=4096, java=/opt/java/bin/java, closeOnLaunch=false"),
              1u);
}

TEST_F(SettingsStore, InvalidSettingsArgumentIsRefusedWithoutTouchingTheFile) {
    const std::string stored = file_text(2048, "/games");
    write_file(settings_file(), stored);
    struct Case {
        Json settings;
        std::string reason;
    };
    Json no_java = Json::parse(stored);
    no_java.erase("javaPath");
    Json negative = Json::parse(stored);
    negative["defaultMemory"] = -1;
    Json text_flag = Json::parse(stored);
    text_flag["hide3dViewer"] = "yes";
    const std::vector<Case> cases = {
        {no_java, "missing field `javaPath`"},
        {negative, "invalid value: integer `-1`, expected u32"},
        {text_flag, "invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& c : cases) {
        auto answer = call("save_settings", {{"settings", c.settings}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "Invalid args `settings` for command `save_settings`: " + c.reason);
        EXPECT_EQ(read_file(settings_file()), stored);
    }
}

TEST_F(SettingsStore, WriteOverAnUnreadableFileKeepsItAside) {
    const std::string broken = R"({"javaPath": "auto", "defaultMemory": 40)";
    write_file(settings_file(), broken);
    Settings settings = default_settings(16384, "/games");
    ASSERT_TRUE(save_settings_data(settings));
    EXPECT_EQ(read_file(settings_file()), file_text(3072, "/games"));

    auto names = names_in(data_dir());
    ASSERT_EQ(names.size(), 2u);
    names.erase("settings.json");
    const std::string aside = *names.begin();
    EXPECT_EQ(aside.rfind("settings.json.corrupt-", 0), 0u) << aside;
    EXPECT_EQ(read_file(data_dir() / aside), broken);
    EXPECT_EQ(logged("WARN", kTarget,
                     fmt::format("Kept the unreadable settings file as \"{}\" before replacing it",
                                 (data_dir() / aside).string())),
              1u);

    // The store reads again: later writes keep nothing more aside.
    ASSERT_TRUE(save_settings_data(settings));
    EXPECT_EQ(names_in(data_dir()).size(), 2u);
}

TEST_F(SettingsStore, WriteFailureIsReportedAndKeepsWhatIsThere) {
    fs::create_directories(settings_file() / "inside");
    auto status = save_settings_data(default_settings(16384, "/games"));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().rfind("Failed to write settings: ", 0), 0u) << status.error();
    EXPECT_TRUE(fs::is_directory(settings_file() / "inside"));
    // A store that cannot be written still answers the defaults.
    EXPECT_EQ(load_settings(), default_settings(16384, game_dir().string()));
}

TEST_F(SettingsStore, UpdateSettingsChangesOnlyWhatItIsTold) {
    write_file(settings_file(), file_text(2048, "/games", true, true, "/usr/bin/java"));
    ASSERT_TRUE(update_settings([](Settings& s) { s.skinsEnabled = false; }));
    EXPECT_EQ(read_file(settings_file()), file_text(2048, "/games", false, true, "/usr/bin/java"));
}

}  // namespace
}  // namespace orvalis::commands::settings
