// bench_mod_install: `install_custom_mod` of the test repository's
// "bench-mod", which requires three mods, into a profile, in this process
// against an in-process fixture server.
//   cold: a fresh home (no files, no response cache, no mods.json);
//   warm: every JAR already in the mods folder and the response cache file
//         present, mods.json removed (so the install runs again), the
//         process-wide cache forgotten as after a restart;
//   curl: the addresses the cold install asked for, fetched one after
//         another by one curl process from the same server (the reference).
// Prints min/median/max of each over the rounds, the ratio cold / curl, the
// file downloads of the warm rounds (must be 0) and the time spent in the
// repository fetch's 150 ms pauses.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "../bench_support.hpp"
#include "../mods_bench.hpp"
#include "commands/mods/custom_mod_install.hpp"
#include "commands/mods/modrinth_fetch.hpp"
#include "commands/mods/response_cache.hpp"
#include "fixture_server.hpp"
#include "lib/endpoints.hpp"
#include "mod_repository.hpp"
#include "util/url.hpp"

namespace {

using namespace orvalis;
using bench::PauseCountingSleeper;
using bench::curl_in_sequence;
using bench::file_downloads;
using bench::print;
using bench::relative_address;
using bench::stats;
using bench::version_listings;
namespace fs = std::filesystem;

const bench::Usage kUsage{"bench_mod_install",
                          "usage: bench_mod_install [--rounds N] [--curl PATH] [--work DIR]\n"};

double install_once(const std::string& profile, std::size_t dependencies_expected) {
    commands::mods::CustomModRequest request{profile, "bench-mod", "1.21.1", true, std::nullopt};
    const auto start = bench::Steady::now();
    auto result = commands::mods::install_custom_mod(request, nullptr);
    const double took = bench::seconds_since(start);
    if (!result || !result->success || result->dependencies_installed.size() != dependencies_expected) {
        std::cerr << "install failed: "
                  << (result ? to_compact(jr::to_ojson(result.value())) : result.error()) << "\n";
        std::exit(1);
    }
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::string curl = "/usr/bin/curl";
    std::string work = (fs::temp_directory_path() / "bench_mod_install").string();
    bench::parse_options(argc, argv, kUsage, {{"--rounds", rounds}, {"--curl", curl}, {"--work", work}});
    if (rounds < 5) kUsage.fail("--rounds must be at least 5");

    fs::remove_all(work);
    const fs::path home = fs::path(work) / "home", data = fs::path(work) / "data";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);

    testing::FixtureServer server;
    testing::ModRepository::synthetic().serve(server);
    endpoints::set("modrinth_api", testing::ModRepository::api_base(server.base_url()));
    PauseCountingSleeper sleeper;
    commands::mods::Environment env;
    env.fetch.sleeper = &sleeper;
    commands::mods::set_environment_for_test(&env);

    const fs::path profile_dir = home / ".orvalis" / "profiles" / "Bench";
    std::vector<double> cold, warm, reference;
    std::size_t warm_downloads = 0, cold_downloads = 0, warm_listings = 0;
    double cold_total = 0;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(home);
        fs::remove_all(data);
        commands::mods::forget_cache_for_test();
        server.clear_requests();
        cold.push_back(install_once("Bench", 3));
        cold_total += cold.back();
        cold_downloads += file_downloads(server);
        std::vector<std::string> addresses;
        for (const auto& r : server.requests()) addresses.push_back(relative_address(r));

        fs::remove(profile_dir / "mods.json");
        commands::mods::forget_cache_for_test();
        server.clear_requests();
        // Present dependencies are found by their file names, not installed again.
        warm.push_back(install_once("Bench", 0));
        warm_downloads += file_downloads(server);
        warm_listings += version_listings(server);

        const fs::path out = fs::path(work) / ("curl-" + std::to_string(round));
        reference.push_back(curl_in_sequence(curl, server.base_url(), addresses, out));
        fs::remove_all(out);
    }
    commands::mods::set_environment_for_test(nullptr);

    print("cold install", cold);
    print("warm install", warm);
    print("curl, same requests in sequence", reference);
    std::cout << "file downloads: cold " << cold_downloads / static_cast<std::size_t>(rounds) << " per round, warm "
              << warm_downloads << " in all; version-list requests of the warm rounds: " << warm_listings << "\n";
    std::cout << "time in the 150 ms repository-fetch pauses: " << std::setprecision(1)
              << 100.0 * static_cast<double>(sleeper.pause_ns) / 1e9 / cold_total << " % of the cold installs\n";
    std::cout << std::setprecision(2) << "ratio (cold median / curl median): "
              << stats(cold).median / stats(reference).median << "\n";
    return warm_downloads == 0 ? 0 : 1;
}
