// bench_forge_install: a cold Forge 1.8.9 install through the command line
// (`orvalis-cli invoke install_forge`) from a standalone fixture server that
// delays every answer, against `curl --parallel --parallel-max K` fetching
// the same library files from the same server process, and once more with
// every file the install fetches (installer, libraries, manifest, plain
// 1.8.9 description and client); then NeoForge installs run in this
// process, timed phase by phase from their progress reports.
//
//   bench_forge_install [--libraries N] [--library-size BYTES] [--client-size BYTES] [--delay-ms MS]
//                       [--concurrency K] [--rounds R] [--neoforge-rounds R] [--curl PATH]
//
// Prints one line per round, min/median/max of each side, the ratios
//   ratio (install / curl), minimums: X.XX
//   ratio (install / curl), medians: X.XX                 (libraries only)
//   ratio (install / curl every file), medians: X.XX      (every file)
// and for NeoForge min/median/max of: download (installer fetched and
// checked), installer run (NeoForge's own installer on Java), description
// (patch and plain parent version), copy (libraries into the game directory).
// Exit status 1 when an install fails or writes a wrong file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../bench_support.hpp"
#include "commands/loaders/neoforge_install.hpp"
#include "fixture_server.hpp"
#include "game_world.hpp"
#include "lib/endpoints.hpp"
#include "loader_world.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvalis::Json;
using orvalis::OJson;
using orvalis::bench::Child;
using orvalis::bench::random_bytes;
using orvalis::bench::seconds_since;
using orvalis::bench::spawn;
using orvalis::bench::Stats;
using orvalis::bench::stats;
using orvalis::bench::Steady;
using orvalis::bench::wait_for;
using orvalis::testing::ForgeLibrary;
using orvalis::testing::GameWorld;
using orvalis::testing::LoaderWorld;

constexpr orvalis::bench::Usage kUsage{
    "bench_forge_install",
    "usage: bench_forge_install [--libraries N] [--library-size BYTES] [--client-size BYTES] [--delay-ms MS]\n"
    "                           [--concurrency K] [--rounds R] [--neoforge-rounds R] [--curl PATH]\n"};

struct Options {
    std::size_t libraries = 30;
    std::size_t library_size = 64 * 1024;
    std::size_t client_size = 8 * 1024 * 1024;
    std::size_t delay_ms = 20;
    std::uint32_t concurrency = 16;
    int rounds = 5;
    int neoforge_rounds = 5;
    std::string curl = "/usr/bin/curl";
};

Options parse(int argc, char** argv) {
    Options options;
    orvalis::bench::parse_options(argc, argv, kUsage,
                                  {{"--libraries", options.libraries},
                                   {"--library-size", options.library_size},
                                   {"--client-size", options.client_size},
                                   {"--delay-ms", options.delay_ms},
                                   {"--concurrency", options.concurrency},
                                   {"--rounds", options.rounds},
                                   {"--neoforge-rounds", options.neoforge_rounds},
                                   {"--curl", options.curl}});
    if (options.concurrency == 0 || options.rounds <= 0 || options.neoforge_rounds <= 0) {
        kUsage.fail("concurrency and rounds must be positive");
    }
    return options;
}

void print_stats(const char* what, const std::vector<double>& values) {
    const Stats s = stats(values);
    std::printf("%-30s min/median/max: %.3f / %.3f / %.3f s\n", what, s.min, s.median, s.max);
}

// Notes when each NeoForge progress report arrived, by its percentage.
class Stopwatch final : public orvalis::AppHandle {
public:
    void emit(const std::string& event, const OJson& payload) override {
        if (event != "mod-install-progress") return;
        std::lock_guard lock(mutex_);
        at_[payload["current"].get<int>()] = Steady::now();
    }
    Steady::time_point at(int current) {
        std::lock_guard lock(mutex_);
        return at_.at(current);
    }

private:
    std::mutex mutex_;
    std::map<int, Steady::time_point> at_;
};

double between(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    orvalis::testing::TempDir work;

    // The install profile names its repository by address, so the port is
    // chosen before the server starts and the worlds are made with it.
    const int port = orvalis::testing::closed_port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    GameWorld world = GameWorld::synthetic();
    LoaderWorld::add_parent_versions(world);
    world.version("1.8.9").client_jar = random_bytes(options.client_size, 1);
    LoaderWorld loaders = LoaderWorld::standard();
    for (std::size_t i = 0; i < options.libraries; ++i) {
        ForgeLibrary library{"org.bench:forge-lib" + std::to_string(i) + ":1.0", random_bytes(options.library_size, i + 2),
                             "{base}/forge-maven/", Json::array({"{sha1}"})};
        loaders.forge_libraries.push_back(std::move(library));
    }

    // What a cold Forge install fetches, and every file served.
    const auto game_files = world.files(base);
    const auto loader_files = loaders.files(base);
    // The headline reference fetches the library files only; the second
    // also fetches the installer and the plain game's manifest, description
    // and client, as a tool that installed the same way would have to.
    std::vector<std::string> forge_paths = {std::string(GameWorld::kManifestPath),
                                            world.version_path(world.version("1.8.9"), base),
                                            GameWorld::client_path(world.version("1.8.9"))};
    std::vector<std::string> library_paths;
    for (const auto& [path, bytes] : loader_files) {
        // The install pins the installer's digest: the digest files beside it are not fetched.
        const bool digest_file = path.ends_with(".md5") || path.ends_with(".sha1") || path.ends_with(".sha256") ||
                                 path.ends_with(".sha512");
        if (path.rfind(LoaderWorld::kNeoForgeMaven, 0) == 0 || digest_file) continue;
        forge_paths.push_back(path);
        if (path != LoaderWorld::forge_installer_path()) library_paths.push_back(path.substr(1));
    }
    Json routes = {{"files", Json::object()}, {"persistentFaults", Json::object()}};
    std::size_t index = 0, forge_bytes = 0;
    std::map<std::string, std::string> served(game_files.begin(), game_files.end());
    served.insert(loader_files.begin(), loader_files.end());
    for (const auto& [path, bytes] : served) {
        const std::string local = "file-" + std::to_string(index++);
        std::ofstream(work / local, std::ios::binary) << bytes;
        routes["files"][path] = {{"file", local}};
        routes["persistentFaults"][path] = {{"delayMs", options.delay_ms}};
    }
    for (const auto& path : forge_paths) forge_bytes += served.at(path).size();
    std::ofstream(work / "routes.json") << routes.dump();
    Child server = spawn({ORVALIS_FIXTURE_SERVER_EXE, "--port", std::to_string(port), "--routes",
                          (work / "routes.json").string()},
                         {.pipe_stdout = true, .discard_stderr = true});
    if (orvalis::bench::read_line(server.from_child) != base) kUsage.fail("the fixture server did not start");

    Json endpoints = GameWorld::endpoint_overrides(base);
    endpoints.update(loaders.endpoint_overrides(base));
    endpoints["web_service"] = base;  // any report stays on this machine
    const fs::path endpoints_file = work / "endpoints.json";
    std::ofstream(endpoints_file) << endpoints.dump();

    std::cout << "forge: files " << forge_paths.size() << " (installer, " << loaders.forge_libraries.size() - 1
              << " libraries, manifest, description, client of " << options.client_size << " bytes), " << forge_bytes
              << " bytes in all, " << options.delay_ms << " ms delay per answer, concurrency " << options.concurrency
              << ", server " << base << "\n";

    auto run_install = [&](int round) -> double {
        const fs::path home = work / ("install-" + std::to_string(round));
        fs::create_directories(home / "data");
        std::vector<std::string> env = {"HOME=" + (home / "home").string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                        "ORVALIS_ENDPOINTS_FILE=" + endpoints_file.string(), "LANG=C.UTF-8"};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        const fs::path answer = home / "answer.txt";
        const auto start = Steady::now();
        Child cli = spawn({ORVALIS_CLI_EXE, "invoke", "install_forge", R"({"minecraftVersion":"1.8.9"})"},
                          {.env = env, .stdout_file = answer.string(), .discard_stderr = true});
        const int status = wait_for(cli);
        const double took = seconds_since(start);
        std::string line;
        std::getline(std::ifstream(answer), line);
        if (status != 0 || line != std::string("\"") + LoaderWorld::kForgeId + "\"") {
            std::cerr << "install failed (exit " << status << "): " << line << "\n";
            std::exit(1);
        }
        const fs::path game = home / "home" / ".orvalis";
        const std::string id = LoaderWorld::kForgeId;
        bool right = read_all(game / "versions" / id / (id + ".jar")) == world.version("1.8.9").client_jar;
        for (const auto& library : loaders.forge_libraries) {
            if (!library.served) continue;
            std::string local = LoaderWorld::forge_library_path(library);
            if (const auto at = local.find("-universal.jar"); at != std::string::npos) local.replace(at, 14, ".jar");
            right = right && read_all(game / "libraries" / local) == library.bytes;
        }
        if (!right) {
            std::cerr << "install wrote a wrong file\n";
            std::exit(1);
        }
        return took;
    };

    std::vector<std::string> every_path;
    for (const auto& path : forge_paths) every_path.push_back(path.substr(1));
    const orvalis::bench::CurlParallel curl{options.curl, options.concurrency, base, true};
    const auto times = orvalis::bench::interleaved_rounds(
        options.rounds, run_install,
        {{"curl", [&](int round) { return curl.fetch(library_paths, work / ("curl-" + std::to_string(round))); }},
         {"curl every file",
          [&](int round) { return curl.fetch(every_path, work / ("curl-all-" + std::to_string(round))); }}});
    const std::vector<double>& installs = times.subject;
    const std::vector<double>& curls = times.references[0];
    const std::vector<double>& every = times.references[1];
    print_stats("install_forge", installs);
    print_stats("curl --parallel (libraries)", curls);
    print_stats("curl --parallel (every file)", every);
    std::printf("ratio (install / curl), minimums: %.2f\n", stats(installs).min / stats(curls).min);
    std::printf("ratio (install / curl), medians: %.2f\n", stats(installs).median / stats(curls).median);
    std::printf("ratio (install / curl every file), medians: %.2f\n", stats(installs).median / stats(every).median);

    // NeoForge in this process, so each phase is timed where it happens.
    if (orvalis::Status applied = orvalis::endpoints::apply_overrides_json(endpoints.dump()); !applied) {
        kUsage.fail(applied.error());
    }
    std::vector<double> downloads, runs, descriptions, copies, totals;
    for (int round = 0; round < options.neoforge_rounds; ++round) {
        const fs::path home = work / ("neoforge-" + std::to_string(round));
        fs::create_directories(home / "data");
        fs::create_directories(home / "tmp");
        setenv("HOME", (home / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("TMPDIR", (home / "tmp").c_str(), 1);
        Stopwatch watch;
        const auto start = Steady::now();
        auto installed = orvalis::commands::mods::install_neoforge_internal("1.21.1", &watch);
        const auto end = Steady::now();
        if (!installed) {
            std::cerr << "NeoForge install failed: " << installed.error() << "\n";
            std::exit(1);
        }
        downloads.push_back(between(watch.at(0), watch.at(20)));
        runs.push_back(between(watch.at(20), watch.at(50)));
        descriptions.push_back(between(watch.at(50), watch.at(70)));
        copies.push_back(between(watch.at(70), end));
        totals.push_back(between(start, end));
        std::printf("neoforge round %d: download %.3f s, installer run %.3f s, description %.3f s, copy %.3f s\n",
                    round + 1, downloads.back(), runs.back(), descriptions.back(), copies.back());
    }
    print_stats("neoforge download", downloads);
    print_stats("neoforge installer run", runs);
    print_stats("neoforge description", descriptions);
    print_stats("neoforge copy", copies);
    print_stats("neoforge whole install", totals);

    wait_for(server);
    return 0;
}
