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
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "../bench_support.hpp"
#include "downloading/download_manager.hpp"
#include "util/digest.hpp"

namespace {

namespace fs = std::filesystem;
namespace dm = orvalis::downloading::download_manager;
using orvalis::bench::seconds_since;
using orvalis::bench::Steady;

constexpr orvalis::bench::Usage kUsage{
    "bench_download_batch",
    "usage: bench_download_batch [--files N] [--size BYTES] [--concurrency K] [--rounds R] [--curl PATH]\n"};

struct Options {
    std::size_t files = 2000;
    std::size_t size = 4096;
    std::uint32_t concurrency = 16;
    int rounds = 3;
    std::string curl = "/usr/bin/curl";
};

Options parse(int argc, char** argv) {
    Options options;
    orvalis::bench::parse_options(argc, argv, kUsage,
                                  {{"--files", options.files},
                                   {"--size", options.size},
                                   {"--concurrency", options.concurrency},
                                   {"--rounds", options.rounds},
                                   {"--curl", options.curl}});
    if (options.files == 0 || options.concurrency == 0 || options.rounds <= 0) kUsage.fail("counts must be positive");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    char pattern[] = "/tmp/orvalis-bench-XXXXXX";
    if (!mkdtemp(pattern)) kUsage.fail("cannot create a temporary directory");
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

    auto server = orvalis::bench::start_fixture_server(ORVALIS_FIXTURE_SERVER_EXE, served, kUsage);
    const std::string base = server.base;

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
        if (!manager) kUsage.fail(manager.error());
        check(manager->download_all(cold_items, nullptr));
        const double cold = seconds_since(start);
        const auto warm_start = Steady::now();
        check(manager->download_all(warm_items, nullptr));
        return {cold, seconds_since(warm_start)};
    };

    const orvalis::bench::CurlParallel curl{options.curl, options.concurrency, base};
    auto run_curl = [&](int round) -> double {
        const fs::path out = work / ("curl-" + std::to_string(round));
        const double took = curl.fetch(names, out);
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

    orvalis::bench::wait_for(server.process);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
