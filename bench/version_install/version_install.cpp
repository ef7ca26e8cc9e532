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
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "../bench_support.hpp"
#include "commands/settings.hpp"
#include "game_world.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvalis::Json;
using orvalis::bench::Child;
using orvalis::bench::random_bytes;
using orvalis::bench::seconds_since;
using orvalis::bench::spawn;
using orvalis::bench::Steady;
using orvalis::bench::wait_for;
using orvalis::testing::GameWorld;
using orvalis::testing::WorldLibrary;
using orvalis::testing::WorldVersion;

constexpr orvalis::bench::Usage kUsage{
    "bench_version_install",
    "usage: bench_version_install [--assets N] [--asset-size BYTES] [--libraries N] [--client-size BYTES]\n"
    "                             [--concurrency K] [--rounds R] [--curl PATH]\n"};

struct Options {
    std::size_t assets = 2000;
    std::size_t asset_size = 4096;
    std::size_t libraries = 60;
    std::size_t client_size = 8 * 1024 * 1024;
    std::uint32_t concurrency = 16;
    int rounds = 3;
    std::string curl = "/usr/bin/curl";
};

Options parse(int argc, char** argv) {
    Options options;
    orvalis::bench::parse_options(argc, argv, kUsage,
                                  {{"--assets", options.assets},
                                   {"--asset-size", options.asset_size},
                                   {"--libraries", options.libraries},
                                   {"--client-size", options.client_size},
                                   {"--concurrency", options.concurrency},
                                   {"--rounds", options.rounds},
                                   {"--curl", options.curl}});
    if (options.concurrency == 0 || options.rounds <= 0) kUsage.fail("concurrency and rounds must be positive");
    return options;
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

    // Every child's standard error goes to /dev/null: the install's progress
    // events (one line each) are not measured.
    auto server = orvalis::bench::start_fixture_server(ORVALIS_FIXTURE_SERVER_EXE, served, kUsage, true);
    const std::string base = server.base;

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

    // The files of an install, without the duplicate fallback manifest; and
    // the same relative to the server's root.
    std::vector<std::string> paths, relative_paths;
    for (const auto& [path, bytes] : files) {
        if (path == GameWorld::kFallbackManifestPath) continue;
        paths.push_back(path);
        relative_paths.push_back(path.substr(1));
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
        Child cli = spawn({ORVALIS_CLI_EXE, "invoke", "download_version", R"({"versionId":"1.20.1"})"},
                          {.env = env, .stdout_file = answer.string(), .discard_stderr = true});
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

    const orvalis::bench::CurlParallel curl{options.curl, options.concurrency, base, true};
    auto run_curl = [&](int round) -> double {
        const fs::path out = work / ("curl-" + std::to_string(round));
        const double took = curl.fetch(relative_paths, out);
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

    wait_for(server.process);
    return 0;
}
