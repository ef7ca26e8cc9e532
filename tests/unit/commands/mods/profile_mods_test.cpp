#include "commands/mods/profile_mods.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/profiles/directories.hpp"
#include "launcher_home.hpp"
#include "other_launcher.hpp"
#include "util/file_lock.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

CustomModInfo entry(const std::string& slug, const std::string& filename) {
    return CustomModInfo{slug, slug + " name", filename, "1.0", "P-" + slug, std::nullopt, 5, false,
                         "2025-06-15T15:06:40+00:00"};
}

class ProfileMods : public testing::LauncherHome {
protected:
    fs::path profile() const { return game_dir() / "profiles" / "Survival"; }
    fs::path mods() const { return profile() / "mods"; }
    fs::path list_file() const { return profile() / "mods.json"; }
    void touch(const fs::path& dir, std::initializer_list<std::string> names) {
        for (const auto& n : names) write_file(dir / n, "x");
    }
};

TEST_F(ProfileMods, WritesTheListByteForByteAndReadsItBack) {
    ProfileModsData data;
    data.custom_mods = {entry("sodium", "sodium-0.5.jar")};
    data.custom_mods[0].icon_url = "https://cdn.example/icon.png";
    data.custom_mods[0].file_size = std::nullopt;
    ASSERT_TRUE(save_profile_mods_data("Survival", data));
    EXPECT_EQ(read_file(list_file()),
              "{\n"
              "  \"custom_mods\": [\n"
              "    {\n"
              "      \"slug\": \"sodium\",\n"
              "      \"name\": \"sodium name\",\n"
              "      \"filename\": \"sodium-0.5.jar\",\n"
              "      \"version\": \"1.0\",\n"
              "      \"modrinth_id\": \"P-sodium\",\n"
              "      \"icon_url\": \"https://cdn.example/icon.png\",\n"
              "      \"file_size\": null,\n"
              "      \"is_manual\": false,\n"
              "      \"installed_at\": \"2025-06-15T15:06:40+00:00\"\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(load_profile_mods_data("Survival"), data);
    EXPECT_EQ(names_in(profile()), (std::set<std::string>{"mods.json"})) << "no temporary file left";

    const auto answer = call("get_profile_custom_mods", {{"profileId", "Survival"}});
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(to_compact(answer.value),
              R"([{"slug":"sodium","name":"sodium name","filename":"sodium-0.5.jar","version":"1.0",)"
              R"("modrinth_id":"P-sodium","icon_url":"https://cdn.example/icon.png","file_size":null,)"
              R"("is_manual":false,"installed_at":"2025-06-15T15:06:40+00:00"}])");
}

TEST_F(ProfileMods, AnUnreadableListReadsEmptyAndIsKeptAsideBeforeTheNextWrite) {
    const std::string without_time =
        R"({"custom_mods":[{"slug":"a","name":"a","filename":"a.jar","version":"1","is_manual":false}]})";
    const std::string without_optionals =
        R"({"custom_mods":[{"slug":"a","name":"a","filename":"a.jar","version":"1","is_manual":false,"installed_at":"t"}]})";
    struct Case {
        std::string text;
        std::size_t entries;
        bool unreadable;
    };
    const std::vector<Case> cases = {
        {"{not json", 0, true},        {"{}", 0, true},    {without_time, 0, true},
        {without_optionals, 1, false}, {R"([[]])", 0, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(profile());
        write_file(list_file(), c.text);
        EXPECT_EQ(load_profile_mods_data("Survival").custom_mods.size(), c.entries) << c.text;
        EXPECT_EQ(read_file(list_file()), c.text) << "reading changes nothing";
        ASSERT_TRUE(update_profile_mods_data("Survival", [](ProfileModsData& data) -> Status {
            data.custom_mods.push_back(entry("new", "new.jar"));
            return {};
        }));
        EXPECT_EQ(load_profile_mods_data("Survival").custom_mods.back().slug, "new");
        std::vector<std::string> asides;
        for (const auto& name : names_in(profile())) {
            if (name.rfind("mods.json.corrupt-", 0) == 0) asides.push_back(name);
        }
        EXPECT_EQ(asides.size(), c.unreadable ? 1u : 0u) << c.text;
        if (asides.size() == 1) {
            EXPECT_EQ(read_file(profile() / asides[0]), c.text);
        }
    }
}

TEST_F(ProfileMods, OverlappingChangesLoseNoEntry) {
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([i] {
            ASSERT_TRUE(update_profile_mods_data("Survival", [i](ProfileModsData& data) -> Status {
                data.custom_mods.push_back(entry("mod-" + std::to_string(i), "m.jar"));
                return {};
            }));
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(load_profile_mods_data("Survival").custom_mods.size(), 8u);
}

// orvalis-cli adds a local JAR to the profile while this process is in the
// middle of its own change of the list: the other process waits for the
// profile's lock file, then adds its entry to the list this one wrote.
TEST_F(ProfileMods, AnotherProcessChangingTheListWaitsAndLosesNoEntry) {
    const fs::path jar = root() / "picked" / "Extra-Mod-1.0.jar";
    write_file(jar, std::string(2000, 'j'));
    const fs::path lock_file = get_lock_path(mods_data_lock_name("Survival"));

    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, go_on = false;
    std::thread here([&] {
        ASSERT_TRUE(update_profile_mods_data("Survival", [&](ProfileModsData& data) -> Status {
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return go_on; });
            data.custom_mods.push_back(entry("sodium", "sodium-0.5.jar"));
            return {};
        }));
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    {
        // Any other holder of the profile's lock file is kept out meanwhile.
        auto second_holder = file_lock::FileLock::try_lock(lock_file);
        EXPECT_TRUE(second_holder && !second_holder->held()) << "a second holder took the lock file";
    }

    testing::OtherLauncher other("install_manual_mod", {{"profileId", "Survival"}, {"sourcePath", jar.string()}});
    const bool other_waited = testing::waits_for_lock(other, lock_file);
    {
        std::lock_guard lock(mutex);
        go_on = true;
    }
    changed.notify_all();
    here.join();
    const std::string answer = other.answer();
    EXPECT_TRUE(other_waited) << "the other process changed the list meanwhile";
    EXPECT_NE(answer.find(R"("slug":"extra-mod")"), std::string::npos) << answer;

    std::vector<std::string> slugs;
    for (const auto& mod : load_profile_mods_data("Survival").custom_mods) slugs.push_back(mod.slug);
    EXPECT_EQ(slugs, (std::vector<std::string>{"sodium", "extra-mod"}));
}

TEST_F(ProfileMods, RefusesIdsThatAreNotOneDirectoryName) {
    for (const std::string id : {"", ".", "..", "a/b", "../escape"}) {
        EXPECT_FALSE(save_profile_mods_data(id, ProfileModsData{})) << id;
        const auto removed = call("remove_custom_mod", {{"profileId", id}, {"slug", "x"}});
        EXPECT_FALSE(removed.ok) << id;
        EXPECT_EQ(call("get_profile_custom_mods", {{"profileId", id}}).value, OJson::array()) << id;
        EXPECT_EQ(call("get_profile_mod_files", {{"profileId", id}}).value, OJson::array()) << id;
    }
    EXPECT_FALSE(fs::exists(game_dir() / "mods.json"));
    EXPECT_FALSE(fs::exists(game_dir() / "profiles" / "mods.json"));
}

TEST_F(ProfileMods, ListsAndClearsJarFiles) {
    touch(mods(), {"a.jar", "b.jar.disabled", "c.JAR", "d.txt", "e.jar.bak"});
    fs::create_directories(mods() / "x.jar");
    write_file(profile() / "mods.json", R"({"custom_mods":[]})");
    auto files = call("get_profile_mod_files", {{"profileId", "Survival"}}).value.get<std::vector<std::string>>();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.jar", "b.jar.disabled", "x.jar"}));

    touch(game_dir() / "mods", {"a.jar", "b.JAR", "c.jar.disabled", ".jar"});
    fs::create_directories(game_dir() / "mods" / "x.jar");
    auto shared = call("get_installed_mods").value.get<std::vector<std::string>>();
    std::sort(shared.begin(), shared.end());
    EXPECT_EQ(shared, (std::vector<std::string>{".jar", "a.jar", "x.jar"}));

    EXPECT_TRUE(call("clear_profile_mods", {{"profileId", "Survival"}}).ok);
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"c.JAR", "d.txt", "e.jar.bak", "x.jar"}));
    EXPECT_EQ(read_file(profile() / "mods.json"), R"({"custom_mods":[]})");

    EXPECT_TRUE(call("clear_mods").ok);
    EXPECT_EQ(names_in(game_dir() / "mods"), (std::set<std::string>{".jar", "b.JAR", "c.jar.disabled", "x.jar"}));
    EXPECT_EQ(call("get_profile_mod_files", {{"profileId", "Nobody"}}).value, OJson::array());
}

TEST_F(ProfileMods, ClearingForANewVersionSetsThePlayersOwnModsAsideAndKeepsTheListTrue) {
    // The preset's and HUD JARs are not listed; the player's own are, one
    // disabled, one already gone from the folder.
    touch(mods(), {"sodium-0.5.jar", "orvalis-hud.jar", "my-mod.jar", "lib.jar.disabled", "notes.txt"});
    write_file(profile() / "mods-set-aside" / "my-mod.jar", "older copy");
    ProfileModsData data;
    data.custom_mods = {entry("my-mod", "my-mod.jar"), entry("lib", "lib.jar"), entry("gone", "gone.jar")};
    data.custom_mods[0].is_manual = true;
    ASSERT_TRUE(save_profile_mods_data("Survival", data));

    const auto answer = call("clear_profile_mods", {{"profileId", "Survival"}});
    ASSERT_TRUE(answer.ok) << to_compact(answer.value);
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"notes.txt"}));
    EXPECT_EQ(names_in(profile() / "mods-set-aside"),
              (std::set<std::string>{"my-mod.jar", "my-mod-1.jar", "lib.jar.disabled"}));
    EXPECT_EQ(read_file(profile() / "mods-set-aside" / "my-mod.jar"), "older copy");
    EXPECT_EQ(read_file(profile() / "mods-set-aside" / "my-mod-1.jar"), "x");
    EXPECT_EQ(call("get_profile_custom_mods", {{"profileId", "Survival"}}).value, OJson::array())
        << "the list names no mod that left the folder";
}

TEST_F(ProfileMods, AModThatCannotBeSetAsideFailsTheClearAndNothingIsDeleted) {
    touch(mods(), {"sodium-0.5.jar", "my-mod.jar"});
    write_file(profile() / "mods-set-aside", "a file where the folder would go");
    ProfileModsData data;
    data.custom_mods = {entry("my-mod", "my-mod.jar")};
    ASSERT_TRUE(save_profile_mods_data("Survival", data));

    const auto answer = call("clear_profile_mods", {{"profileId", "Survival"}});
    ASSERT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("Failed to set aside mod my-mod.jar: ")) << answer.value;
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"sodium-0.5.jar", "my-mod.jar"}));
    EXPECT_EQ(load_profile_mods_data("Survival"), data);
}

TEST_F(ProfileMods, FindsASlugInJarNamesInAnyCaseAndSeparator) {
    touch(mods(), {"Fabric_API-0.92.jar", "sodium-extra-0.5.jar", "lithium.jar.disabled", "ÉCLAIR-1.jar"});
    struct Case {
        std::string slug;
        bool found;
    };
    const std::vector<Case> cases = {
        {"fabric-api", true}, {"FABRIC_api", true}, {"sodium", true},  {"lithium", false},
        {"éclair", true},     {"iris", false},      {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(check_mod_installed_in_dir(mods(), c.slug), c.found) << c.slug;
    EXPECT_FALSE(check_mod_installed_in_dir(profile() / "missing", ""));
}

TEST_F(ProfileMods, RemovesTheFirstEntrysFileAndEveryEntryOfTheSlug) {
    touch(mods(), {"a-1.jar", "a-2.jar", "a-1.jar.disabled"});
    ProfileModsData data;
    data.custom_mods = {entry("a", "a-1.jar"), entry("b", "b.jar"), entry("a", "a-2.jar")};
    ASSERT_TRUE(save_profile_mods_data("Survival", data));

    const auto wrong_case = call("remove_custom_mod", {{"profileId", "Survival"}, {"slug", "A"}});
    EXPECT_FALSE(wrong_case.ok);
    EXPECT_EQ(wrong_case.value, "Mod A not found in profile");

    ASSERT_TRUE(call("remove_custom_mod", {{"profileId", "Survival"}, {"slug", "a"}}).ok);
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"a-1.jar.disabled", "a-2.jar"}));
    EXPECT_EQ(load_profile_mods_data("Survival").custom_mods, std::vector<CustomModInfo>{entry("b", "b.jar")});
    EXPECT_EQ(logged("INFO", "orvalis_lib::commands::mods", "Removed mod a from profile Survival"), 1u);

    // A file already deleted by hand, and a recorded name that is not a plain file name.
    data.custom_mods = {entry("gone", "gone.jar"), entry("sneaky", "../../../outside.jar")};
    write_file(game_dir() / "outside.jar", "keep");
    ASSERT_TRUE(save_profile_mods_data("Survival", data));
    EXPECT_TRUE(call("remove_custom_mod", {{"profileId", "Survival"}, {"slug", "gone"}}).ok);
    EXPECT_TRUE(call("remove_custom_mod", {{"profileId", "Survival"}, {"slug", "sneaky"}}).ok);
    EXPECT_EQ(read_file(game_dir() / "outside.jar"), "keep");
    EXPECT_TRUE(load_profile_mods_data("Survival").custom_mods.empty());
}

}  // namespace
}  // namespace orvalis::commands::mods
