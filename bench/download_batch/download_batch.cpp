// bench_download_batch: how long the batch downloader takes for a batch of N
// small files, against `curl --parallel --parallel-max K` fetching the same
// files from the same fixture server process in the same run.
//
//   bench_download_batch [--files N] [--size BYTES] [--concurrency K] [--rounds R] [--curl PATH]
//
// Each round fetches the whole batch into a fresh directory with each tool,
// alternating which goes first; the best round of each is compared. The
// downloader checks size and SHA-1 of every file (as an install does); curl
// only writes them. The downloader's round is a new manager (connections
// opened during the batch, as in an install), followed by a second batch on
// the same manager ("warm": pooled connections). Prints one line per round,
//   warm ratio (pooled downloader / curl): X.XX
// and last
//   ratio (downloader / curl): X.XX
// Exit status 1 when any file is missing or wrong.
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

#include "downloading/download_manager.hpp"
#include "util/digest.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace dm = orvalis::downloading::download_manager;
using Steady = std::chrono::steady_clock;

struct Options {
    std::size_t files = 2000;
    std::size_t size = 4096;
    std::uint32_t concurrency = 16;
    int rounds = 3;
    std::string curl = "/usr/bin/curl";
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "bench_download_batch: " << problem << "\n"
              << "usage: bench_download_batch [--files N] [--size BYTES] [--concurrency K] [--rounds R] [--curl PATH]\n";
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
        if (arg == "--files") options.files = std::stoul(next());
        else if (arg == "--size") options.size = std::stoul(next());
        else if (arg == "--concurrency") options.concurrency = static_cast<std::uint32_t>(std::stoul(next()));
        else if (arg == "--rounds") options.rounds = std::stoi(next());
        else if (arg == "--curl") options.curl = next();
        else usage("unknown argument " + arg);
    }
    if (options.files == 0 || options.concurrency == 0 || options.rounds <= 0) usage("counts must be positive");
    return options;
}

// A child process with its standard input and output on pipes; closing our
// end of its input ends a fixture server.
struct Child {
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;
};

Child spawn(const std::vector<std::string>& argv, bool pipe_stdout) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (pipe_stdout) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0) {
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

double seconds_since(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    char pattern[] = "/tmp/orvalis-bench-XXXXXX";
    if (!mkdtemp(pattern)) usage("cannot create a temporary directory");
    const fs::path work = pattern;
    const fs::path served = work / "served";
    fs::create_directories(served);

    // The batch: N files of random bytes, spread over folders as objects are.
    std::mt19937_64 random(42);
    std::vector<std::string> names;
    std::vector<std::string> sha1s;
    for (std::size_t i = 0; i < options.files; ++i) {
        std::string bytes(options.size, '\0');
        for (auto& c : bytes) c = static_cast<char>(random());
        const std::string name = std::to_string(i % 256) + "/f" + std::to_string(i);
        fs::create_directories(served / std::to_string(i % 256));
        std::ofstream(served / name, std::ios::binary) << bytes;
        names.push_back(name);
        sha1s.push_back(orvalis::digest::hex_digest(orvalis::digest::Algorithm::Sha1, bytes));
    }

    Child server = spawn({ORVALIS_FIXTURE_SERVER_EXE, "--root", served.string()}, true);
    const std::string base = read_line(server.from_child);
    if (base.rfind("http://", 0) != 0) usage("the fixture server did not start");

    std::cout << "files " << options.files << " x " << options.size << " bytes, concurrency "
              << options.concurrency << ", server " << base << "\n";

    // Cold: a new manager, as an install makes, opening its connections.
    // Warm: the same manager's second batch over its pooled connections.
    struct DownloaderTimes {
        double cold;
        double warm;
    };
    auto run_downloader = [&](int round) -> DownloaderTimes {
        auto items_into = [&](const fs::path& out) {
            std::vector<dm::DownloadItem> items;
            for (std::size_t i = 0; i < names.size(); ++i) {
                items.push_back({base + "/" + names[i], out / names[i], names[i], options.size, sha1s[i]});
            }
            return items;
        };
        auto check = [&](const dm::DownloadSummary& summary) {
            if (!summary.failures.empty() || summary.succeeded != names.size()) {
                std::cerr << "downloader: " << summary.failures.size() << " failures, first: "
                          << (summary.failures.empty() ? "" : summary.failures[0].error) << "\n";
                std::exit(1);
            }
        };
        const auto cold_items = items_into(work / ("dm-" + std::to_string(round)));
        const auto warm_items = items_into(work / ("dm-warm-" + std::to_string(round)));
        const auto start = Steady::now();
        auto manager = dm::DownloadManager::create(dm::DownloadConfig::standard(options.concurrency));
        if (!manager) usage(manager.error());
        check(manager->download_all(cold_items, nullptr));
        const double cold = seconds_since(start);
        const auto warm_start = Steady::now();
        check(manager->download_all(warm_items, nullptr));
        return {cold, seconds_since(warm_start)};
    };

    auto run_curl = [&](int round) -> double {
        const fs::path out = work / ("curl-" + std::to_string(round));
        const fs::path config = work / ("curl-" + std::to_string(round) + ".conf");
        {
            std::ofstream list(config);
            for (const auto& name : names) {
                list << "url = \"" << base << "/" << name << "\"\n"
                     << "output = \"" << (out / name).string() << "\"\n";
            }
        }
        const auto start = Steady::now();
        Child curl = spawn({options.curl, "--silent", "--show-error", "--no-progress-meter", "--fail", "--create-dirs", "--http1.1",
                            "--parallel", "--parallel-max", std::to_string(options.concurrency), "--config",
                            config.string()},
                           false);
        const int status = wait_for(curl);
        const double took = seconds_since(start);
        if (status != 0) {
            std::cerr << "curl exited with " << status << "\n";
            std::exit(1);
        }
        for (std::size_t i = 0; i < names.size(); i += std::max<std::size_t>(1, names.size() / 50)) {
            if (fs::file_size(out / names[i]) != options.size) {
                std::cerr << "curl wrote a wrong file: " << names[i] << "\n";
                std::exit(1);
            }
        }
        return took;
    };

    double best_cold = 1e9, best_warm = 1e9, best_curl = 1e9;
    for (int round = 0; round < options.rounds; ++round) {
        DownloaderTimes d{};
        double c = 0;
        if (round % 2 == 0) {
            d = run_downloader(round);
            c = run_curl(round);
        } else {
            c = run_curl(round);
            d = run_downloader(round);
        }
        best_cold = std::min(best_cold, d.cold);
        best_warm = std::min(best_warm, d.warm);
        best_curl = std::min(best_curl, c);
        std::printf("round %d: downloader %.3f s (warm %.3f s), curl %.3f s\n", round + 1, d.cold, d.warm, c);
    }
    std::printf("best: downloader %.3f s (%.0f files/s), warm %.3f s (%.0f files/s), curl %.3f s (%.0f files/s)\n",
                best_cold, options.files / best_cold, best_warm, options.files / best_warm, best_curl,
                options.files / best_curl);
    std::printf("warm ratio (pooled downloader / curl): %.2f\n", best_warm / best_curl);
    std::printf("ratio (downloader / curl): %.2f\n", best_cold / best_curl);

    wait_for(server);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
