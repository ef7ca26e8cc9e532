#include "commands/profiles/directories.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "launcher_home.hpp"

namespace orvalis::commands {
namespace {

namespace fs = std::filesystem;
using orvalis::testing::read_file;
using orvalis::testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::settings";
constexpr std::string_view kService = "orvalis-launcher";

class Directories : public orvalis::testing::LauncherHome {};

TEST_F(Directories, GettersAnswerTheirPathsAndCreateOnlyWhatTheySay) {
    struct Case {
        std::string command;
        fs::path expected;
        bool creates;
    };
    const std::vector<Case> cases = {
        {"get_java_directory", data_dir() / "java", false},
        {"get_data_directory", data_dir(), true},
        {"get_config_directory", data_dir(), true},
        {"get_logs_directory", data_dir() / "logs", true},
        {"get_game_directory", game_dir(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = call(c.command);
        ASSERT_TRUE(answer.ok) << answer.value;
        EXPECT_EQ(answer.value, c.expected.string());
        EXPECT_EQ(fs::is_directory(c.expected), c.creates);
    }
    EXPECT_EQ(logged("DEBUG", kTarget, fmt::format("Data directory: \"{}\"", data_dir().string())), 1u);
    // The game directory rule itself creates nothing.
    fs::remove_all(game_dir());
    EXPECT_EQ(get_game_dir(), game_dir());
    EXPECT_FALSE(fs::exists(game_dir()));
}

TEST_F(Directories, CreationFailuresNameTheDirectory) {
    // A file where the data directory's parent should be.
    write_file(root() / "data", "not a directory");
    struct Case {
        std::string command;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"get_data_directory", "Failed to create data directory: "},
        {"get_config_directory", "Failed to create config directory: "},
        {"get_logs_directory", "Failed to create logs directory: "},
    };
    for (const auto& c : cases) {
        auto answer = call(c.command);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value.get<std::string>().rfind(c.prefix, 0), 0u) << answer.value;
    }
    write_file(root() / "home" / ".orvalis", "not a directory");
    auto answer = call("get_game_directory");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value.get<std::string>().rfind("Failed to create game directory: ", 0), 0u) << answer.value;
}

TEST_F(Directories, InstallDirectoryHoldsTheRunningProgram) {
    auto answer = call("get_install_directory");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, fs::read_symlink("/proc/self/exe").parent_path().string());
}

TEST_F(Directories, PathTextReplacesInvalidUtf8) {
    EXPECT_EQ(path_text(fs::path("/tmp/caf\xc3\xa9")), "/tmp/caf\xc3\xa9");
    EXPECT_EQ(path_text(fs::path("/tmp/a\xff" "b")), "/tmp/a\xef\xbf\xbd" "b");
}

TEST_F(Directories, ClearOnAFirstRunRemovesNothing) {
    auto answer = call("clear_data_directory");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_FALSE(fs::exists(data_dir()));
    EXPECT_FALSE(fs::exists(game_dir()));
    EXPECT_EQ(logged("WARN", kTarget, "Clearing data directory!"), 1u);
}

TEST_F(Directories, ClearRemovesEverythingButNeverFollowsLinks) {
    // What the launcher keeps...
    write_file(data_dir() / "settings.json", "{}");
    write_file(data_dir() / "accounts.json", "{}");
    write_file(data_dir() / "logs" / "orvalis.log", "line\n");
    write_file(data_dir() / "java" / "java-runtime-gamma" / "bin" / "java", "#!");
    write_file(game_dir() / "versions" / "1.20.1" / "1.20.1.json", "{}");
    ASSERT_TRUE(keyring_->write(kService, "microsoft-a", "{}"));
    ASSERT_TRUE(keyring_->write(kService, "microsoft-b", "{}"));
    // ...and what belongs to someone else, reachable only through links.
    const fs::path outside = root() / "outside";
    write_file(outside / "photos" / "cat.png", "meow");
    write_file(outside / "notes.txt", "keep me");
    fs::create_directory_symlink(outside / "photos", data_dir() / "linked-dir");
    fs::create_symlink(outside / "notes.txt", data_dir() / "linked-file");
    fs::create_directory_symlink(outside / "photos", data_dir() / "java" / "linked-inside");
    fs::create_directory_symlink(outside, game_dir() / "linked-outside");
    fs::create_symlink(root() / "missing", data_dir() / "dangling");
    ASSERT_TRUE(keyring_->write("another-app", "someone", "theirs"));

    auto answer = call("clear_data_directory");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(fs::is_directory(data_dir()));
    EXPECT_TRUE(names_in(data_dir()).empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_dir())));
    EXPECT_EQ(read_file(outside / "photos" / "cat.png"), "meow");
    EXPECT_EQ(read_file(outside / "notes.txt"), "keep me");
    auto items = keyring_->items();
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(items.count({"another-app", "someone"}), 1u);
}

TEST_F(Directories, ClearRemovesALinkedGameDirectoryAsALink) {
    const fs::path elsewhere = root() / "big-disk" / "orvalis";
    write_file(elsewhere / "versions" / "v.json", "{}");
    fs::create_directories(game_dir().parent_path());
    fs::create_directory_symlink(elsewhere, game_dir());
    ASSERT_TRUE(call("clear_data_directory").ok);
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_dir())));
    EXPECT_EQ(read_file(elsewhere / "versions" / "v.json"), "{}");
}

// Makes removals inside a directory fail for as long as it lives: the
// immutable flag where the file system has one (it stops root too), else
// a read-only mode (which stops everyone else).
class UnremovableInside {
public:
    explicit UnremovableInside(const fs::path& dir) : dir_(dir) {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
        if (!immutable_ && ::geteuid() != 0) {
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
            read_only_ = true;
        }
    }
    ~UnremovableInside() {
        if (immutable_) {
            int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
        if (read_only_) fs::permissions(dir_, fs::perms::owner_all);
    }
    bool works() const { return immutable_ || read_only_; }

private:
    fs::path dir_;
    bool immutable_ = false;
    bool read_only_ = false;
};

TEST_F(Directories, ClearStopsAtTheFirstFailureButLeavesNoTokens) {
    write_file(data_dir() / "locked" / "file", "x");
    write_file(game_dir() / "keep", "x");
    ASSERT_TRUE(keyring_->write(kService, "microsoft-a", "{}"));
    UnremovableInside locked(data_dir() / "locked");
    if (!locked.works()) GTEST_SKIP() << "no way to make a removal fail here";

    auto answer = call("clear_data_directory");
    EXPECT_FALSE(answer.ok);
    const std::string message = answer.value.get<std::string>();
    EXPECT_TRUE(message == "Failed to remove locked: Operation not permitted" ||
                message == "Failed to remove locked: Permission denied")
        << message;
    EXPECT_TRUE(keyring_->items().empty());
    EXPECT_EQ(read_file(data_dir() / "locked" / "file"), "x");
    EXPECT_EQ(read_file(game_dir() / "keep"), "x");
}

TEST_F(Directories, ValidateMinecraftDirectory) {
    const std::string not_valid =
        "Directory does not appear to be a valid Minecraft installation. It should contain a 'versions', "
        "'libraries', or 'assets' folder.";
    struct Case {
        std::string name;
        std::vector<std::string> files;  // trailing '/' makes a directory
        std::string expected;            // the answer without "path"
    };
    const std::vector<Case> cases = {
        {"profiles file only", {"launcher_profiles.json"},
         R"({"valid":true,"reason":null,"has_versions":false,"has_libraries":false,"has_assets":false,"version_count":0})"},
        {"store profiles file", {"launcher_profiles_microsoft_store.json"},
         R"({"valid":true,"reason":null,"has_versions":false,"has_libraries":false,"has_assets":false,"version_count":0})"},
        {"versions", {"versions/1.20.1/1.20.1.json", "versions/broken/", "versions/stray.json", "versions/1.8.9/1.8.9.json/"},
         R"({"valid":true,"reason":null,"has_versions":true,"has_libraries":false,"has_assets":false,"version_count":2})"},
        {"libraries and assets", {"libraries/", "assets/"},
         R"({"valid":true,"reason":null,"has_versions":false,"has_libraries":true,"has_assets":true,"version_count":0})"},
        {"files with the folder names", {"versions", "libraries", "assets"},
         R"({"valid":false,"reason":")" + not_valid +
             R"(","has_versions":false,"has_libraries":false,"has_assets":false,"version_count":0})"},
        {"empty", {},
         R"({"valid":false,"reason":")" + not_valid +
             R"(","has_versions":false,"has_libraries":false,"has_assets":false,"version_count":0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root() / "candidates" / c.name;
        fs::create_directories(dir);
        for (const auto& f : c.files) {
            if (f.back() == '/') {
                fs::create_directories(dir / f);
            } else {
                write_file(dir / f, "{}");
            }
        }
        auto answer = call("validate_minecraft_directory", {{"path", dir.string()}});
        ASSERT_TRUE(answer.ok);
        OJson expected = OJson::parse(c.expected);
        OJson with_path = OJson::object();
        with_path["valid"] = expected["valid"];
        with_path["path"] = dir.string();
        for (auto& [key, value] : expected.items()) {
            if (key != "valid") with_path[key] = value;
        }
        EXPECT_EQ(to_compact(answer.value), to_compact(with_path));
    }

    struct Missing {
        std::string path;
        std::string reason;
    };
    write_file(root() / "a-file", "x");
    for (const auto& m : std::vector<Missing>{{(root() / "nowhere").string(), "Directory does not exist"},
                                              {(root() / "a-file").string(), "Path is not a directory"}}) {
        auto answer = call("validate_minecraft_directory", {{"path", m.path}});
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(to_compact(answer.value),
                  fmt::format(R"({{"valid":false,"path":"{}","reason":"{}","has_versions":false,)"
                              R"("has_libraries":false,"has_assets":false,"version_count":0}})",
                              m.path, m.reason));
    }
}

}  // namespace
}  // namespace orvalis::commands
