#include "commands/profiles/profiles.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/mods/profile_mods.hpp"
#include "fixed_clock.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace orvalis::commands::profiles {
namespace {

namespace fs = std::filesystem;
using EnvVar = orvalis::testing::ScopedEnv;
using namespace std::chrono;
using orvalis::testing::FixedClock;
using orvalis::testing::read_file;
using orvalis::testing::TempDir;
using orvalis::testing::write_file;

const std::string kNameChars =
    "Profile name can only contain letters (a-z, A-Z), numbers (0-9), underscores (_), dashes (-), and periods (.)";
const std::string kNameLength = "Profile name must be 50 characters or less";
const std::string kNameEmpty = "Profile name cannot be empty";
const std::string kNameDots = "Profile name cannot end with ..";
const std::string kNamePeriod = "Profile name cannot be a single period";

// 2025-03-01T13:02:07.120Z
const system_clock::time_point kCreated{sys_days{2025y / March / 1}.time_since_epoch() + 13h + 2min + 7s + 120ms};


// Limits the size of files this process writes (root ignores permission
// bits, not this); writes past it fail with EFBIG instead of a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// A temporary home: the launcher data directory is <tmp>/data/Orvalis and
// the game directory <tmp>/home/.orvalis. Log lines are captured.
class ProfilesTest : public ::testing::Test {
protected:
    ProfilesTest()
        : home_("HOME", (tmp_.path() / "home").string()), data_("XDG_DATA_HOME", (tmp_.path() / "data").string()) {
        register_profiles_commands();
        sink_ = logging::add_sink([this](const std::string& line, logging::Level level) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(logging::level_name(level)) + " " + line);
        });
    }
    ~ProfilesTest() override { logging::remove_sink(sink_); }

    fs::path store() const { return tmp_.path() / "data" / "Orvalis" / "profiles.json"; }
    fs::path profiles_dir() const { return tmp_.path() / "home" / ".orvalis" / "profiles"; }

    struct Answer {
        bool ok = false;
        OJson value;
    };
    // Runs one command through the registry, as the page would.
    Answer invoke(std::string_view name, const std::string& args = "{}") {
        Answer answer;
        bool done = false;
        lib::dispatch(name, Json::parse(args), nullptr, [&](bool ok, const OJson& value) {
            answer = {ok, value};
            done = true;
        });
        EXPECT_TRUE(done) << name << " is synchronous";
        return answer;
    }
    std::string invoke_error(std::string_view name, const std::string& args) {
        Answer a = invoke(name, args);
        EXPECT_FALSE(a.ok) << name << " " << args << " answered " << a.value.dump();
        return a.ok ? std::string() : a.value.get<std::string>();
    }
    Profile create(const std::string& name) {
        auto created = create_profile(NewProfile{name, "", "1.21.4", {}, {}, {}, {}}, FixedClock(kCreated));
        EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error());
        return created.ok() ? created.value() : Profile{};
    }
    std::vector<std::string> logged(std::string_view level) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& l : lines_) {
            if (l.starts_with(std::string(level) + " ")) out.push_back(l.substr(l.find("] ") + 2));
        }
        return out;
    }

    TempDir tmp_;
    EnvVar home_;
    EnvVar data_;
    int sink_ = 0;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::string profile_text(const std::string& id, const std::string& selected_or_null = "null") {
    return "{\n"
           "  \"profiles\": [\n"
           "    {\n"
           "      \"id\": \"" + id + "\",\n"
           "      \"name\": \"" + id + "\",\n"
           "      \"accountId\": \"\",\n"
           "      \"version\": \"1.21.4\",\n"
           "      \"javaPath\": \"auto\",\n"
           "      \"memory\": 4096,\n"
           "      \"createdAt\": \"2025-03-01T13:02:07.120Z\",\n"
           "      \"modLoader\": \"vanilla\",\n"
           "      \"modPreset\": \"none\"\n"
           "    }\n"
           "  ],\n"
           "  \"selectedProfile\": " + selected_or_null + "\n"
           "}";
}

// --- The name rule ---------------------------------------------------------

TEST(ProfileNameRule, TrimsAndChecksInOrder) {
    struct Case {
        std::string input;
        std::string expected;  // the validated name, or the message
        bool ok;
    };
    const std::string ae = "\xC3\xA4";  // ä, two bytes
    std::string ae25, ae26;
    for (int i = 0; i < 25; ++i) ae25 += ae;
    ae26 = ae25 + ae;
    const Case cases[] = {
        {"  My_Profile-1.2  ", "My_Profile-1.2", true},
        {"\xE3\x80\x80\tname\xC2\xA0\n", "name", true},  // ideographic space, tab, no-break space
        {"", kNameEmpty, false},
        {" \t\xE2\x80\xA8 ", kNameEmpty, false},
        {std::string(50, 'a'), std::string(50, 'a'), true},
        {"  " + std::string(50, 'a') + "  ", std::string(50, 'a'), true},
        {std::string(51, 'a'), kNameLength, false},
        // Bytes are counted before characters are checked.
        {ae25, kNameChars, false},
        {ae26, kNameLength, false},
        {"a b", kNameChars, false},
        {ae, kNameChars, false},
        {"a/b", kNameChars, false},
        {"../x", kNameChars, false},
        {"a\\b", kNameChars, false},
        {"a..", kNameDots, false},
        {"..", kNameDots, false},
        {"...", kNameDots, false},
        {".", kNamePeriod, false},
        {" . ", kNamePeriod, false},
        {"a.b", "a.b", true},
        {".a", ".a", true},
        {"..a", "..a", true},
        {"temp-1735689600000-k3j9zq", "temp-1735689600000-k3j9zq", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = validate_profile_name(c.input);
        ASSERT_EQ(result.ok(), c.ok);
        EXPECT_EQ(c.ok ? result.value() : result.error(), c.expected);
    }
}

TEST(ProfileNameRule, ProfileIdsAreExactlyValidatedNames) {
    const std::pair<std::string, bool> cases[] = {
        {"Survival", true}, {"temp-1-abc", true}, {" Survival", false}, {"Survival ", false}, {"", false},
        {".", false},       {"..", false},        {"../x", false},      {"a/b", false},
    };
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(is_profile_id(id), expected);
    }
    EXPECT_FALSE(is_profile_id(std::string("a\0b", 3)));
}

TEST(ProfileNameRule, CaseFoldedClashesOnlyWhereTheFileSystemFoldsCase) {
    EXPECT_TRUE(ids_clash("Survival", "Survival", false));
    EXPECT_FALSE(ids_clash("Survival", "survival", false));
    EXPECT_TRUE(ids_clash("Survival", "sURVIVAL", true));
    EXPECT_FALSE(ids_clash("Survival", "Survival2", true));
}

// --- Store ------------------------------------------------------------------

TEST_F(ProfilesTest, FirstStartWritesTheDefaultStore) {
    ASSERT_FALSE(fs::exists(store()));
    Answer profiles = invoke("get_profiles");
    ASSERT_TRUE(profiles.ok);
    EXPECT_EQ(profiles.value, OJson::array());
    EXPECT_EQ(read_file(store()), "{\n  \"profiles\": [],\n  \"selectedProfile\": null\n}");
    Answer selected = invoke("get_selected_profile");
    ASSERT_TRUE(selected.ok);
    EXPECT_TRUE(selected.value.is_null());
    // Only the store itself: no temporary or backup files beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(store().parent_path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"profiles.json"});
}

TEST_F(ProfilesTest, CreateFillsDefaultsSelectsTheFirstAndWritesExactBytes) {
    Profile created = create("  My_Profile-1.2  ");
    EXPECT_EQ(to_compact(jr::to_ojson(created)),
              R"({"id":"My_Profile-1.2","name":"My_Profile-1.2","accountId":"","version":"1.21.4",)"
              R"("javaPath":"auto","memory":4096,"createdAt":"2025-03-01T13:02:07.120Z",)"
              R"("modLoader":"vanilla","modPreset":"none"})");
    EXPECT_EQ(read_file(store()), profile_text("My_Profile-1.2", "\"My_Profile-1.2\""));
    EXPECT_FALSE(fs::exists(profiles_dir())) << "no directory is made at creation";

    // A second profile with every field given keeps the selection.
    auto second = create_profile(NewProfile{"Modded", "acc-1", "1.21.1", "/opt/java/bin/java", 8192u, "fabric",
                                            "performance"},
                                 FixedClock(kCreated + 1ns));
    ASSERT_TRUE(second.ok());
    std::string expected = profile_text("My_Profile-1.2", "\"My_Profile-1.2\"");
    expected.replace(expected.find("    }\n  ],"), 10,
                     "    },\n"
                     "    {\n"
                     "      \"id\": \"Modded\",\n"
                     "      \"name\": \"Modded\",\n"
                     "      \"accountId\": \"acc-1\",\n"
                     "      \"version\": \"1.21.1\",\n"
                     "      \"javaPath\": \"/opt/java/bin/java\",\n"
                     "      \"memory\": 8192,\n"
                     "      \"createdAt\": \"2025-03-01T13:02:07.120000001Z\",\n"
                     "      \"modLoader\": \"fabric\",\n"
                     "      \"modPreset\": \"performance\"\n"
                     "    }\n  ],");
    EXPECT_EQ(read_file(store()), expected);
}

TEST_F(ProfilesTest, CreateThroughTheRegistryReadsOptionalArguments) {
    Answer a = invoke("create_profile",
                      R"({"name":"Main","accountId":"x","version":"1.8.9","javaPath":null,"memory":2048,)"
                      R"("modLoader":"forge","modPreset":null})");
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value["javaPath"], "auto");
    EXPECT_EQ(a.value["memory"], 2048);
    EXPECT_EQ(a.value["modLoader"], "forge");
    EXPECT_EQ(a.value["modPreset"], "none");
    EXPECT_EQ(invoke("get_profiles").value, OJson::array({a.value}));
    EXPECT_EQ(invoke("get_selected_profile").value, a.value);
}

TEST_F(ProfilesTest, DuplicateIdsAreRefusedAndLetterCaseMatters) {
    create("Survival");
    std::string before = read_file(store());
    EXPECT_EQ(invoke_error("create_profile", R"({"name":" Survival ","accountId":"","version":"1"})"),
              "A profile with the name 'Survival' already exists");
    EXPECT_EQ(read_file(store()), before);
    EXPECT_EQ(invoke_error("create_profile", R"({"name":"a..","accountId":"","version":"1"})"), kNameDots);
    EXPECT_EQ(invoke_error("create_profile", R"({"name":".","accountId":"","version":"1"})"), kNamePeriod);
    EXPECT_EQ(read_file(store()), before);
    // Linux file systems tell letter case apart, so this is another profile.
    EXPECT_TRUE(invoke("create_profile", R"({"name":"survival","accountId":"","version":"1"})").ok);
    EXPECT_EQ(get_profiles().size(), 2u);
}

TEST_F(ProfilesTest, RenameMovesTheDirectoryAndKeepsTheSelection) {
    create("A");
    create("B");
    write_file(profiles_dir() / "A" / "options.txt", "fov:90");

    Answer renamed = invoke("update_profile", R"({"id":"A","name":" C ","memory":6144})");
    ASSERT_TRUE(renamed.ok) << renamed.value.dump();
    EXPECT_EQ(renamed.value["id"], "C");
    EXPECT_EQ(renamed.value["name"], "C");
    EXPECT_EQ(renamed.value["memory"], 6144);
    EXPECT_EQ(renamed.value["version"], "1.21.4") << "fields not given keep their value";
    EXPECT_FALSE(fs::exists(profiles_dir() / "A"));
    EXPECT_EQ(read_file(profiles_dir() / "C" / "options.txt"), "fov:90");
    ProfilesData data = load_profiles();
    EXPECT_EQ(data.selectedProfile, "C");
    ASSERT_EQ(data.profiles.size(), 2u);
    EXPECT_EQ(data.profiles[0].id, "C") << "an update changes the profile in place";

    // Renaming onto another profile's id changes nothing.
    std::string before = read_file(store());
    EXPECT_EQ(invoke_error("update_profile", R"({"id":"C","name":"B"})"),
              "A profile with the name 'B' already exists");
    EXPECT_EQ(read_file(store()), before);
    EXPECT_TRUE(fs::exists(profiles_dir() / "C" / "options.txt"));

    // The same name with blanks around it: the directory is not touched.
    Answer same = invoke("update_profile", R"({"id":"C","name":"  C  "})");
    ASSERT_TRUE(same.ok);
    EXPECT_EQ(read_file(profiles_dir() / "C" / "options.txt"), "fov:90");

    EXPECT_EQ(invoke_error("update_profile", R"({"id":"Z","name":"Y"})"), "Profile Z not found");
    EXPECT_EQ(invoke_error("update_profile", R"({"id":"C","name":"bad name"})"), kNameChars);
}

TEST_F(ProfilesTest, RenameOntoANonEmptyDirectoryIsRefusedAndChangesNothing) {
    create("A");
    write_file(profiles_dir() / "A" / "options.txt", "a");
    write_file(profiles_dir() / "B" / "options.txt", "left over");
    std::string before = read_file(store());

    std::string error = invoke_error("update_profile", R"({"id":"A","name":"B"})");
    EXPECT_EQ(error, "Failed to rename profile directory: Directory not empty (os error 39); in the way: \"" +
                         (profiles_dir() / "B").string() + "\"");
    EXPECT_EQ(read_file(store()), before);
    EXPECT_EQ(read_file(profiles_dir() / "A" / "options.txt"), "a");
    EXPECT_EQ(read_file(profiles_dir() / "B" / "options.txt"), "left over");
    EXPECT_EQ(logged("WARN"), std::vector<std::string>{error});
}

// The editor asks before it moves a profile's mods whether the change of
// name would be refused: the answer is update_profile's own, and asking
// changes nothing.
TEST_F(ProfilesTest, ARefusedRenameIsKnownBeforeAnythingChanges) {
    create("A");
    create("B");
    write_file(profiles_dir() / "A" / "options.txt", "a");
    write_file(profiles_dir() / "Leftover" / "options.txt", "left over");
    write_file(profiles_dir() / "Stray", "a file");
    fs::create_directories(profiles_dir() / "Empty");
    struct Case {
        std::string what;
        std::string id;
        std::optional<std::string> name;
        bool fold_case;
        std::string refusal;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"another profile's name", "A", "B", false, "A profile with the name 'B' already exists"},
        {"another profile's name in other letters, where case is ignored", "A", "b", true,
         "A profile with the name 'b' already exists"},
        {"another profile's name in other letters, where case counts", "A", "b", false, ""},
        {"its own name in other letters", "A", "a", true, ""},
        {"a folder that holds files", "A", "Leftover", false,
         "Failed to rename profile directory: Directory not empty (os error 39); in the way: \"" +
             (profiles_dir() / "Leftover").string() + "\""},
        {"a file where the folder would go", "A", "Stray", false,
         "Failed to rename profile directory: Not a directory (os error 20); in the way: \"" +
             (profiles_dir() / "Stray").string() + "\""},
        {"an empty folder", "A", "Empty", false, ""},
        {"a name against the rule", "A", "bad name", false, kNameChars},
        {"an unknown profile", "Z", "Y", false, "Profile Z not found"},
        {"the same name", "A", " A ", false, ""},
        {"no new name", "A", std::nullopt, false, ""},
    };
    const std::string before = read_file(store());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Status checked = check_profile_update(c.id, c.name, c.fold_case);
        EXPECT_EQ(checked.ok() ? std::string() : checked.error(), c.refusal);
        EXPECT_EQ(read_file(store()), before);
        EXPECT_EQ(read_file(profiles_dir() / "A" / "options.txt"), "a");
        EXPECT_EQ(read_file(profiles_dir() / "Leftover" / "options.txt"), "left over");
        EXPECT_TRUE(fs::is_directory(profiles_dir() / "Empty"));
        if (c.fold_case || c.refusal.empty()) continue;
        // Where this system's rule is the case's, the change itself is refused alike.
        OJson args = {{"id", c.id}};
        if (c.name) args["name"] = *c.name;
        EXPECT_EQ(invoke_error("update_profile", args.dump()), c.refusal);
        EXPECT_EQ(invoke_error("check_profile_update", args.dump()), c.refusal);
        EXPECT_EQ(read_file(store()), before);
    }
}

TEST_F(ProfilesTest, FailedStoreWriteAfterARenameMovesTheDirectoryBack) {
    create("A");
    write_file(profiles_dir() / "A" / "options.txt", "a");
    std::string before = read_file(store());
    {
        // A file size limit below the store's size makes the write fail.
        FileSizeLimit limit(64);
        EXPECT_EQ(invoke_error("update_profile", R"({"id":"A","name":"B"})"),
                  "Failed to write profiles: File too large");
    }
    EXPECT_EQ(read_file(store()), before);
    EXPECT_EQ(read_file(profiles_dir() / "A" / "options.txt"), "a");
    EXPECT_FALSE(fs::exists(profiles_dir() / "B"));
}

// A new version, loader or preset empties the profile's mods folder as part
// of the change. When the change is refused after the player's files were
// set aside (a store write on a full disk, a name another launcher took
// during the clear), the files go back: the profile never stays on its old
// version with an empty mods folder.
TEST_F(ProfilesTest, AChangeRefusedAfterTheModsWereSetAsideGivesThemBack) {
    struct Case {
        std::string what;
        std::string args;
        std::function<void()> during_clear;
        std::string refusal_starts;
    };
    std::optional<FileSizeLimit> limit;
    const std::vector<Case> cases = {
        {"the store cannot be written",
         R"({"id":"A","version":"1.20.1","modPreset":"performance","setAside":["my-mod.jar","old.jar.disabled"]})",
         [&] { limit.emplace(64); }, "Failed to write profiles: File too large"},
        {"another launcher took the new name",
         R"({"id":"A","name":"B","version":"1.20.1","setAside":["my-mod.jar","old.jar.disabled"]})",
         [&] { write_file(profiles_dir() / "B" / "options.txt", "taken"); },
         "Failed to rename profile directory: Directory not empty (os error 39)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(profiles_dir());
        fs::remove(store());
        create("A");
        const fs::path mods = profiles_dir() / "A" / "mods";
        write_file(mods / "my-mod.jar", "mine");
        write_file(mods / "old.jar.disabled", "old");
        const std::string before = read_file(store());
        bool fired = false;
        const int injected = logging::add_sink([&](const std::string& line, logging::Level) {
            if (!fired && line.find("Set aside mod") != std::string::npos) {
                fired = true;
                c.during_clear();
            }
        });

        const std::string refusal = invoke_error("update_profile", c.args);
        limit.reset();
        logging::remove_sink(injected);
        EXPECT_TRUE(fired) << "the change came after the clear";
        EXPECT_TRUE(refusal.starts_with(c.refusal_starts)) << refusal;
        EXPECT_EQ(read_file(store()), before);
        EXPECT_EQ(read_file(mods / "my-mod.jar"), "mine");
        EXPECT_EQ(read_file(mods / "old.jar.disabled"), "old");
        const fs::path aside = profiles_dir() / "A" / "mods-set-aside";
        EXPECT_TRUE(!fs::exists(aside) || fs::is_empty(aside)) << "nothing left set aside";
    }
}

// The same change accepted: the player's files are set aside in the
// profile's folder under its new name, the launcher's own files deleted there.
TEST_F(ProfilesTest, AChangeThatClearsTheModsSetsThemAsideUnderTheNewName) {
    create("A");
    const fs::path mods = profiles_dir() / "A" / "mods";
    write_file(mods / "my-mod.jar", "mine");
    write_file(mods / "sodium-0.5.jar", "preset");
    ASSERT_TRUE(mods::record_placed_mod("A", mods / "sodium-0.5.jar"));

    const Answer answer =
        invoke("update_profile", R"({"id":"A","name":"B","version":"1.20.1","setAside":["my-mod.jar"]})");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value.at("id"), "B");
    EXPECT_FALSE(fs::exists(profiles_dir() / "A"));
    EXPECT_EQ(read_file(profiles_dir() / "B" / "mods-set-aside" / "my-mod.jar"), "mine");
    EXPECT_FALSE(fs::exists(profiles_dir() / "B" / "mods" / "sodium-0.5.jar")) << "the launcher's own is deleted";
    EXPECT_EQ(load_profiles().profiles.at(0).version, "1.20.1");
}

TEST_F(ProfilesTest, DeleteMovesTheSelectionAndRemovesTheDirectory) {
    create("A");
    create("B");
    create("C");
    write_file(profiles_dir() / "A" / "mods" / "x.jar", "jar");
    ASSERT_TRUE(invoke("delete_profile", R"({"id":"A"})").ok);
    EXPECT_FALSE(fs::exists(profiles_dir() / "A"));
    EXPECT_EQ(load_profiles().selectedProfile, "B");
    EXPECT_EQ(logged("INFO"), std::vector<std::string>{"Cleaning up profile directory: \"" +
                                                       (profiles_dir() / "A").string() + "\""});

    ASSERT_TRUE(invoke("set_selected_profile", R"({"id":"C"})").ok);
    ASSERT_TRUE(invoke("delete_profile", R"({"id":"B"})").ok);
    EXPECT_EQ(load_profiles().selectedProfile, "C") << "deleting another profile keeps the selection";
    ASSERT_TRUE(invoke("delete_profile", R"({"id":"C"})").ok);
    EXPECT_EQ(read_file(store()), "{\n  \"profiles\": [],\n  \"selectedProfile\": null\n}");
}

TEST_F(ProfilesTest, DeleteOfAnUnknownIdTouchesNothing) {
    create("A");
    write_file(profiles_dir() / "temp-1-abc" / "mods" / "a.jar", "jar");
    std::string before = read_file(store());
    EXPECT_EQ(invoke_error("delete_profile", R"({"id":"temp-1-abc"})"), "Profile temp-1-abc not found");
    EXPECT_EQ(read_file(store()), before);
    EXPECT_EQ(read_file(profiles_dir() / "temp-1-abc" / "mods" / "a.jar"), "jar");
}

TEST_F(ProfilesTest, DeleteRemovesLinksToTheSharedDirectoriesButNotTheirTargets) {
    const fs::path game = profiles_dir().parent_path();
    write_file(game / "versions" / "1.21.4" / "1.21.4.jar", "client");
    write_file(game / "libraries" / "lib.jar", "library");
    write_file(game / "assets" / "indexes" / "19.json", "{}");
    create("A");
    fs::create_directories(profiles_dir() / "A" / "saves" / "World");
    write_file(profiles_dir() / "A" / "saves" / "World" / "level.dat", "level");
    for (const char* shared : {"versions", "libraries", "assets"}) {
        fs::create_directory_symlink(game / shared, profiles_dir() / "A" / shared);
    }
    fs::create_symlink(game / "libraries" / "lib.jar", profiles_dir() / "A" / "lib-link.jar");

    ASSERT_TRUE(invoke("delete_profile", R"({"id":"A"})").ok);
    EXPECT_FALSE(fs::exists(fs::symlink_status(profiles_dir() / "A")));
    EXPECT_EQ(read_file(game / "versions" / "1.21.4" / "1.21.4.jar"), "client");
    EXPECT_EQ(read_file(game / "libraries" / "lib.jar"), "library");
    EXPECT_EQ(read_file(game / "assets" / "indexes" / "19.json"), "{}");
    EXPECT_TRUE(logged("WARN").empty());
}

TEST_F(ProfilesTest, HostileIdsNeverReachADirectory) {
    // A hand-edited store that holds ids no profile could be created with.
    const fs::path game = profiles_dir().parent_path();
    write_file(game / "x" / "keep.txt", "keep");
    write_file(profiles_dir() / "keep.txt", "keep");
    std::string stored = profile_text("../x");
    write_file(store(), stored);
    for (std::string id : {"../x", "a/b", ".", ".."}) {
        SCOPED_TRACE(id);
        std::string args = Json{{"id", id}}.dump();
        EXPECT_EQ(invoke_error("delete_profile", args), "Profile " + id + " not found");
        EXPECT_EQ(invoke_error("update_profile", Json{{"id", id}, {"name", "New"}}.dump()),
                  "Profile " + id + " not found");
        EXPECT_EQ(invoke_error("get_profile_mods", Json{{"profileId", id}}.dump()), "Invalid profile id: " + id);
    }
    EXPECT_EQ(read_file(store()), stored);
    EXPECT_EQ(read_file(game / "x" / "keep.txt"), "keep");
    EXPECT_EQ(read_file(profiles_dir() / "keep.txt"), "keep");
}

TEST_F(ProfilesTest, UnreadableStoresAnswerDefaultsUntouchedAndAreKeptAsideOnTheFirstWrite) {
    const std::string good = profile_text("A", "\"A\"");
    auto without = [&](const std::string& line) {
        std::string t = good;
        t.erase(t.find(line), line.size());
        return t;
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string cases[] = {
        without("      \"createdAt\": \"2025-03-01T13:02:07.120Z\",\n"),
        replaced("\"memory\": 4096", "\"memory\": -1"),
        replaced("\"memory\": 4096", "\"memory\": 4294967296"),
        replaced("\"memory\": 4096", "\"memory\": 4096.5"),
        replaced("\"memory\": 4096", "\"memory\": \"4096\""),
        replaced("\"2025-03-01T13:02:07.120Z\"", "\"yesterday\""),
        replaced("\"id\": \"A\",", "\"id\": \"A\", \"id\": \"B\","),
        replaced("\"selectedProfile\": \"A\"", "\"selectedProfile\": 1"),
        good.substr(0, good.size() - 1),
        "[]",
        "",
        "{\"profiles\": [], \"selectedProfile\": \"\xFF\"}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        fs::remove_all(store().parent_path());
        write_file(store(), text);
        EXPECT_EQ(invoke("get_profiles").value, OJson::array());
        EXPECT_TRUE(invoke("get_selected_profile").value.is_null());
        EXPECT_EQ(read_file(store()), text);
        EXPECT_EQ(std::distance(fs::directory_iterator(store().parent_path()), fs::directory_iterator()), 1);
    }

    // The next write replaces it with a store holding only the new profile,
    // after keeping the old bytes aside.
    const std::string broken = without("      \"createdAt\": \"2025-03-01T13:02:07.120Z\",\n");
    fs::remove_all(store().parent_path());
    write_file(store(), broken);
    create("New");
    EXPECT_EQ(read_file(store()), profile_text("New", "\"New\""));
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(store().parent_path())) {
        if (e.path().filename() != "profiles.json") kept.push_back(e.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("profiles.json.corrupt-"));
    EXPECT_EQ(read_file(kept[0]), broken);
    ASSERT_EQ(logged("WARN").size(), 1u);
    EXPECT_EQ(logged("WARN")[0], "Kept the unreadable profiles file as \"" + kept[0].string() +
                                     "\" before replacing it");
}

TEST_F(ProfilesTest, OlderProfilesWithoutLoaderAndPresetReadAsNullAndStayNull) {
    std::string text = profile_text("Old");
    text.replace(text.find(",\n      \"modLoader\": \"vanilla\",\n      \"modPreset\": \"none\""),
                 std::string(",\n      \"modLoader\": \"vanilla\",\n      \"modPreset\": \"none\"").size(), "");
    // Another offset than Z, and keys the launcher does not know.
    text.replace(text.find("2025-03-01T13:02:07.120Z"), 24, "2025-03-01T15:02:07.12+02:00");
    text.replace(text.find("\"id\""), 4, "\"extra\": [1, {\"x\": null}],\n      \"id\"");
    write_file(store(), text);

    Answer selected = invoke("get_selected_profile");
    ASSERT_TRUE(selected.ok);
    EXPECT_TRUE(selected.value["modLoader"].is_null());
    EXPECT_TRUE(selected.value["modPreset"].is_null());
    EXPECT_EQ(selected.value["createdAt"], "2025-03-01T13:02:07.120Z");

    ASSERT_TRUE(invoke("set_selected_profile", R"({"id":"Old"})").ok);
    std::string expected = profile_text("Old", "\"Old\"");
    expected.replace(expected.find("\"vanilla\""), 9, "null");
    expected.replace(expected.find("\"none\""), 6, "null");
    EXPECT_EQ(read_file(store()), expected);
}

TEST_F(ProfilesTest, SelectionThatNamesNoProfileAnswersNullUntilRepaired) {
    write_file(store(), profile_text("A", "\"Gone\""));
    EXPECT_TRUE(invoke("get_selected_profile").value.is_null());
    EXPECT_EQ(invoke_error("set_selected_profile", R"({"id":"Gone"})"), "Profile Gone not found");
    ASSERT_TRUE(invoke("set_selected_profile", R"({"id":"A"})").ok);
    EXPECT_EQ(invoke("get_selected_profile").value["id"], "A");
    EXPECT_EQ(read_file(store()), profile_text("A", "\"A\""));

    // With no selection at all the first profile is shown, not stored.
    write_file(store(), profile_text("A"));
    EXPECT_EQ(invoke("get_selected_profile").value["id"], "A");
    EXPECT_EQ(read_file(store()), profile_text("A"));
}

TEST_F(ProfilesTest, ProfileModsListsJarsSortedByLowerCaseName) {
    EXPECT_EQ(invoke("get_profile_mods", R"({"profileId":"A"})").value, OJson::array());
    const fs::path mods = profiles_dir() / "A" / "mods";
    write_file(mods / "B.jar", "bb");
    write_file(mods / "a.jar.disabled", "a");
    write_file(mods / "c.txt", "c");
    write_file(mods / "D.JAR", "d");
    write_file(mods / "b.jar", "bbb");
    fs::create_symlink(mods / "missing.jar", mods / "dangling.jar");
    Answer a = invoke("get_profile_mods", R"({"profileId":"A"})");
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.value.size(), 3u) << a.value.dump();
    EXPECT_EQ(a.value[0], (OJson{{"filename", "a.jar.disabled"}, {"size", 1}}));
    // "B.jar" and "b.jar" are equal in lower case and keep the listing order.
    std::set<std::string> tied{a.value[1]["filename"], a.value[2]["filename"]};
    EXPECT_EQ(tied, (std::set<std::string>{"B.jar", "b.jar"}));
    EXPECT_EQ(to_compact(a.value[1]).find("\"filename\""), 1u) << "filename comes before size";
}

TEST(ProfileDataList, ReadsOnlyIdVersionAndLoader) {
    auto list = parse_profile_data_list(
        R"({"selectedProfile":7,"profiles":[{"id":"A","version":"1.21.1","modLoader":"fabric","memory":"x"},)"
        R"({"id":"B","version":"1.8.9","modLoader":null},{"version":"1.21.4","id":"C"}]})");
    ASSERT_TRUE(list.ok()) << list.error();
    std::vector<ProfileData> expected{{"A", "1.21.1", "fabric"}, {"B", "1.8.9", std::nullopt},
                                      {"C", "1.21.4", std::nullopt}};
    EXPECT_EQ(list.value(), expected);

    for (const char* bad : {R"({})", R"({"profiles":[{"id":"A"}]})", R"({"profiles":[{"id":1,"version":"x"}]})",
                            "not json"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_profile_data_list(bad).ok());
    }
}

}  // namespace
}  // namespace orvalis::commands::profiles
