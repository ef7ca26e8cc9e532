// bench_launch: how long launch_game takes from the Play request until the
// game's own code runs, against starting the same java command line
// directly, measured in the same run on the same JVM.
//
//   bench_launch [--rounds R]
//
// The game is the fake game installed as the client JAR of a small version in
// a temporary home. "Started" means the fake game has written its record
// (its first act after the JVM has loaded it). The first launch also unpacks
// the natives and fills the caches; it is printed but not compared. Each
// later round runs one launch and one direct start, alternating which goes
// first; the medians are compared (the best rounds are shown too). Prints
// one line per round and
//   ratio (launch_game / direct java, medians): X.XX
// Exit status 1 when a launch fails or a game does not start.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/accounts/accounts.hpp"
#include "commands/launch/game_process.hpp"
#include "commands/launch/launcher.hpp"
#include "commands/profiles/profiles.hpp"
#include "lib/logging.hpp"
#include "util/json.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace launcher = orvalis::commands::launcher;
using Steady = std::chrono::steady_clock;
using orvalis::Json;

constexpr auto kStartDeadline = std::chrono::seconds(60);
constexpr const char* kVersion = "bench-1.0";

[[noreturn]] void die(const std::string& problem) {
    std::cerr << "bench_launch: " << problem << "\n";
    std::exit(1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Waits for the fake game's record; the time it appeared.
Steady::time_point wait_for_start(const fs::path& record) {
    const auto deadline = Steady::now() + kStartDeadline;
    while (!fs::exists(record)) {
        if (Steady::now() > deadline) die("the game did not start: no " + record.string());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return Steady::now();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double millis(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Home {
    fs::path root;
    fs::path game_dir() const { return root / "home" / ".orvalis"; }
};

Home make_home() {
    std::string pattern = (fs::temp_directory_path() / "bench-launch-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) die("cannot make a temporary directory");
    Home home{pattern};
    ::setenv("HOME", (home.root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.root / "data").c_str(), 1);
    return home;
}

void install_version(const Home& home) {
    const Json description = {
        {"id", kVersion},
        {"type", "release"},
        {"mainClass", ORVALIS_FAKE_GAME_MAIN_CLASS},
        {"arguments",
         {{"game",
           {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
            "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
            "--accessToken", "${auth_access_token}", "--userType", "${user_type}"}},
          {"jvm", Json::array()}}},
        {"libraries", Json::array()},
        {"downloads", {{"client", {{"sha1", std::string(40, '0')}, {"size", 1}, {"url", "http://127.0.0.1:9/c"}}}}},
        {"assetIndex",
         {{"id", "5"}, {"sha1", std::string(40, '0')}, {"size", 2}, {"totalSize", 3}, {"url", "http://127.0.0.1:9/i"}}},
        {"assets", "5"}};
    const fs::path dir = home.game_dir() / "versions" / kVersion;
    write_file(dir / (std::string(kVersion) + ".json"), description.dump(2));
    fs::copy_file(ORVALIS_FAKE_GAME_JAR, dir / (std::string(kVersion) + ".jar"), fs::copy_options::overwrite_existing);
}

void add_player_and_profile() {
    namespace accounts = orvalis::commands::accounts;
    namespace profiles = orvalis::commands::profiles;
    auto player = accounts::add_account(accounts::AccountType::Offline, std::string("Steve"));
    if (!player) die("cannot add the account: " + player.error());
    if (!accounts::set_active_account(player->id)) die("cannot activate the account");
    profiles::NewProfile profile;
    profile.name = "Bench";
    profile.version = kVersion;
    if (auto made = profiles::create_profile(profile); !made) die("cannot add the profile: " + made.error());
}

// One launch through the pipeline, until the game runs; waits for its end.
double run_launch(const fs::path& record) {
    ::setenv("FAKEGAME_RECORD", record.c_str(), 1);
    launcher::LaunchRequest request;
    request.profileId = "Bench";
    request.version = kVersion;
    request.javaPath = ORVALIS_JAVA;
    request.memory = 1024;
    const auto ends = launcher::games_ended();
    const auto start = Steady::now();
    if (auto st = launcher::launch_game(request); !st) die("launch failed: " + st.error());
    const auto started = wait_for_start(record);
    if (!launcher::wait_for_games_ended(ends + 1, kStartDeadline)) die("the launched game did not end");
    return millis(started - start);
}

// The same command line, started directly with posix_spawn.
double run_direct(const std::vector<std::string>& command, const fs::path& working_dir, const fs::path& record) {
    ::setenv("FAKEGAME_RECORD", record.c_str(), 1);
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    const auto start = Steady::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) die("cannot start java directly");
    const auto started = wait_for_start(record);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return millis(started - start);
}

// The java command line the fake game saw, rebuilt from its record.
std::vector<std::string> command_from(const fs::path& record) {
    const Json seen = Json::parse(read_file(record));
    std::vector<std::string> command = {ORVALIS_JAVA};
    for (const auto& a : seen["jvmArgs"]) command.push_back(a);
    command.push_back("-cp");
    command.push_back(seen["properties"]["java.class.path"]);
    command.push_back(seen["mainClass"]);
    for (const auto& a : seen["args"]) command.push_back(a);
    return command;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::stoi(argv[++i]));
        } else {
            std::cerr << "usage: bench_launch [--rounds R]\n";
            return 2;
        }
    }
    const Home home = make_home();
    // The launcher logs as it does for users (to its file only), so the
    // launch pays for its log lines and the redacted command.
    orvalis::logging::Outputs outputs;
    outputs.directory = home.root / "data" / "Orvalis" / "logs";
    outputs.to_stdout = false;
    if (auto st = orvalis::logging::setup(outputs); !st) die("cannot set up the log: " + st.error());
    install_version(home);
    add_player_and_profile();

    const double first = run_launch(home.root / "record-first.json");
    std::printf("first launch (natives unpacked): %.1f ms\n", first);
    const auto command = command_from(home.root / "record-first.json");

    std::vector<double> launches, directs;
    for (int round = 0; round < rounds; ++round) {
        const auto launch_record = home.root / ("record-launch-" + std::to_string(round) + ".json");
        const auto direct_record = home.root / ("record-direct-" + std::to_string(round) + ".json");
        double launch_ms, direct_ms;
        if (round % 2 == 0) {
            launch_ms = run_launch(launch_record);
            direct_ms = run_direct(command, home.game_dir(), direct_record);
        } else {
            direct_ms = run_direct(command, home.game_dir(), direct_record);
            launch_ms = run_launch(launch_record);
        }
        launches.push_back(launch_ms);
        directs.push_back(direct_ms);
        std::printf("round %d: launch_game %.1f ms, direct java %.1f ms\n", round + 1, launch_ms, direct_ms);
    }
    const double launch_median = median(launches), direct_median = median(directs);
    std::printf("best: launch_game %.1f ms, direct java %.1f ms\n", *std::min_element(launches.begin(), launches.end()),
                *std::min_element(directs.begin(), directs.end()));
    std::printf("median: launch_game %.1f ms, direct java %.1f ms\n", launch_median, direct_median);
    std::printf("ratio (launch_game / direct java, medians): %.2f\n", launch_median / direct_median);
    orvalis::logging::reset();
    std::error_code ec;
    fs::remove_all(home.root, ec);
    return 0;
}
