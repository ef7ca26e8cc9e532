#include "commands/mods/profile_mods.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

#include "commands/mods/mod_install.hpp"
#include "commands/mods/mods_environment.hpp"
#include "commands/mods/skin_loader.hpp"
#include "commands/profiles/directories.hpp"
#include "finishes_within.hpp"
#include "launcher_home.hpp"
#include "lib/logging.hpp"
#include "other_launcher.hpp"
#include "util/file_lock.hpp"
#include "virtual_time.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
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
    fs::path aside() const { return profile() / "mods-set-aside"; }
    fs::path list_file() const { return profile() / "mods.json"; }
    void touch(const fs::path& dir, std::initializer_list<std::string> names) {
        for (const auto& n : names) write_file(dir / n, "x");
    }
    // A JAR the launcher put there itself (a preset's or the HUD build).
    void place(const std::string& name, const std::string& bytes) {
        write_file(mods() / name, bytes);
        ASSERT_TRUE(record_placed_mod("Survival", mods() / name));
    }
    // Every file the list names is in the folder, enabled or disabled.
    ::testing::AssertionResult list_matches_folder() {
        for (const auto& mod : load_profile_mods_data("Survival").custom_mods) {
            if (!fs::exists(fs::symlink_status(mods() / mod.filename)) &&
                !fs::exists(fs::symlink_status(mods() / (mod.filename + ".disabled")))) {
                return ::testing::AssertionFailure() << "the list names " << mod.filename << ", no longer in mods/";
            }
        }
        return ::testing::AssertionSuccess();
    }
    // The player's file is somewhere: still in mods/ or set aside.
    bool kept(const std::string& name) {
        return fs::exists(fs::symlink_status(mods() / name)) || fs::exists(fs::symlink_status(aside() / name));
    }
    // From here on, the lock waits of the mod commands pass in virtual time:
    // each sleep is recorded and moves the clock on at once.
    const testing::RecordingSleeper& in_virtual_time() {
        env_.clock = &clock_;
        env_.fetch.sleeper = &waits_;
        set_environment_for_test(&env_);
        return waits_;
    }
    ~ProfileMods() override { set_environment_for_test(nullptr); }

    // Runs `body` in a child process and answers its wait status.
    static int in_child(const std::function<void()>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }

private:
    testing::VirtualClock clock_;
    testing::RecordingSleeper waits_{clock_};
    Environment env_;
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

    testing::LockFileOpens opens(lock_file);
    testing::OtherLauncher other("install_manual_mod", {{"profileId", "Survival"}, {"sourcePath", jar.string()}});
    const bool other_waited = testing::retries_lock(other, opens);
    EXPECT_FALSE(fs::exists(mods() / "Extra-Mod-1.0.jar")) << "the other process copied its JAR before the lock";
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

    // Nothing here was placed by the launcher: the JARs are set aside, not deleted.
    EXPECT_TRUE(call("clear_profile_mods", {{"profileId", "Survival"}}).ok);
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"c.JAR", "d.txt", "e.jar.bak", "x.jar"}));
    EXPECT_EQ(names_in(aside()), (std::set<std::string>{"a.jar", "b.jar.disabled"}));
    EXPECT_EQ(read_file(profile() / "mods.json"), R"({"custom_mods":[]})");

    EXPECT_TRUE(call("clear_mods").ok);
    EXPECT_EQ(names_in(game_dir() / "mods"), (std::set<std::string>{".jar", "b.JAR", "c.jar.disabled", "x.jar"}));
    EXPECT_EQ(call("get_profile_mod_files", {{"profileId", "Nobody"}}).value, OJson::array());
}

TEST_F(ProfileMods, ClearingDeletesOnlyTheLaunchersOwnUnchangedFilesAndSetsAsideTheRest) {
    // The launcher's: a preset mod, the HUD build, the skin loader the
    // launcher disabled (skins off), a preset mod the player has since
    // replaced by another file of the same name and size, and one the player
    // disabled by hand.
    place("sodium-0.5.jar", "sodium bytes");
    place("orvalis-hud-1.21.4-latest.jar", "hud bytes");
    place("customskinloader-1.0.jar", "skin loader");
    ASSERT_TRUE(toggle_csl_mod_file("Survival", false));
    ASSERT_TRUE(fs::exists(mods() / "customskinloader-1.0.jar.disabled"));
    place("lithium-0.9.jar", "lithium bytes");
    write_file(mods() / "lithium-0.9.jar", "patched byte!");
    place("iris-1.0.0.jar", "iris bytes");
    fs::rename(mods() / "iris-1.0.0.jar", mods() / "iris-1.0.0.jar.disabled");
    // The player's: two listed (one disabled, one gone), one copied in by
    // hand, one disabled by hand, links to a JAR outside (unlisted, and
    // listed), a dangling link, and a link in place of a recorded file.
    touch(mods(), {"my-mod.jar", "lib.jar.disabled", "dropped.jar", "old.jar.disabled", "notes.txt"});
    write_file(root() / "elsewhere" / "shared.jar", "shared");
    fs::create_symlink(root() / "elsewhere" / "shared.jar", mods() / "linked.jar");
    fs::create_symlink(root() / "elsewhere" / "shared.jar", mods() / "listed-link.jar");
    fs::create_symlink(root() / "nowhere.jar", mods() / "dangling.jar");
    place("krypton-0.2.jar", "krypton");
    fs::remove(mods() / "krypton-0.2.jar");
    write_file(root() / "elsewhere" / "krypton-0.2.jar", "krypton");
    fs::create_symlink(root() / "elsewhere" / "krypton-0.2.jar", mods() / "krypton-0.2.jar");
    write_file(aside() / "my-mod.jar", "older copy");
    ProfileModsData data;
    data.custom_mods = {entry("my-mod", "my-mod.jar"), entry("lib", "lib.jar"), entry("gone", "gone.jar"),
                        entry("link", "listed-link.jar")};
    data.custom_mods[0].is_manual = true;
    ASSERT_TRUE(save_profile_mods_data("Survival", data));

    // What the confirmation is told beforehand is what the clear does.
    const auto plan = plan_clear_profile_mods("Survival");
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_FALSE(plan->list_unreadable);
    EXPECT_EQ(std::set<std::string>(plan->remove.begin(), plan->remove.end()),
              (std::set<std::string>{"sodium-0.5.jar", "orvalis-hud-1.21.4-latest.jar",
                                     "customskinloader-1.0.jar.disabled"}));
    const std::set<std::string> set_aside = {"my-mod.jar",      "lib.jar.disabled", "dropped.jar",
                                             "old.jar.disabled", "linked.jar",      "listed-link.jar",
                                             "dangling.jar",     "lithium-0.9.jar", "krypton-0.2.jar",
                                             "iris-1.0.0.jar.disabled"};
    EXPECT_EQ(std::set<std::string>(plan->set_aside.begin(), plan->set_aside.end()), set_aside);

    const auto answer = call("clear_profile_mods", {{"profileId", "Survival"}});
    ASSERT_TRUE(answer.ok) << to_compact(answer.value);
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"notes.txt", std::string(kPlacedRecordName)}));
    EXPECT_EQ(names_in(aside()),
              (std::set<std::string>{"my-mod.jar", "my-mod-1.jar", "lib.jar.disabled", "dropped.jar",
                                     "old.jar.disabled", "linked.jar", "listed-link.jar", "dangling.jar",
                                     "lithium-0.9.jar", "krypton-0.2.jar", "iris-1.0.0.jar.disabled"}));
    EXPECT_EQ(read_file(aside() / "iris-1.0.0.jar.disabled"), "iris bytes") << "the player's disabled copy is kept";
    EXPECT_EQ(logged("INFO", "orvalis_lib::commands::mods", "Set aside mod iris-1.0.0.jar.disabled of profile Survival"),
              1u);
    EXPECT_EQ(read_file(aside() / "my-mod.jar"), "older copy");
    EXPECT_EQ(read_file(aside() / "my-mod-1.jar"), "x");
    EXPECT_EQ(read_file(aside() / "lithium-0.9.jar"), "patched byte!");
    for (const std::string link : {"linked.jar", "listed-link.jar", "dangling.jar", "krypton-0.2.jar"}) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(aside() / link))) << link << " moved as a link";
    }
    EXPECT_EQ(read_file(root() / "elsewhere" / "shared.jar"), "shared") << "a link's target is never touched";
    EXPECT_EQ(call("get_profile_custom_mods", {{"profileId", "Survival"}}).value, OJson::array())
        << "the list names no mod that left the folder";
    EXPECT_EQ(logged("INFO", "orvalis_lib::commands::mods", "Set aside mod dropped.jar of profile Survival"), 1u);
}

// A list the launcher cannot read proves nothing about which JARs are the
// player's: nothing is deleted, the file is kept beside the new one.
TEST_F(ProfileMods, AnUnreadableListDeletesNothingAndIsKeptAside) {
    const std::string mod = R"({"slug":"my-mod","name":"My Mod","filename":"my-mod.jar","version":"1",)"
                            R"("modrinth_id":null,"icon_url":null,"file_size":1,"is_manual":true,)";
    const std::string whole = R"({"custom_mods":[)" + mod + R"("installed_at":"2025-06-15T15:06:40+00:00"}]})";
    struct Case {
        std::string what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"a field of the wrong type", R"({"custom_mods":[)" + mod + R"("installed_at":20250615}]})"},
        {"installed_at null", R"({"custom_mods":[)" + mod + R"("installed_at":null}]})"},
        {"a missing key", R"({"custom_mods":[)" + mod.substr(0, mod.size() - 1) + "}]}"},
        {"empty", ""},
        {"a byte-order mark", "\xEF\xBB\xBF" + whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(profile());
        touch(mods(), {"my-mod.jar", "other-mod.jar"});
        place("sodium-0.5.jar", "sodium bytes");
        write_file(list_file(), c.text);

        const auto answer = call("clear_profile_mods", {{"profileId", "Survival"}});
        EXPECT_TRUE(answer.ok) << to_compact(answer.value);
        EXPECT_EQ(names_in(aside()), (std::set<std::string>{"my-mod.jar", "other-mod.jar", "sodium-0.5.jar"}));
        EXPECT_EQ(read_file(list_file()), "{\n  \"custom_mods\": []\n}");
        std::vector<std::string> kept_lists;
        for (const auto& name : names_in(profile())) {
            if (name.starts_with("mods.json.corrupt-")) kept_lists.push_back(name);
        }
        EXPECT_EQ(kept_lists.size(), 1u);
        if (kept_lists.size() == 1) {
            EXPECT_EQ(read_file(profile() / kept_lists[0]), c.text);
        }
    }
}

// The list is written before any file moves: a full disk (no byte can be
// written) or a kill in the middle never leaves it naming a file that is no
// longer in mods/, and no file of the player's is lost.
TEST_F(ProfileMods, AFullDiskOrAKillMidClearLeavesTheListTrueAndLosesNothing) {
    const auto prepare = [&] {
        fs::remove_all(profile());
        touch(mods(), {"my-mod.jar", "zoom.jar", "dropped.jar"});
        place("sodium-0.5.jar", "sodium bytes");
        ProfileModsData data;
        data.custom_mods = {entry("my-mod", "my-mod.jar"), entry("zoom", "zoom.jar")};
        ASSERT_TRUE(save_profile_mods_data("Survival", data));
    };
    const auto lost_nothing = [&] {
        for (const std::string name : {"my-mod.jar", "zoom.jar", "dropped.jar"}) EXPECT_TRUE(kept(name)) << name;
    };

    prepare();
    const int full_disk = in_child([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        ::_exit(clear_profile_mods("Survival") ? 0 : 3);
    });
    ASSERT_TRUE(WIFEXITED(full_disk));
    EXPECT_EQ(WEXITSTATUS(full_disk), 3) << "a list that cannot be written fails the clear";
    EXPECT_TRUE(list_matches_folder());
    lost_nothing();

    prepare();
    const int killed = in_child([] {
        logging::add_sink([](const std::string& line, logging::Level) {
            if (line.find("Set aside mod") != std::string::npos) ::raise(SIGKILL);
        });
        ::_exit(clear_profile_mods("Survival") ? 0 : 3);
    });
    ASSERT_TRUE(WIFSIGNALED(killed));
    EXPECT_TRUE(list_matches_folder());
    lost_nothing();

    // The next clear finishes the job: the player's files aside, the
    // launcher's gone.
    ASSERT_TRUE(clear_profile_mods("Survival"));
    EXPECT_EQ(names_in(aside()), (std::set<std::string>{"my-mod.jar", "zoom.jar", "dropped.jar"}));
    EXPECT_FALSE(fs::exists(mods() / "sodium-0.5.jar"));
}

// Another launcher process holds the profile's mods lock for as long as the
// wait lasts: a change gives up with a clear message and touches nothing.
TEST_F(ProfileMods, AChangeGivesUpOnAnotherLaunchersLockAndTouchesNothing) {
    const testing::RecordingSleeper& waits = in_virtual_time();

    const fs::path jar = root() / "picked" / "Extra-Mod-1.0.jar";
    write_file(jar, std::string(2000, 'j'));
    touch(mods(), {"my-mod.jar"});
    const fs::path lock_file = get_lock_path(mods_data_lock_name("Survival"));
    ASSERT_TRUE(file_lock::FileLock::try_lock(lock_file));  // the lock file exists

    int holding[2], release[2];
    ASSERT_EQ(::pipe(holding), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        // The other launcher: takes the lock and keeps it until the test
        // closes its end of `release`.
        ::close(release[1]);
        const int fd = ::open(lock_file.c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        char byte = 'h';
        if (::write(holding[1], &byte, 1) != 1) ::_exit(1);
        ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(release[0]);
    ::close(holding[1]);
    char byte = 0;
    ASSERT_EQ(::read(holding[0], &byte, 1), 1);
    ::close(holding[0]);

    const auto installed = install_manual_mod("Survival", jar);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), kProfileModsBusy);
    const auto cleared = call("clear_profile_mods", {{"profileId", "Survival"}});
    EXPECT_FALSE(cleared.ok);
    EXPECT_EQ(cleared.value, std::string(kProfileModsBusy));
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"my-mod.jar"})) << "no copy made, nothing moved";
    EXPECT_FALSE(fs::exists(list_file()));
    std::int64_t waited = 0;
    for (const auto ms : waits.sleeps_ms()) waited += ms;
    EXPECT_GE(waited, 2 * std::chrono::duration_cast<std::chrono::milliseconds>(kModsLockWait).count());

    ::close(release[1]);
    int status = 0;
    ::waitpid(other, &status, 0);
    const auto after = install_manual_mod("Survival", jar);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"my-mod.jar", "Extra-Mod-1.0.jar"}));
}

// What stands where "mods.json" or the placement record should be may be no
// file the launcher wrote: a FIFO, a link to a device, a huge file, a
// record holding one enormous text. The clear neither waits on it nor reads
// it whole: it goes on as for an unreadable file (nothing deleted, the
// player's files set aside, the odd list kept aside), and says why.
TEST_F(ProfileMods, ASpecialOrHugeStoreNeitherHangsNorExhaustsAClearAndLosesNothing) {
    // Each well-formed but for one text longer than either file may be.
    const std::string enormous(kMaxModsStoreBytes, 'a');
    const std::string huge_list = R"({"custom_mods":[{"slug":"my-mod","name":")" + enormous +
                                  R"(","filename":"my-mod.jar","version":"1","modrinth_id":null,"icon_url":null,)"
                                  R"("file_size":1,"is_manual":true,"installed_at":"t"}]})";
    const std::string huge_record =
        R"({"placed":[{"filename":"sodium-0.5.jar","size":12,"sha256":")" + enormous + R"("}]})";
    bool the_list = true;
    struct Kind {
        std::string what;
        std::function<void(const fs::path&)> make;
        std::string reason;  // in the warning
    };
    const std::vector<Kind> kinds = {
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, "not a regular file"},
        {"a file of 1.5 GB",
         [](const fs::path& at) {
             write_file(at, "");
             fs::resize_file(at, 1536ull << 20);
         },
         "1610612736 bytes, more than 16777216"},
        {"a record holding one enormous text",
         [&](const fs::path& at) { write_file(at, the_list ? huge_list : huge_record); }, ""},
    };
    for (const bool list_case : {true, false}) {
        the_list = list_case;
        for (auto kind : kinds) {
            if (kind.reason.empty()) {
                kind.reason = std::to_string((the_list ? huge_list : huge_record).size()) + " bytes, more than 16777216";
            }
            SCOPED_TRACE((the_list ? "mods.json is " : "the placement record is ") + kind.what);
            fs::remove_all(profile());
            const std::string warning =
                the_list ? "The mods list of profile Survival cannot be read: " + kind.reason
                         : "The record of the launcher's mods in profile Survival cannot be read (" + kind.reason +
                               "); every mod is set aside";
            const std::size_t warned_before = logged("WARN", "orvalis_lib::commands::mods", warning);
            touch(mods(), {"my-mod.jar"});
            place("sodium-0.5.jar", "sodium bytes");
            ProfileModsData data;
            data.custom_mods = {entry("my-mod", "my-mod.jar")};
            ASSERT_TRUE(save_profile_mods_data("Survival", data));
            const fs::path odd = the_list ? list_file() : mods() / kPlacedRecordName;
            fs::remove(odd);
            kind.make(odd);
            const auto odd_type = fs::symlink_status(odd).type();

            Status cleared = fail("not run");
            EXPECT_TRUE(testing::finishes_within([&] { cleared = clear_profile_mods("Survival"); }, 10s,
                                                 [&] { testing::open_and_close_for_writing(odd); }))
                << "the clear waited on what stands there";
            ASSERT_TRUE(cleared) << cleared.error();
            EXPECT_EQ(names_in(aside()), (std::set<std::string>{"my-mod.jar", "sodium-0.5.jar"}))
                << "nothing is deleted on an unreadable record";
            EXPECT_EQ(read_file(list_file()), "{\n  \"custom_mods\": []\n}");
            if (the_list) {
                std::vector<std::string> kept_lists;
                for (const auto& name : names_in(profile())) {
                    if (name.starts_with("mods.json.corrupt-")) kept_lists.push_back(name);
                }
                ASSERT_EQ(kept_lists.size(), 1u);
                EXPECT_EQ(fs::symlink_status(profile() / kept_lists[0]).type(), odd_type) << "the list is kept as it was";
            } else {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(odd))) << "the record is written anew";
            }
            EXPECT_EQ(logged("WARN", "orvalis_lib::commands::mods", warning), warned_before + 1);
            // The next change of the profile's mods goes on at once.
            EXPECT_TRUE(update_profile_mods_data("Survival", [](ProfileModsData&) -> Status { return {}; }));
        }
    }
}

// A change of the profile's mods in this launcher that does not end (a
// list it cannot finish reading, once) holds the others back for the same
// bounded time as another launcher's: they give up with a clear message
// and touch nothing.
TEST_F(ProfileMods, AChangeWaitsForAnotherChangeInThisLauncherOnlyForTheBoundedTime) {
    const testing::RecordingSleeper& waits = in_virtual_time();
    touch(mods(), {"my-mod.jar"});

    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, go_on = false;
    std::thread holder([&] {
        EXPECT_TRUE(update_profile_mods_data("Survival", [&](ProfileModsData&) -> Status {
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return go_on; });
            return {};
        }));
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    const auto release = [&] {
        std::lock_guard lock(mutex);
        go_on = true;
        changed.notify_all();
    };

    Status cleared;
    EXPECT_TRUE(testing::finishes_within([&] { cleared = clear_profile_mods("Survival"); }, 10s, release))
        << "the clear waited without limit";
    release();
    holder.join();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), kProfileModsBusyHere);
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"my-mod.jar"})) << "nothing moved";
    std::int64_t waited = 0;
    for (const auto ms : waits.sleeps_ms()) waited += ms;
    EXPECT_GE(waited, std::chrono::duration_cast<std::chrono::milliseconds>(kModsLockWait).count());

    ASSERT_TRUE(clear_profile_mods("Survival")) << "once the other change ended";
    EXPECT_EQ(names_in(aside()), (std::set<std::string>{"my-mod.jar"}));
}

// Before a new version, loader or preset empties the folder the player is
// told which files will move: every one that the clear then moves, whatever
// made it the player's (listed, dropped in by hand, disabled, a link, or a
// list the launcher cannot read), and none that it deletes or leaves.
TEST_F(ProfileMods, NamesBeforehandExactlyTheFilesAClearSetsAside) {
    struct Case {
        std::string what;
        std::function<void()> prepare;
        std::set<std::string> moving;
    };
    const auto listing = [&](std::initializer_list<std::string> names) {
        ProfileModsData data;
        for (const auto& name : names) data.custom_mods.push_back(entry(name, name));
        ASSERT_TRUE(save_profile_mods_data("Survival", data));
    };
    const std::vector<Case> cases = {
        {"only JARs dropped in by hand, no list", [&] { touch(mods(), {"dropped.jar", "other.jar.disabled"}); },
         {"dropped.jar", "other.jar.disabled"}},
        {"an unreadable list beside the launcher's own JAR",
         [&] {
             place("sodium-1.0.0.jar", "sodium bytes");
             touch(mods(), {"dropped.jar"});
             write_file(list_file(), "{\"custom_mods\": [");
         },
         {"sodium-1.0.0.jar", "dropped.jar"}},
        {"listed, disabled by hand, links, the launcher's own and other files",
         [&] {
             place("lithium-1.0.0.jar", "lithium bytes");
             touch(mods(), {"listed.jar", "mine.jar.disabled", "notes.txt", "config.jar.bak"});
             fs::create_directories(mods() / "folder.jar");
             write_file(root() / "elsewhere" / "shared.jar", "shared");
             fs::create_symlink(root() / "elsewhere" / "shared.jar", mods() / "linked.jar");
             fs::create_symlink(root() / "nowhere.jar", mods() / "dangling.jar");
             listing({"listed.jar"});
         },
         {"listed.jar", "mine.jar.disabled", "linked.jar", "dangling.jar"}},
        {"only the launcher's own", [&] { place("lithium-1.0.0.jar", "lithium bytes"); }, {}},
        {"no mods folder", [] {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(profile());
        c.prepare();
        const auto before = names_in(mods());
        const auto asked = testing::call_and_wait("get_profile_set_aside_mods", {{"profileId", "Survival"}});
        ASSERT_TRUE(asked.ok) << to_compact(asked.value);
        const auto named = asked.value.at("toSetAside").get<std::vector<std::string>>();
        EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), c.moving);
        EXPECT_EQ(named.size(), c.moving.size()) << "each named once";
        EXPECT_EQ(names_in(mods()), before) << "asking moves nothing";
        EXPECT_FALSE(fs::exists(aside()));
        EXPECT_EQ(asked.value.at("setAside"), OJson::array());
        EXPECT_EQ(asked.value.at("folder").get<std::string>(), aside().string());

        ASSERT_TRUE(call("clear_profile_mods", {{"profileId", "Survival"}}).ok);
        EXPECT_EQ(names_in(aside()), c.moving) << "what was named is what moved";
        const auto after = testing::call_and_wait("get_profile_set_aside_mods", {{"profileId", "Survival"}});
        ASSERT_TRUE(after.ok);
        const auto there = after.value.at("setAside").get<std::vector<std::string>>();
        EXPECT_EQ(std::set<std::string>(there.begin(), there.end()), c.moving) << "and the folder says where they went";
        EXPECT_TRUE(std::is_sorted(there.begin(), there.end()));
        EXPECT_EQ(after.value.at("toSetAside"), OJson::array());
    }
    // A disabled JAR the launcher placed is named exactly when the clear moves it.
    fs::remove_all(profile());
    place("sodium-1.0.0.jar", "sodium bytes");
    fs::rename(mods() / "sodium-1.0.0.jar", mods() / "sodium-1.0.0.jar.disabled");
    const auto named = testing::call_and_wait("get_profile_set_aside_mods", {{"profileId", "Survival"}}).value.at("toSetAside");
    ASSERT_TRUE(call("clear_profile_mods", {{"profileId", "Survival"}}).ok);
    EXPECT_EQ(named.size() == 1, fs::exists(aside() / "sodium-1.0.0.jar.disabled")) << named;

    EXPECT_FALSE(testing::call_and_wait("get_profile_set_aside_mods", {{"profileId", "../Survival"}}).ok);
}

TEST_F(ProfileMods, AModThatCannotBeSetAsideFailsTheClearAndNothingIsDeleted) {
    touch(mods(), {"my-mod.jar"});
    place("sodium-0.5.jar", "x");
    write_file(profile() / "mods-set-aside", "a file where the folder would go");
    ProfileModsData data;
    data.custom_mods = {entry("my-mod", "my-mod.jar")};
    ASSERT_TRUE(save_profile_mods_data("Survival", data));

    const auto answer = call("clear_profile_mods", {{"profileId", "Survival"}});
    ASSERT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("Failed to set aside mod my-mod.jar: ")) << answer.value;
    EXPECT_EQ(names_in(mods()), (std::set<std::string>{"sodium-0.5.jar", "my-mod.jar", std::string(kPlacedRecordName)}));
    EXPECT_EQ(load_profile_mods_data("Survival"), data) << "the list names again what is still in the folder";
}

// A JAR from an old archive may carry a Latin-1 name, which is no UTF-8:
// the player is shown it with a replacement character, and the clear moves
// (or deletes) the file under its real name.
TEST_F(ProfileMods, AJarWhoseNameIsNotUtf8IsClearedUnderItsOwnName) {
    const std::string latin1 = "Mod-f\xFCr-1.8.jar";        // "für" in Latin-1
    const std::string preset = "Preset-gr\xF6\xDF" "e.jar";  // "größe"
    write_file(mods() / latin1, "old mod");
    place(preset, "preset bytes");

    const auto asked = testing::call_and_wait("get_profile_set_aside_mods", {{"profileId", "Survival"}});
    ASSERT_TRUE(asked.ok) << to_compact(asked.value);
    const auto named = asked.value.at("toSetAside").get<std::vector<std::string>>();
    EXPECT_EQ(named, (std::vector<std::string>{"Mod-f\uFFFDr-1.8.jar"})) << "shown as valid UTF-8";

    const auto cleared = call("clear_profile_mods", {{"profileId", "Survival"}, {"setAside", named}});
    ASSERT_TRUE(cleared.ok) << to_compact(cleared.value);
    EXPECT_EQ(read_file(aside() / latin1), "old mod") << "moved under its own bytes";
    EXPECT_FALSE(fs::exists(mods() / latin1));
    EXPECT_FALSE(fs::exists(mods() / preset)) << "the launcher's own is deleted under its own bytes too";
}

// The player is asked which files a save will set aside; a JAR dropped into
// the folder while the question is open was never named: the clear moves
// nothing and names it, so the next question does.
TEST_F(ProfileMods, AJarAddedAfterTheQuestionIsNeitherMovedNorLostButNamed) {
    struct Case {
        std::string what;
        std::vector<std::string> before;  // in the folder when asked
        std::vector<std::string> added;   // dropped in afterwards
        std::string refusal;              // empty: the clear goes on
    };
    const std::string lossy_a = "Mod-f\xFCr.jar", lossy_b = "Mod-f\xE4r.jar";  // both shown "Mod-f\uFFFDr.jar"
    const std::vector<Case> cases = {
        {"one new JAR", {"my-mod.jar"}, {"dropped.jar"}, "dropped.jar would also be set aside"},
        {"a disabled JAR into an empty folder", {}, {"late.jar.disabled"}, "late.jar.disabled would also be set aside"},
        {"a second file shown under the same name", {lossy_a}, {lossy_b}, "Mod-f\uFFFDr.jar would also be set aside"},
        {"nothing new", {"my-mod.jar"}, {}, ""},
        {"a named file gone meanwhile", {"my-mod.jar", "gone.jar"}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(profile());
        fs::create_directories(mods());
        for (const auto& name : c.before) write_file(mods() / name, "x");
        const auto asked = testing::call_and_wait("get_profile_set_aside_mods", {{"profileId", "Survival"}});
        ASSERT_TRUE(asked.ok);
        const auto named = asked.value.at("toSetAside").get<std::vector<std::string>>();
        for (const auto& name : c.added) write_file(mods() / name, "new");
        if (c.what == "a named file gone meanwhile") fs::remove(mods() / "gone.jar");
        const auto in_folder = names_in(mods());

        const auto answer = call("clear_profile_mods", {{"profileId", "Survival"}, {"setAside", named}});
        if (c.refusal.empty()) {
            EXPECT_TRUE(answer.ok) << to_compact(answer.value);
            EXPECT_EQ(names_in(aside()), in_folder);
            continue;
        }
        ASSERT_FALSE(answer.ok);
        EXPECT_EQ(answer.value.get<std::string>(),
                  std::string(kModsFolderChanged) + ": " + c.refusal + ". Nothing was moved.");
        EXPECT_EQ(names_in(mods()), in_folder) << "nothing moved";
        EXPECT_FALSE(fs::exists(aside()));
        // Asked again, the player is told of the new file, and the clear goes on.
        const auto again = testing::call_and_wait("get_profile_set_aside_mods", {{"profileId", "Survival"}});
        ASSERT_TRUE(call("clear_profile_mods", {{"profileId", "Survival"}, {"setAside", again.value.at("toSetAside")}}).ok);
        EXPECT_EQ(names_in(aside()), in_folder);
    }
}

// The change a clear was made for may still be refused (a store write, a
// rename): every file set aside goes back under its own name, the list
// names the listed mods again and the launcher's own files stay, still
// recorded as its own.
TEST_F(ProfileMods, AChangeRefusedAfterTheClearPutsEveryFileBack) {
    const std::string latin1 = "Mod-f\xFCr-1.8.jar";
    touch(mods(), {"my-mod.jar", "dropped.jar", "old.jar.disabled"});
    write_file(mods() / latin1, "latin");
    place("sodium-0.5.jar", "sodium bytes");
    write_file(aside() / "my-mod.jar", "older copy");
    ProfileModsData data;
    data.custom_mods = {entry("my-mod", "my-mod.jar")};
    ASSERT_TRUE(save_profile_mods_data("Survival", data));
    const auto folder_before = names_in(mods());
    const auto plan_before = plan_clear_profile_mods("Survival");
    ASSERT_TRUE(plan_before.ok());

    bool changed = false;
    const Status cleared = clear_profile_mods_for_change("Survival", std::nullopt, [&]() -> Result<std::string> {
        changed = true;
        EXPECT_EQ(names_in(mods()), (std::set<std::string>{"sodium-0.5.jar", std::string(kPlacedRecordName)}))
            << "the change runs once the player's files are set aside";
        return fail("Failed to write profiles: No space left on device (os error 28)");
    });
    ASSERT_TRUE(changed);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "Failed to write profiles: No space left on device (os error 28)");
    EXPECT_EQ(names_in(mods()), folder_before);
    EXPECT_EQ(read_file(mods() / latin1), "latin");
    EXPECT_EQ(names_in(aside()), (std::set<std::string>{"my-mod.jar"}));
    EXPECT_EQ(read_file(aside() / "my-mod.jar"), "older copy");
    EXPECT_EQ(load_profile_mods_data("Survival"), data);
    const auto plan_after = plan_clear_profile_mods("Survival");
    ASSERT_TRUE(plan_after.ok());
    EXPECT_EQ(plan_after->remove, plan_before->remove) << "the launcher's own file is still known as its own";
    EXPECT_EQ(plan_after->set_aside, plan_before->set_aside);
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
