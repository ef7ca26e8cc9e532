// The fake game that launch tests start on the machine's JVM: it must record
// how it was started, write its log, and exit as told or wait to be killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"
#include "util/json.hpp"

extern char** environ;

namespace orvalis::testing {
namespace {

// Starts java with `args` in `working_dir`; answers the child's id.
pid_t start_java(std::vector<std::string> args, const std::filesystem::path& working_dir) {
    args.insert(args.begin(), ORVALIS_JAVA);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, ORVALIS_JAVA, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start java");
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Polls for a file the child writes, with a deadline.
bool wait_for_file(const std::filesystem::path& path, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(FakeGame, RecordsItsLaunchWritesItsLogAndExitsWithTheChosenCode) {
    TempDir dir;
    const auto game_dir = dir / "game dir";
    const auto natives = dir / "natives";
    std::filesystem::create_directories(game_dir);
    const auto record = dir / "record.json";

    const std::vector<std::string> game_args = {"--username", "Steve", "--version", "1.21.4",
                                                "--gameDir", game_dir.string(), "--accessToken", "token with blanks"};
    std::vector<std::string> args = {"-Xmx256M", "-Djava.library.path=" + natives.string(),
                                     "-Dfakegame.record=" + record.string(), "-Dfakegame.exit=3",
                                     "-cp", ORVALIS_FAKE_GAME_JAR, ORVALIS_FAKE_GAME_MAIN_CLASS};
    args.insert(args.end(), game_args.begin(), game_args.end());

    const int status = wait_exit(start_java(args, game_dir));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    const Json seen = Json::parse(read_file(record));
    EXPECT_EQ(seen["args"].get<std::vector<std::string>>(), game_args);
    EXPECT_EQ(seen["mainClass"], "net.minecraft.client.main.Main");
    EXPECT_EQ(seen["properties"]["java.library.path"], natives.string());
    EXPECT_EQ(seen["properties"]["fakegame.exit"], "3");
    EXPECT_EQ(std::filesystem::path(seen["workingDir"].get<std::string>()), game_dir);
    EXPECT_EQ(std::filesystem::path(seen["gameDir"].get<std::string>()), game_dir);
    const auto jvm_args = seen["jvmArgs"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(jvm_args.begin(), jvm_args.end(), "-Xmx256M"), jvm_args.end());
    EXPECT_TRUE(seen["environment"].is_object());

    const std::string log = read_file(game_dir / "logs" / "latest.log");
    EXPECT_NE(log.find("Fake game starting"), std::string::npos);
    EXPECT_NE(log.find("Setting user: Steve"), std::string::npos);
}

// The text of a gzip file, through the system's gzip.
std::string gunzip(const std::filesystem::path& file) {
    std::string text;
    FILE* pipe = ::popen(("gzip -dc '" + file.string() + "'").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

// With its logging started late, the game sets an earlier game's log aside
// the way the game's logging library does, and its own log is a new file.
TEST(FakeGame, MovesAnEarlierLogAsideWhenItsLoggingStarts) {
    TempDir dir;
    const auto logs = dir / "logs";
    const std::string earlier = "[09:00:00] [main/INFO]: An earlier game\n";
    write_file(logs / "latest.log", earlier);
    struct stat before{};
    ASSERT_EQ(::stat((logs / "latest.log").c_str(), &before), 0);

    const pid_t pid = start_java({"-Dfakegame.logDelayMs=300", "-cp", ORVALIS_FAKE_GAME_JAR,
                                  ORVALIS_FAKE_GAME_MAIN_CLASS, "--gameDir", dir.path().string(), "--username", "Alex"},
                                 dir.path());
    const int status = wait_exit(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    struct stat after{};
    ASSERT_EQ(::stat((logs / "latest.log").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file, not the earlier one written over";
    const std::string log = read_file(logs / "latest.log");
    EXPECT_EQ(log.rfind("[00:00:00] [main/INFO]: Fake game starting\n", 0), 0u) << log;
    EXPECT_NE(log.find("Setting user: Alex"), std::string::npos);
    EXPECT_EQ(log.find("An earlier game"), std::string::npos);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "latest.log");
    EXPECT_TRUE(names[0].size() == std::string("2024-01-01-1.log.gz").size() && names[0].ends_with("-1.log.gz"))
        << names[0];
    EXPECT_EQ(gunzip(logs / names[0]), earlier);
}

TEST(FakeGame, WaitsUntilKilled) {
    TempDir dir;
    const auto record = dir / "record.json";
    const pid_t pid = start_java({"-Dfakegame.mode=wait", "-Dfakegame.record=" + record.string(), "-cp",
                                  ORVALIS_FAKE_GAME_JAR, ORVALIS_FAKE_GAME_MAIN_CLASS, "--gameDir",
                                  dir.path().string()},
                                 dir.path());
    const bool recorded = wait_for_file(record, std::chrono::seconds(60));
    // Still running: waitpid without blocking sees no exit.
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    kill(pid, SIGKILL);
    if (done == 0) status = wait_exit(pid);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(done, 0) << "the game exited on its own";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(std::filesystem::exists(dir / "logs" / "latest.log"));
}

}  // namespace
}  // namespace orvalis::testing
