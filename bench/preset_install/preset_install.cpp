// bench_preset_install: `install_mod_preset` of "performance-plus" (nine
// mods; sodium brings two more over two further passes) into a Fabric
// profile on 1.21.4, in this process against an in-process fixture server
// answering every request after 20 ms, the HUD build included.
//   cold: a fresh home (no files, no response cache);
//   warm: the same profile again, every JAR present, the response cache
//         forgotten as after a restart (its file is read again);
//   curl: the addresses the cold install asked for, fetched one after
//         another by one curl process from the same server (the reference).
// Prints min/median/max of each, the time in the 150 ms repository pauses
// apart from the rest of the cold install, and the warm rounds' file
// downloads (must be 0).
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "../bench_support.hpp"
#include "../mods_bench.hpp"
#include "commands/mods/preset_install.hpp"
#include "commands/mods/response_cache.hpp"
#include "hud_host.hpp"
#include "lib/endpoints.hpp"
#include "preset_world.hpp"

namespace {

using namespace orvalis;
namespace fs = std::filesystem;

const bench::Usage kUsage{"bench_preset_install",
                          "usage: bench_preset_install [--rounds N] [--curl PATH] [--work DIR] [--latency-ms N]\n"};

constexpr std::size_t kExpectedInstalled = 12;  // eleven mods and the HUD build

double install_once() {
    const auto start = bench::Steady::now();
    auto result = commands::mods::install_mod_preset({"Bench", "performance-plus", testing::kPresetGameVersion, "fabric"},
                                                     nullptr);
    const double took = bench::seconds_since(start);
    if (!result || result->installed.size() != kExpectedInstalled) {
        std::cerr << "install failed: "
                  << (result ? to_compact(commands::mods::to_ojson(result.value())) : result.error()) << "\n";
        std::exit(1);
    }
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int latency_ms = 20;
    std::string curl = "/usr/bin/curl";
    std::string work = (fs::temp_directory_path() / "bench_preset_install").string();
    bench::parse_options(argc, argv, kUsage,
                         {{"--rounds", rounds}, {"--curl", curl}, {"--work", work}, {"--latency-ms", latency_ms}});
    if (rounds < 5) kUsage.fail("--rounds must be at least 5");

    fs::remove_all(work);
    const fs::path home = fs::path(work) / "home", data = fs::path(work) / "data";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);

    testing::FixtureServer::Options options;
    options.latency = std::chrono::milliseconds(latency_ms);
    testing::FixtureServer server(options);
    auto repo = testing::ModRepository::synthetic();
    testing::add_preset_projects(repo);
    repo.serve(server);
    testing::HudHost hud(server);
    hud.publish("1.21.4", testing::HudHost::build_bytes("1.21.4"));
    setenv("ORVALIS_FILES_URL", hud.base_url().c_str(), 1);
    endpoints::set("modrinth_api", testing::ModRepository::api_base(server.base_url()));
    endpoints::set("web_service", server.base_url());
    bench::PauseCountingSleeper sleeper;
    commands::mods::Environment env;
    env.fetch.sleeper = &sleeper;
    commands::mods::set_environment_for_test(&env);

    std::vector<double> cold, warm, reference, cold_work;
    std::size_t warm_downloads = 0;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(home);
        fs::remove_all(data);
        commands::mods::forget_cache_for_test();
        server.clear_requests();
        const long long paused_before = sleeper.pause_ns;
        cold.push_back(install_once());
        cold_work.push_back(cold.back() - static_cast<double>(sleeper.pause_ns - paused_before) / 1e9);
        std::vector<std::string> addresses;
        for (const auto& r : server.requests()) addresses.push_back(bench::relative_address(r));

        commands::mods::forget_cache_for_test();
        server.clear_requests();
        warm.push_back(install_once());
        warm_downloads += bench::file_downloads(server);

        const fs::path out = fs::path(work) / ("curl-" + std::to_string(round));
        reference.push_back(bench::curl_in_sequence(curl, server.base_url(), addresses, out));
        fs::remove_all(out);
    }
    commands::mods::set_environment_for_test(nullptr);

    bench::print("cold install", cold);
    bench::print("cold install less the 150 ms pauses", cold_work);
    bench::print("warm install", warm);
    bench::print("curl, same requests in sequence", reference);
    std::cout << "file downloads of the warm rounds: " << warm_downloads << "\n";
    std::cout << std::setprecision(2) << "ratio (cold less pauses, median / curl median): "
              << bench::stats(cold_work).median / bench::stats(reference).median << "\n";
    return warm_downloads == 0 ? 0 : 1;
}
