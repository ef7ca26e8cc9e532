// bench_version_install: a whole version install through the command line
// (`orvalis-cli invoke download_version`) from a standalone fixture server,
// against `curl --parallel --parallel-max K` fetching the same files from the
// same server process at the same parallelism.
//
//   bench_version_install [--assets N] [--asset-size BYTES] [--libraries N] [--client-size BYTES]
//                         [--concurrency K] [--rounds R] [--curl PATH]
//
// The served world is the synthetic version 1.20.1 with N generated asset
// objects, N extra libraries and a client JAR of the given size. Each round
// installs into a fresh home (settings with downloadConcurrency K) and lets
// curl fetch every file of the install (manifest, description, client JAR,
// asset index, libraries, objects) into a fresh directory, alternating which
// goes first; the best round of each is compared. The install also checks
// size and SHA-1 of every file and writes its description and marker; curl
// only writes the files. Prints one line per round and a final line
//   ratio (install / curl): X.XX
// Exit status 1 when the install fails or any installed file is wrong.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "commands/settings.hpp"
#include "game_world.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orvalis::Json;
using orvalis::testing::GameWorld;
using orvalis::testing::WorldLibrary;
using orvalis::testing::WorldVersion;
using Steady = std::chrono::steady_clock;

struct Options {
    std::size_t assets = 2000;
    std::size_t asset_size = 4096;
    std::size_t libraries = 60;
    std::size_t client_size = 8 * 1024 * 1024;
    std::uint32_t concurrency = 16;
    int rounds = 3;
    std::string curl = "/usr/bin/curl";
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "bench_version_install: " << problem << "\n"
              << "usage: bench_version_install [--assets N] [--asset-size BYTES] [--libraries N] [--client-size BYTES]\n"
              << "                             [--concurrency K] [--rounds R] [--curl PATH]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) usage("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--assets") options.assets = std::stoul(next());
        else if (arg == "--asset-size") options.asset_size = std::stoul(next());
        else if (arg == "--libraries") options.libraries = std::stoul(next());
        else if (arg == "--client-size") options.client_size = std::stoul(next());
        else if (arg == "--concurrency") options.concurrency = static_cast<std::uint32_t>(std::stoul(next()));
        else if (arg == "--rounds") options.rounds = std::stoi(next());
        else if (arg == "--curl") options.curl = next();
        else usage("unknown argument " + arg);
    }
    if (options.concurrency == 0 || options.rounds <= 0) usage("concurrency and rounds must be positive");
    return options;
}

// A child process; its standard input is a pipe we hold (closing it ends a
// fixture server), its standard output a pipe or the file `stdout_file`.
struct Child {
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool pipe_stdout,
            const std::string& stdout_file = "") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (pipe_stdout) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    } else if (!stdout_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // Progress events go to standard error, one line each: not measured.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    if (env.empty()) {
        for (char** e = environ; *e; ++e) envp.push_back(*e);
    } else {
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    child.to_child = in[1];
    child.from_child = out[0];
    return child;
}

int wait_for(Child& child) {
    if (child.to_child >= 0) close(child.to_child);
    if (child.from_child >= 0) close(child.from_child);
    child.to_child = child.from_child = -1;
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_line(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

double seconds_since(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

std::string random_bytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// The benchmark's version: the synthetic 1.20.1 made as big as asked.
GameWorld make_world(const Options& options) {
    GameWorld world = GameWorld::synthetic();
    WorldVersion& version = world.version("1.20.1");
    version.client_jar = random_bytes(options.client_size, 1);
    for (std::size_t i = 0; i < options.libraries; ++i) {
        WorldLibrary library{"org.bench:lib" + std::to_string(i) + ":1.0"};
        library.artifact = random_bytes(20000 + 997 * i, 100 + i);
        version.libraries.push_back(library);
    }
    for (auto& asset : GameWorld::generated_assets(options.assets, options.asset_size)) version.assets.push_back(asset);
    return world;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    orvalis::testing::TempDir work;
    const fs::path served = work / "served";
    fs::create_directories(served);

    Child server = spawn({ORVALIS_FIXTURE_SERVER_EXE, "--root", served.string()}, {}, true);
    const std::string base = read_line(server.from_child);
    if (base.rfind("http://", 0) != 0) usage("the fixture server did not start");

    // The server reads files when asked, so the world can name its address.
    const GameWorld world = make_world(options);
    world.write_tree(served, base);
    const auto files = world.files(base);
    const auto expected = world.installed_files("1.20.1");
    std::size_t total_bytes = 0;
    for (const auto& [path, bytes] : files) total_bytes += bytes.size();

    Json endpoints = GameWorld::endpoint_overrides(base);
    endpoints["web_service"] = base;  // any report stays on this machine
    const fs::path endpoints_file = work / "endpoints.json";
    std::ofstream(endpoints_file) << endpoints.dump();

    // The files of an install, without the duplicate fallback manifest.
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : files) {
        if (path != GameWorld::kFallbackManifestPath) paths.push_back(path);
    }

    std::cout << "files " << paths.size() << " (" << options.assets << " assets of " << options.asset_size << " bytes, "
              << world.version("1.20.1").libraries.size() << " libraries, client " << options.client_size
              << " bytes), " << total_bytes << " bytes in all, concurrency " << options.concurrency << ", server "
              << base << "\n";

    auto run_install = [&](int round) -> double {
        const fs::path home = work / ("install-" + std::to_string(round));
        const fs::path data = home / "data";
        auto settings = orvalis::commands::settings::default_settings(16384, "");
        settings.downloadConcurrency = options.concurrency;
        fs::create_directories(data / "Orvalis");
        std::ofstream(data / "Orvalis" / "settings.json") << orvalis::commands::settings::settings_file_text(settings);

        std::vector<std::string> env = {"HOME=" + (home / "home").string(), "XDG_DATA_HOME=" + data.string(),
                                        "ORVALIS_ENDPOINTS_FILE=" + endpoints_file.string(), "LANG=C.UTF-8"};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        const fs::path answer = home / "answer.txt";
        const auto start = Steady::now();
        Child cli = spawn({ORVALIS_CLI_EXE, "invoke", "download_version", R"({"versionId":"1.20.1"})"}, env, false,
                          answer.string());
        const int status = wait_for(cli);
        const double took = seconds_since(start);
        std::string line;
        std::getline(std::ifstream(answer), line);
        if (status != 0 || line != "null") {
            std::cerr << "install failed (exit " << status << "): " << line << "\n";
            std::exit(1);
        }
        const fs::path game = home / "home" / ".orvalis";
        for (const auto& [relative, bytes] : expected) {
            std::ifstream in(game / relative, std::ios::binary);
            std::string actual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (actual != bytes) {
                std::cerr << "install wrote a wrong file: " << relative << "\n";
                std::exit(1);
            }
        }
        return took;
    };

    auto run_curl = [&](int round) -> double {
        const fs::path out = work / ("curl-" + std::to_string(round));
        const fs::path config = work / ("curl-" + std::to_string(round) + ".conf");
        {
            std::ofstream list(config);
            for (const auto& path : paths) {
                list << "url = \"" << base << path << "\"\n"
                     << "output = \"" << (out / path.substr(1)).string() << "\"\n";
            }
        }
        const auto start = Steady::now();
        Child curl = spawn({options.curl, "--silent", "--show-error", "--fail", "--create-dirs", "--http1.1",
                            "--parallel", "--parallel-max", std::to_string(options.concurrency), "--config",
                            config.string()},
                           {}, false);
        const int status = wait_for(curl);
        const double took = seconds_since(start);
        if (status != 0) {
            std::cerr << "curl exited with " << status << "\n";
            std::exit(1);
        }
        for (const auto& path : paths) {
            if (fs::file_size(out / path.substr(1)) != files.at(path).size()) {
                std::cerr << "curl wrote a wrong file: " << path << "\n";
                std::exit(1);
            }
        }
        return took;
    };

    double best_install = 1e9, best_curl = 1e9;
    for (int round = 0; round < options.rounds; ++round) {
        double i, c;
        if (round % 2 == 0) {
            i = run_install(round);
            c = run_curl(round);
        } else {
            c = run_curl(round);
            i = run_install(round);
        }
        best_install = std::min(best_install, i);
        best_curl = std::min(best_curl, c);
        std::printf("round %d: install %.3f s, curl %.3f s\n", round + 1, i, c);
    }
    std::printf("best: install %.3f s, curl %.3f s\n", best_install, best_curl);
    std::printf("ratio (install / curl): %.2f\n", best_install / best_curl);

    wait_for(server);
    return 0;
}
