#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "launcher_home.hpp"
#include "lib/logging.hpp"
#include "platform/platform.hpp"
#include "temp_dir.hpp"
#include "util/paths.hpp"

namespace orvalis::app {
namespace {
namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LauncherLogsDirectory, JoinsOrvalisLogsOrFallsBackToCurrentDirectory) {
    struct Case {
        std::optional<fs::path> data_dir;
        fs::path expected;
    };
    const Case cases[] = {
        {fs::path("/home/ada/.local/share"), fs::path("/home/ada/.local/share/Orvalis/logs")},
        {fs::path("/Users/ada/Library/Application Support"),
         fs::path("/Users/ada/Library/Application Support/Orvalis/logs")},
        {std::nullopt, fs::path("./Orvalis/logs")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launcher_logs_directory_in(c.data_dir), c.expected)
            << (c.data_dir ? c.data_dir->string() : "<none>");
    }
}

TEST(LauncherLogsDirectory, FollowsTheUserDataDirectoryAndCreatesNothing) {
    testing::TempDir tmp;
    ScopedEnv data("XDG_DATA_HOME", (tmp.path() / "data").c_str());
    fs::path dir = get_launcher_logs_directory();
    EXPECT_EQ(dir, tmp.path() / "data" / "Orvalis" / "logs");
    EXPECT_FALSE(fs::exists(tmp.path() / "data"));
}

TEST(LauncherLogsDirectory, CreationMakesParentsAndIgnoresFailure) {
    testing::TempDir tmp;
    fs::path dir = launcher_logs_directory_in(tmp.path() / "data");
    create_launcher_logs_directory(dir);
    EXPECT_TRUE(fs::is_directory(dir));
    create_launcher_logs_directory(dir);  // already there: still fine
    EXPECT_TRUE(fs::is_directory(dir));

    // A regular file where a parent should be: nothing thrown, nothing made.
    testing::write_file(tmp / "blocked", "x");
    fs::path blocked = launcher_logs_directory_in(tmp / "blocked");
    EXPECT_NO_THROW(create_launcher_logs_directory(blocked));
    EXPECT_FALSE(fs::exists(blocked));
}

TEST(StartupBanner, LinesInOrderWithTheDirectoryQuoted) {
    struct Case {
        fs::path dir;
        std::string expected_dir_line;
    };
    const Case cases[] = {
        {"/home/ada/.local/share/Orvalis/logs", R"(Logs directory: "/home/ada/.local/share/Orvalis/logs")"},
        {"./Orvalis/logs", R"(Logs directory: "./Orvalis/logs")"},
        {"/tmp/a \"quoted\" \\ dir\n/Orvalis/logs", R"(Logs directory: "/tmp/a \"quoted\" \\ dir\n/Orvalis/logs")"},
    };
    for (const auto& c : cases) {
        auto lines = startup_banner("2.1.1", c.dir, "linux", "x86_64");
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "=== Orvalis v2.1.1 starting ===");
        EXPECT_EQ(lines[1], c.expected_dir_line);
        EXPECT_EQ(lines[2], "OS: linux");
        EXPECT_EQ(lines[3], "Arch: x86_64");
    }
}

TEST(StartupBanner, LoggedAtInfoUnderTheLibraryTarget) {
    std::mutex mutex;
    std::vector<std::pair<std::string, logging::Level>> lines;
    int sink = logging::add_sink([&](const std::string& line, logging::Level level) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line, level);
    });
    log_startup_banner("2.1.1", "./Orvalis/logs");
    logging::remove_sink(sink);

    auto expected = startup_banner("2.1.1", "./Orvalis/logs", platform::current().short_name, platform::arch_name());
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].second, logging::Level::Info);
        const std::string suffix = "[INFO][orvalis_lib] " + expected[i];
        ASSERT_GE(lines[i].first.size(), suffix.size());
        EXPECT_EQ(lines[i].first.substr(lines[i].first.size() - suffix.size()), suffix) << lines[i].first;
    }
}

TEST(StartupBanner, NothingWrittenBeforeLoggingIsSetUp) {
    logging::reset();
    EXPECT_FALSE(logging::enabled(logging::Level::Info));
    EXPECT_NO_THROW(log_startup_banner("2.1.1", "./Orvalis/logs"));
}

TEST(ConfigThread, RunsOnAnotherThreadWithTheRequestedStack) {
    std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran_on;
    std::size_t stack = 0;
    Status st = run_on_thread_with_stack(kConfigThreadStackBytes, [&] {
        ran_on = std::this_thread::get_id();
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_NE(ran_on, std::thread::id());
    EXPECT_NE(ran_on, caller);
    EXPECT_GE(stack, kConfigThreadStackBytes);
    EXPECT_EQ(kConfigThreadStackBytes, 8388608u);
}

TEST(ConfigThread, ExceptionReachesTheCallerAfterTheThreadEnds) {
    bool finished = false;
    EXPECT_THROW(
        {
            Status st = run_on_thread_with_stack(kConfigThreadStackBytes, [&] {
                finished = true;
                throw std::runtime_error("broken configuration");
            });
            (void)st;
        },
        std::runtime_error);
    EXPECT_TRUE(finished);
}

class StaleStoreWrites : public testing::LauncherHome {};

// Writes cut off by a kill leave temporary siblings of the stores; the next
// start removes them and keeps the stores.
TEST_F(StaleStoreWrites, AreRemovedBesideEachStoreAtStart) {
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const fs::path leftovers[] = {data_dir() / ".settings.json.tmp-00000000000000a1",
                                  data_dir() / ".profiles.json.tmp-00000000000000b2",
                                  data_dir() / ".accounts.json.tmp-00000000000000c3"};
    testing::write_file(data_dir() / "settings.json", "{}");
    for (const auto& leftover : leftovers) {
        testing::write_file(leftover, "{\"cut\":");
        fs::last_write_time(leftover, old);
    }
    remove_stale_store_temporaries(std::chrono::system_clock::now());
    for (const auto& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover;
    EXPECT_EQ(testing::read_file(data_dir() / "settings.json"), "{}");
    EXPECT_EQ(logged("INFO", kLogTarget,
                     "[startup] Removed 1 unfinished write(s) of " + paths::quoted_path(data_dir() / "settings.json")),
              1u);
}

// The mod repository cache, a profile's mods list and the JARs copied into
// a mods folder are written the same way; what a kill leaves of them goes at
// the next start too, and only that: the launcher's own temporary names,
// old enough that no other launcher can still be writing them.
TEST_F(StaleStoreWrites, OfTheModCacheModsListsAndModJarsAreRemovedAtStart) {
    const auto file_now = fs::file_time_type::clock::now();
    const fs::path profile = game_dir() / "profiles" / "survival";
    struct Case {
        fs::path path;
        std::chrono::minutes age;
        bool removed;
    };
    const Case cases[] = {
        {data_dir() / ".modrinth_cache.json.tmp-00000000000000d4", std::chrono::minutes(6), true},
        {profile / ".mods.json.tmp-00000000000000e5", std::chrono::minutes(60), true},
        {profile / "mods" / ".sodium-0.6.0.jar.tmp-00000000000000f6", std::chrono::minutes(60), true},
        // The record of the files the launcher placed in the mods folder.
        {profile / "mods" / "..orvalis-placed.json.tmp-0000000000000a5c", std::chrono::minutes(60), true},
        {profile / "mods" / "..orvalis-placed.json.tmp-0000000000000b6d", std::chrono::minutes(1), false},
        {profile / "mods" / ".orvalis-placed.json", std::chrono::minutes(60), false},
        {game_dir() / "mods" / ".lithium.jar.tmp-0000000000000a07", std::chrono::minutes(60), true},
        // Young: another launcher may still be writing it.
        {profile / ".mods.json.tmp-0000000000000b18", std::chrono::minutes(1), false},
        {profile / "mods" / ".iris.jar.tmp-0000000000000c29", std::chrono::minutes(1), false},
        // Not the launcher's temporaries.
        {profile / "mods" / ".notes.txt.tmp-0000000000000d3a", std::chrono::minutes(60), false},
        {profile / "mods" / ".sodium.jar.tmp-12345", std::chrono::minutes(60), false},
        {profile / "mods" / "sodium.jar", std::chrono::minutes(60), false},
        {profile / ".options.txt.tmp-0000000000000e4b", std::chrono::minutes(60), false},
    };
    for (const auto& c : cases) {
        testing::write_file(c.path, "partial");
        fs::last_write_time(c.path, file_now - c.age);
    }
    remove_stale_store_temporaries(std::chrono::system_clock::now());
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    EXPECT_EQ(logged("INFO", kLogTarget,
                     "[startup] Removed 2 unfinished write(s) of " + paths::quoted_path(profile / "mods")),
              1u);
}

// A swept folder that is itself a link (the versions folder, a profile's
// mods folder linked elsewhere) is not walked, by either sweep: what it
// points to is not the launcher's, whatever its files are called.
TEST_F(StaleStoreWrites, ASweptFolderThatIsALinkIsNotWalked) {
    const auto file_now = fs::file_time_type::clock::now();
    const fs::path game = game_dir();
    const fs::path outside = game.parent_path() / "elsewhere";
    const fs::path profile = game / "profiles" / "survival";
    fs::create_directories(profile);
    struct Case {
        fs::path folder;  // the swept folder, made a link
        fs::path target;  // where it points
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {game / "versions", outside / "versions", {"1.21.1.download.tmp"}},
        {game / "libraries", outside / "libraries", {"lwjgl.download", "lwjgl.download.tmp"}},
        {game / "assets", outside / "assets", {"17.download.tmp"}},
        {game / "hud-cache", outside / "hud-cache", {"orvalis-hud-1.21-latest.new.jar"}},
        {game / "mods", outside / "shared-mods", {"lithium.download.tmp", ".lithium.jar.tmp-7"}},
        {profile / "mods", outside / "profile-mods",
         {"sodium.download.tmp", ".iris.jar.tmp-12345", ".sodium.jar.tmp-00000000000000f6",
          "..orvalis-placed.json.tmp-0000000000000a5c"}},
    };
    for (const auto& c : cases) {
        for (const auto& name : c.files) {
            testing::write_file(c.target / name, "theirs");
            fs::last_write_time(c.target / name, file_now - std::chrono::hours(1));
        }
        fs::create_directory_symlink(c.target, c.folder);
    }
    remove_stale_store_temporaries(std::chrono::system_clock::now());
    remove_stale_partial_downloads(std::chrono::system_clock::now());
    for (const auto& c : cases) {
        for (const auto& name : c.files) EXPECT_TRUE(fs::exists(c.target / name)) << c.target / name;
        EXPECT_TRUE(fs::is_symlink(c.folder));
    }
}

// Downloads and copies cut off by a kill leave partial files in the game
// directory; the next start removes those old enough that no other launcher
// can still be writing them, and nothing else: not a young one, not a file
// that only looks like one, not a link, and nothing through a link.
TEST_F(StaleStoreWrites, PartialDownloadsAndStagedCopiesAreRemovedAtStart) {
    const auto file_now = fs::file_time_type::clock::now();
    const fs::path game = game_dir();
    const fs::path mods = game / "profiles" / "survival" / "mods";
    const fs::path library = game / "libraries" / "net" / "fabricmc" / "fabric-loader" / "0.16.9";
    const auto old = std::chrono::minutes(60);
    const auto young = std::chrono::minutes(1);
    struct Case {
        fs::path path;
        std::chrono::minutes age;
        bool removed;
    };
    const Case cases[] = {
        // The single-file downloader's partial files.
        {game / "versions" / "1.21.1" / "1.21.1.download.tmp", old, true},
        {game / "assets" / "indexes" / "17.download.tmp", old, true},
        {library / "fabric-loader-0.16.9.download.tmp", old, true},
        {mods / "sodium-0.6.0.download.tmp", old, true},
        {game / "mods" / "lithium.download.tmp", old, true},
        {game / "hud-cache" / "orvalis-hud-1.21-latest.new.download.tmp", old, true},
        // The batch downloader's, below libraries.
        {library / "fabric-loader-0.16.9.download", old, true},
        {game / "libraries" / "org" / "lwjgl" / "lwjgl-3.3.3-natives-linux.download", std::chrono::minutes(6), true},
        // The HUD cache's staged build.
        {game / "hud-cache" / "orvalis-hud-1.21-latest.new.jar", old, true},
        // Copies into a mods folder as earlier launchers staged them.
        {mods / ".iris-1.8.0.jar.tmp-12345", old, true},
        {game / "mods" / ".lithium.jar.tmp-7", old, true},
        // Young: another launcher may still be writing it.
        {game / "versions" / "1.21.1" / "1.21.2.download.tmp", young, false},
        {library / "fabric-loader-0.16.10.download", young, false},
        {game / "hud-cache" / "orvalis-hud-1.20-latest.new.jar", young, false},
        {mods / ".iris-1.7.0.jar.tmp-12345", young, false},
        // Look-alikes and the files themselves.
        {game / "versions" / "1.21.1" / "1.21.1.jar", old, false},
        {game / "versions" / "1.21.1" / "1.21.1.download", old, false},
        {game / "versions" / "1.21.1" / "notes.tmp", old, false},
        {game / "versions" / "1.21.1" / ".download.tmp", old, false},
        {game / "assets" / "objects" / "ab" / "abcdef.download", old, false},
        {library / "fabric-loader-0.16.9.jar", old, false},
        {library / "fabric-loader-0.16.9.downloaded", old, false},
        {library / "fabric-loader-0.16.9.download.bak", old, false},
        {game / "hud-cache" / "orvalis-hud-1.21-latest.jar", old, false},
        {game / "hud-cache" / "my-pack.new.jar", old, false},
        {mods / "sodium-0.6.0.jar", old, false},
        {mods / "my-pack.new.jar", old, false},
        {mods / ".iris-1.8.0.jar.tmp-abc", old, false},
        {mods / ".iris-1.8.0.jar.tmp-", old, false},
        {mods / "iris-1.8.0.jar.tmp-12345", old, false},
        {mods / ".notes.txt.tmp-12345", old, false},
        {mods / ".jar.tmp-12345", old, false},
        {game / "partial.download.tmp", old, false},
        {game / "screenshots" / "shot.download.tmp", old, false},
    };
    for (const auto& c : cases) {
        testing::write_file(c.path, "partial");
        fs::last_write_time(c.path, file_now - c.age);
    }
    // A link named like a partial file is not one, and a linked folder is
    // not walked: what it points to is not the launcher's.
    const fs::path outside = game.parent_path() / "outside";
    testing::write_file(outside / "kept.download.tmp", "theirs");
    fs::last_write_time(outside / "kept.download.tmp", file_now - old);
    const fs::path link = game / "versions" / "1.21.1" / "linked.download.tmp";
    fs::create_symlink(outside / "kept.download.tmp", link);
    fs::create_directory_symlink(outside, game / "libraries" / "linked");
    fs::create_directory_symlink(outside, mods / "linked");

    remove_stale_partial_downloads(std::chrono::system_clock::now());
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testing::read_file(outside / "kept.download.tmp"), "theirs");
    EXPECT_EQ(logged("INFO", kLogTarget,
                     "[startup] Removed 3 unfinished download(s) in " + paths::quoted_path(game / "libraries")),
              1u);
    EXPECT_EQ(logged("INFO", kLogTarget, "[startup] Removed 2 unfinished download(s) in " + paths::quoted_path(mods)),
              1u);
}

}  // namespace
}  // namespace orvalis::app
