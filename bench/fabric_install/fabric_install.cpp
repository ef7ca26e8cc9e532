// bench_fabric_install: a cold Fabric install through the command line
// (`orvalis-cli invoke install_fabric`) from a standalone fixture server that
// delays every answer, against `curl --parallel --parallel-max K` fetching
// the same library files from the same server process at the same
// parallelism.
//
//   bench_fabric_install [--libraries N] [--delay-ms MS] [--concurrency K] [--rounds R] [--curl PATH]
//                        [--server PATH]
//
// The served world is the fixture's Fabric service for one game version with
// N libraries in its profile (the loader and N - 1 generated JARs). Each
// round installs into a fresh home and lets curl fetch every library into a
// fresh directory, and once more with the loader list and the profile as
// well; the order of the three turns each round. The install fetches the
// two metadata documents one after the other before its batch of libraries
// (the profile's address names the loader version the list chose), checks
// size and SHA-1 of every library and writes the version description; curl
// only writes the files. Prints one line per round, min/median/max of each
// tool, and
//   ratio (install / curl), medians: X.XX                 (libraries only)
//   ratio (install / curl every file), medians: X.XX      (metadata as well)
// Exit status 1 when the install fails or any installed file is wrong.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "../bench_support.hpp"
#include "fabric_world.hpp"
#include "fixture_server.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvalis::Json;
using orvalis::bench::Child;
using orvalis::bench::random_bytes;
using orvalis::bench::seconds_since;
using orvalis::bench::spawn;
using orvalis::bench::stats;
using orvalis::bench::Stats;
using orvalis::bench::Steady;
using orvalis::bench::wait_for;
using orvalis::testing::FabricWorld;

constexpr orvalis::bench::Usage kUsage{
    "bench_fabric_install",
    "usage: bench_fabric_install [--libraries N] [--delay-ms MS] [--concurrency K] [--rounds R] [--curl PATH]\n"
    "                            [--server PATH]\n"};

constexpr const char* kGame = "bench-1.0";

struct Options {
    std::size_t libraries = 50;
    std::size_t delay_ms = 20;
    // The install's batch runs 16 downloads at once.
    std::uint32_t concurrency = 16;
    int rounds = 5;
    std::string curl = "/usr/bin/curl";
    // The fixture server program (another build's, to compare servers).
    std::string server = ORVALIS_FIXTURE_SERVER_EXE;
};

Options parse(int argc, char** argv) {
    Options options;
    orvalis::bench::parse_options(argc, argv, kUsage,
                                  {{"--libraries", options.libraries},
                                   {"--delay-ms", options.delay_ms},
                                   {"--concurrency", options.concurrency},
                                   {"--rounds", options.rounds},
                                   {"--curl", options.curl},
                                   {"--server", options.server}});
    if (options.libraries == 0 || options.concurrency == 0 || options.rounds <= 0) {
        kUsage.fail("libraries, concurrency and rounds must be positive");
    }
    return options;
}

// One stable loader; its profile lists the loader and N - 1 more libraries.
FabricWorld make_world(const Options& options) {
    FabricWorld world = FabricWorld::with_fake_loader({kGame});
    world.loaders = {{"0.16.9", true}};
    world.libraries.clear();
    for (std::size_t i = 1; i < options.libraries; ++i) {
        world.libraries.push_back(
            {"org.bench:lib" + std::to_string(i) + ":1.0", random_bytes(20000 + 997 * i, 100 + i)});
    }
    return world;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    orvalis::testing::TempDir work;

    // The profile names its repository by address, so the port is chosen
    // before the server starts and the world is written with it.
    const int port = orvalis::testing::closed_port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const FabricWorld world = make_world(options);
    const auto files = world.files(base);

    // Every file from memory, every answer delayed.
    Json routes = {{"files", Json::object()}, {"persistentFaults", Json::object()}};
    std::size_t total_bytes = 0, index = 0;
    for (const auto& [path, bytes] : files) {
        const std::string local = "file-" + std::to_string(index++);
        std::ofstream(work / local, std::ios::binary) << bytes;
        routes["files"][path] = {{"file", local}};
        routes["persistentFaults"][path] = {{"delayMs", options.delay_ms}};
        total_bytes += bytes.size();
    }
    std::ofstream(work / "routes.json") << routes.dump();
    Child server = spawn({options.server, "--port", std::to_string(port), "--routes",
                          (work / "routes.json").string()},
                         {.pipe_stdout = true, .discard_stderr = true});
    if (orvalis::bench::read_line(server.from_child) != base) kUsage.fail("the fixture server did not start");

    Json endpoints = FabricWorld::endpoint_overrides(base);
    endpoints["web_service"] = base;  // any report stays on this machine
    const fs::path endpoints_file = work / "endpoints.json";
    std::ofstream(endpoints_file) << endpoints.dump();

    // The headline reference fetches the library files only; the second
    // also fetches the two metadata documents, as a tool that installed the
    // same way would have to. The loader list and the profiles share a path
    // prefix: curl stores the list under a name of its own (the server
    // ignores the query).
    std::vector<std::string> library_paths, every_path;
    for (const auto& [path, bytes] : files) {
        if (path == FabricWorld::loader_list_path(kGame)) {
            every_path.push_back(path.substr(1) + "?list");
            continue;
        }
        every_path.push_back(path.substr(1));
        if (path.ends_with(".jar")) library_paths.push_back(path.substr(1));
    }
    if (library_paths.size() != options.libraries) kUsage.fail("the served world does not hold every library");

    const std::string id = FabricWorld::version_id("0.16.9", kGame);
    std::cout << "files " << files.size() << " (" << options.libraries << " libraries, 2 metadata documents), "
              << total_bytes << " bytes in all, " << options.delay_ms << " ms delay per answer, concurrency "
              << options.concurrency << ", server " << base << "\n";

    auto run_install = [&](int round) -> double {
        const fs::path home = work / ("install-" + std::to_string(round));
        fs::create_directories(home / "data");
        std::vector<std::string> env = {"HOME=" + (home / "home").string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                        "ORVALIS_ENDPOINTS_FILE=" + endpoints_file.string(), "LANG=C.UTF-8"};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        const fs::path answer = home / "answer.txt";
        const auto start = Steady::now();
        Child cli = spawn({ORVALIS_CLI_EXE, "invoke", "install_fabric", Json{{"minecraftVersion", kGame}}.dump()},
                          {.env = env, .stdout_file = answer.string(), .discard_stderr = true});
        const int status = wait_for(cli);
        const double took = seconds_since(start);
        std::string line;
        std::getline(std::ifstream(answer), line);
        if (status != 0 || line != "\"" + id + "\"") {
            std::cerr << "install failed (exit " << status << "): " << line << "\n";
            std::exit(1);
        }
        const fs::path libraries = home / "home" / ".orvalis" / "libraries";
        for (const auto& library : world.profile_libraries("0.16.9")) {
            std::ifstream in(libraries / library.path(), std::ios::binary);
            const std::string actual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (actual != library.bytes) {
                std::cerr << "install wrote a wrong library: " << library.name << "\n";
                std::exit(1);
            }
        }
        return took;
    };

    const orvalis::bench::CurlParallel curl{options.curl, options.concurrency, base, true};
    const auto times = orvalis::bench::interleaved_rounds(
        options.rounds, run_install,
        {{"curl", [&](int round) { return curl.fetch(library_paths, work / ("curl-" + std::to_string(round))); }},
         {"curl every file",
          [&](int round) { return curl.fetch(every_path, work / ("curl-all-" + std::to_string(round))); }}});
    const Stats install = stats(times.subject), libraries = stats(times.references[0]),
                every = stats(times.references[1]);
    std::printf("install                  min/median/max: %.3f / %.3f / %.3f s\n", install.min, install.median,
                install.max);
    std::printf("curl (libraries)         min/median/max: %.3f / %.3f / %.3f s\n", libraries.min, libraries.median,
                libraries.max);
    std::printf("curl (every file)        min/median/max: %.3f / %.3f / %.3f s\n", every.min, every.median, every.max);
    std::printf("ratio (install / curl), minimums: %.2f\n", install.min / libraries.min);
    std::printf("ratio (install / curl), medians: %.2f\n", install.median / libraries.median);
    std::printf("ratio (install / curl every file), medians: %.2f\n", install.median / every.median);

    wait_for(server);
    return 0;
}
