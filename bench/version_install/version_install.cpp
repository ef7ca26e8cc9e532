// bench_version_install: a whole version install through the command line
// (`orvalis-cli invoke download_version`) from a standalone fixture server
// that holds every answer back a fixed latency, against `curl --parallel
// --parallel-max K` fetching the same files from the same server process at
// the same parallelism, in the same run.
//
//   bench_version_install [--assets N] [--libraries N] [--client-size BYTES] [--latency-ms MS]
//                         [--concurrency K,K,...] [--rounds R] [--curl PATH]
//
// The served version is the synthetic 1.20.1 grown to the shape of a real
// one: N asset objects (mostly 0.2 to 20 KB, a few up to 300 KB), N
// libraries (10 KB to 1 MB) and a client JAR of the given size. For each
// concurrency K and each round: a cold install into a fresh home (settings
// with downloadConcurrency K), a warm re-run of the install in that home
// (every file already there and checked), curl fetching every file of the
// install at once, and curl fetching each phase's files on their own
// (manifest, description, client JAR, asset index, libraries, assets); the
// order alternates between rounds. The install's phases are timed from its
// progress events as they arrive. Every installed file is checked byte for
// byte afterwards.
//
// Prints, per concurrency, min/median/max of each figure and
//   ratio (install / curl) at K: min/median/max
// (each round's install over the same round's curl). Exit status 1 when an
// install fails or writes a wrong file.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../bench_support.hpp"
#include "commands/profiles/settings.hpp"
#include "game_world.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvalis::Json;
using orvalis::bench::Child;
using orvalis::bench::random_bytes;
using orvalis::bench::seconds_since;
using orvalis::bench::spawn;
using orvalis::bench::Stats;
using orvalis::bench::stats;
using orvalis::bench::Steady;
using orvalis::bench::wait_for;
using orvalis::testing::GameWorld;
using orvalis::testing::WorldAsset;
using orvalis::testing::WorldLibrary;
using orvalis::testing::WorldVersion;

constexpr orvalis::bench::Usage kUsage{
    "bench_version_install",
    "usage: bench_version_install [--assets N] [--libraries N] [--client-size BYTES] [--latency-ms MS]\n"
    "                             [--concurrency K,K,...] [--rounds R] [--curl PATH]\n"};

constexpr const char* kVersion = "1.20.1";

struct Options {
    std::size_t assets = 3000;
    std::size_t libraries = 100;
    std::size_t client_size = 25 * 1024 * 1024;
    std::size_t latency_ms = 20;
    std::string concurrency = "6,16,32";
    int rounds = 5;
    std::string curl = "/usr/bin/curl";
};

std::vector<std::uint32_t> concurrency_list(const std::string& text) {
    std::vector<std::uint32_t> list;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const auto k = static_cast<std::uint32_t>(std::stoul(item));
        if (k == 0) kUsage.fail("concurrency must be positive");
        list.push_back(k);
    }
    if (list.empty()) kUsage.fail("no concurrency given");
    return list;
}

Options parse(int argc, char** argv) {
    Options options;
    orvalis::bench::parse_options(argc, argv, kUsage,
                                  {{"--assets", options.assets},
                                   {"--libraries", options.libraries},
                                   {"--client-size", options.client_size},
                                   {"--latency-ms", options.latency_ms},
                                   {"--concurrency", options.concurrency},
                                   {"--rounds", options.rounds},
                                   {"--curl", options.curl}});
    if (options.rounds <= 0) kUsage.fail("rounds must be positive");
    return options;
}

// A size between `low` and `high`, evenly spread on a log scale: as many
// files of 200 bytes to 2 KB as of 2 KB to 20 KB.
std::size_t log_uniform(std::mt19937_64& random, double low, double high) {
    std::uniform_real_distribution<double> exponent(std::log(low), std::log(high));
    return static_cast<std::size_t>(std::exp(exponent(random)));
}

// The benchmark's version: the synthetic 1.20.1 made as big as a real one.
GameWorld make_world(const Options& options) {
    GameWorld world = GameWorld::synthetic();
    WorldVersion& version = world.version(kVersion);
    version.client_jar = random_bytes(options.client_size, 1);
    std::mt19937_64 random(7);
    for (std::size_t i = version.libraries.size(); i < options.libraries; ++i) {
        WorldLibrary library{"org.bench:lib" + std::to_string(i) + ":1.0"};
        library.artifact = random_bytes(log_uniform(random, 10e3, 1e6), 100 + i);
        version.libraries.push_back(library);
    }
    for (std::size_t i = 0; i < options.assets; ++i) {
        // Sounds and textures: most small, one in thirty larger.
        const std::size_t size = i % 30 == 29 ? log_uniform(random, 20e3, 300e3) : log_uniform(random, 200, 20e3);
        char name[64];
        std::snprintf(name, sizeof name, "bench/%03zu/object_%06zu.bin", i % 100, i);
        version.assets.push_back(WorldAsset{name, random_bytes(size, 100000 + i)});
    }
    return world;
}

std::string seconds_text(const Stats& s) {
    char text[96];
    std::snprintf(text, sizeof text, "%.3f/%.3f/%.3f s", s.min, s.median, s.max);
    return text;
}

std::string ratio_text(const Stats& s) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f", s.min, s.median, s.max);
    return text;
}

// The phases of an install, each timed from the progress event that starts
// it to the one that ends it (the first event of each status counts), and
// the same files fetched by curl alone. The asset index and the batches run
// while the client JAR still downloads and their events wait for the JAR's,
// so their own phases cannot be timed from the events: they show under
// "files" (from the JAR's start to "Complete!") and, for curl, one by one.
struct Phase {
    const char* name;
    std::vector<const char*> starts;  // any of these statuses starts it (none: not timed for the install)
    std::vector<const char*> ends;    // any of these ends it
};

const std::vector<Phase>& phases() {
    static const std::vector<Phase> list = {
        {"manifest", {"Fetching version info..."}, {"Downloading version details..."}},
        {"description", {"Downloading version details..."}, {"Downloading client JAR...", "Client JAR already downloaded"}},
        {"client JAR", {"Downloading client JAR..."}, {"Client JAR downloaded!"}},
        {"index", {}, {}},
        {"libraries", {}, {}},
        {"assets", {}, {}},
        {"files", {"Downloading client JAR..."}, {"Complete!"}},
    };
    return list;
}

// One install's run: its time, when each status was first seen, and what
// the final event said.
struct InstallRun {
    double seconds = 0;
    std::map<std::string, double> first_seen;
    std::string complete_detail;

    std::optional<double> phase_seconds(const Phase& phase) const {
        auto earliest = [&](const std::vector<const char*>& statuses) -> std::optional<double> {
            std::optional<double> at;
            for (const char* status : statuses) {
                auto it = first_seen.find(status);
                if (it != first_seen.end() && (!at || it->second < *at)) at = it->second;
            }
            return at;
        };
        auto start = earliest(phase.starts);
        auto end = earliest(phase.ends);
        if (!start || !end || *end < *start) return std::nullopt;
        return *end - *start;
    }
};

// Figures of one concurrency over all rounds.
struct Figures {
    std::vector<double> install, curl, ratio, warm;
    std::map<std::string, std::vector<double>> install_phase, curl_phase;
    std::string warm_detail;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const auto concurrencies = concurrency_list(options.concurrency);
    orvalis::testing::TempDir work;
    const fs::path served = work / "served";
    fs::create_directories(served);

    // The server's own standard error goes to /dev/null; 64 and more
    // parallel connects wait in its listen backlog, none is dropped.
    Child server_process = spawn({ORVALIS_FIXTURE_SERVER_EXE, "--root", served.string(), "--latency-ms",
                                  std::to_string(options.latency_ms)},
                                 {.pipe_stdout = true, .discard_stderr = true});
    const std::string base = orvalis::bench::read_line(server_process.from_child);
    if (base.rfind("http://", 0) != 0) kUsage.fail("the fixture server did not start");

    // The server reads files when asked, so the world can name its address.
    const GameWorld world = make_world(options);
    world.write_tree(served, base);
    const auto files = world.files(base);
    const auto expected = world.installed_files(kVersion);
    const WorldVersion& version = world.version(kVersion);

    Json endpoints = GameWorld::endpoint_overrides(base);
    endpoints["web_service"] = base;  // any report stays on this machine
    const fs::path endpoints_file = work / "endpoints.json";
    std::ofstream(endpoints_file) << endpoints.dump();

    // The files of an install (without the duplicate fallback manifest), all
    // together and by phase, relative to the server's root.
    const std::string description = world.version_path(version, base);
    const std::string client = GameWorld::client_path(version);
    const std::string index = world.asset_index_path(version);
    std::vector<std::string> all_paths;
    std::map<std::string, std::vector<std::string>> phase_paths;
    std::size_t total_bytes = 0;
    for (const auto& [path, bytes] : files) {
        if (path == GameWorld::kFallbackManifestPath) continue;
        std::string phase;
        if (path == GameWorld::kManifestPath) phase = "manifest";
        else if (path == description) phase = "description";
        else if (path == client) phase = "client JAR";
        else if (path == index) phase = "index";
        else if (path.starts_with(GameWorld::kLibrariesPrefix)) phase = "libraries";
        else if (path.starts_with(GameWorld::kAssetsPrefix)) phase = "assets";
        else continue;  // another version's files
        all_paths.push_back(path.substr(1));
        phase_paths[phase].push_back(path.substr(1));
        if (phase != "manifest" && phase != "description") phase_paths["files"].push_back(path.substr(1));
        total_bytes += bytes.size();
    }

    std::printf("files %zu (%zu assets, %zu libraries, client %zu bytes), %zu bytes in all, latency %zu ms per request, "
                "server %s\n",
                all_paths.size(), phase_paths["assets"].size(), phase_paths["libraries"].size(), options.client_size,
                total_bytes, options.latency_ms, base.c_str());
    std::fflush(stdout);

    auto install = [&](const fs::path& home, std::uint32_t concurrency) -> InstallRun {
        const fs::path data = home / "data";
        if (!fs::exists(data / "Orvalis" / "settings.json")) {
            auto settings = orvalis::commands::settings::default_settings(16384, "");
            settings.downloadConcurrency = concurrency;
            fs::create_directories(data / "Orvalis");
            std::ofstream(data / "Orvalis" / "settings.json") << orvalis::commands::settings::settings_file_text(settings);
        }
        std::vector<std::string> env = {"HOME=" + (home / "home").string(), "XDG_DATA_HOME=" + data.string(),
                                        "ORVALIS_ENDPOINTS_FILE=" + endpoints_file.string(), "LANG=C.UTF-8"};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        const fs::path answer = home / "answer.txt";

        InstallRun run;
        const auto start = Steady::now();
        Child cli = spawn({ORVALIS_CLI_EXE, "invoke", "download_version", R"({"versionId":"1.20.1"})"},
                          {.env = env, .stdout_file = answer.string(), .pipe_stderr = true});
        // Progress events, one JSON line each, stamped as they arrive. The
        // pipe is read in blocks: a reader that takes one byte per call
        // would hold the launcher up on a full pipe during the client JAR's
        // per-piece events and time itself instead of the install.
        auto on_line = [&](const std::string& line) {
            if (line.empty() || line.front() != '{') return;
            const double at = seconds_since(start);
            try {
                const Json event = Json::parse(line);
                if (event.value("event", "") == "download-progress") {
                    const std::string status = event["payload"].value("status", "");
                    run.first_seen.emplace(status, at);
                    if (status == "Complete!") run.complete_detail = event["payload"].value("file_name", "");
                }
            } catch (const std::exception&) {
            }
        };
        std::string pending;
        char block[65536];
        for (ssize_t got; (got = read(cli.from_child, block, sizeof block)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            pending.append(block, static_cast<std::size_t>(got));
            std::size_t from = 0;
            for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1) {
                on_line(pending.substr(from, end - from));
            }
            pending.erase(0, from);
        }
        on_line(pending);
        const int status = wait_for(cli);
        run.seconds = seconds_since(start);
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
        return run;
    };

    int run_number = 0;
    auto curl_fetch = [&](std::uint32_t concurrency, const std::vector<std::string>& paths) -> double {
        const orvalis::bench::CurlParallel curl{options.curl, concurrency, base, true};
        const fs::path out = work / ("curl-" + std::to_string(run_number++));
        const double took = curl.fetch(paths, out);
        for (const auto& path : paths) {
            if (fs::file_size(out / path) != files.at("/" + path).size()) {
                std::cerr << "curl wrote a wrong file: " << path << "\n";
                std::exit(1);
            }
        }
        fs::remove_all(out);
        return took;
    };

    std::map<std::uint32_t, Figures> figures;
    for (int round = 0; round < options.rounds; ++round) {
        for (std::uint32_t k : concurrencies) {
            Figures& f = figures[k];
            const fs::path home = work / ("install-" + std::to_string(k) + "-" + std::to_string(round));
            double install_seconds = 0, curl_seconds = 0;
            auto run_install = [&] {
                InstallRun cold = install(home, k);
                install_seconds = cold.seconds;
                for (const auto& phase : phases()) {
                    if (auto s = cold.phase_seconds(phase)) f.install_phase[phase.name].push_back(*s);
                }
                InstallRun warm = install(home, k);
                f.warm.push_back(warm.seconds);
                f.warm_detail = warm.complete_detail;
            };
            auto run_curl = [&] {
                curl_seconds = curl_fetch(k, all_paths);
                for (const auto& phase : phases()) {
                    f.curl_phase[phase.name].push_back(curl_fetch(k, phase_paths[phase.name]));
                }
            };
            if (round % 2 == 0) {
                run_install();
                run_curl();
            } else {
                run_curl();
                run_install();
            }
            fs::remove_all(home);
            f.install.push_back(install_seconds);
            f.curl.push_back(curl_seconds);
            f.ratio.push_back(install_seconds / curl_seconds);
            std::printf("round %d, concurrency %u: install %.3f s, curl %.3f s, ratio %.2f, warm re-run %.3f s\n",
                        round + 1, k, install_seconds, curl_seconds, install_seconds / curl_seconds, f.warm.back());
            std::fflush(stdout);
        }
    }

    std::printf("\nmin/median/max over %d rounds\n", options.rounds);
    for (std::uint32_t k : concurrencies) {
        const Figures& f = figures[k];
        std::printf("concurrency %u: install %s, curl %s\n", k, seconds_text(stats(f.install)).c_str(),
                    seconds_text(stats(f.curl)).c_str());
        for (const auto& phase : phases()) {
            auto in = f.install_phase.find(phase.name);
            auto cu = f.curl_phase.find(phase.name);
            std::printf("  %-12s install %s, curl alone %s\n", phase.name,
                        in == f.install_phase.end() ? "-" : seconds_text(stats(in->second)).c_str(),
                        cu == f.curl_phase.end() ? "-" : seconds_text(stats(cu->second)).c_str());
        }
        std::printf("  warm re-run %s (%s)\n", seconds_text(stats(f.warm)).c_str(), f.warm_detail.c_str());
    }
    for (std::uint32_t k : concurrencies) {
        std::printf("ratio (install / curl) at %u: %s\n", k, ratio_text(stats(figures[k].ratio)).c_str());
    }

    wait_for(server_process);
    return 0;
}
