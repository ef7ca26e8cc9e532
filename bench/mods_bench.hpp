// What the mod benchmarks share: a sleeper that adds up the repository
// fetch's pauses, min/median/max, the repository requests of a round, and
// curl fetching the same addresses one after another as the reference.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "commands/mods/modrinth_fetch.hpp"
#include "fixture_server.hpp"
#include "mod_repository.hpp"
#include "util/url.hpp"

namespace orvalis::bench {

namespace fs = std::filesystem;

// Really sleeps, and adds up the repository fetch's pauses.
class PauseCountingSleeper final : public Sleeper {
public:
    void sleep_for(std::chrono::milliseconds duration) override {
        const auto start = Steady::now();
        real_sleeper().sleep_for(duration);
        if (duration == commands::mods::kModrinthFetchPause) pause_ns += (Steady::now() - start).count();
    }
    std::atomic<long long> pause_ns{0};
};

inline void print(const std::string& name, const std::vector<double>& seconds) {
    const Stats s = stats(seconds);
    std::cout << std::fixed << std::setprecision(4) << name << ": min " << s.min << " s, median " << s.median
              << " s, max " << s.max << " s\n";
}

inline std::size_t version_listings(const testing::FixtureServer& server) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.size() > 8 && r.path.ends_with("/version");
    return n;
}

inline std::size_t file_downloads(const testing::FixtureServer& server) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.rfind(testing::ModRepository::kFilesPrefix, 0) == 0;
    return n;
}

// The request as curl asks for it again: the path (without its leading "/")
// and the query, re-encoded.
inline std::string relative_address(const testing::RecordedRequest& request) {
    std::string address = request.path.substr(1);
    char separator = '?';
    for (const auto& [key, value] : request.query) {
        address += separator + url::percent_encode(key) + "=" + url::percent_encode(value);
        separator = '&';
    }
    return address;
}

// One curl process fetching every address in turn (one connection, kept
// alive), each answer into a numbered file; the seconds it ran.
inline double curl_in_sequence(const std::string& curl, const std::string& base, const std::vector<std::string>& addresses,
                        const fs::path& out) {
    fs::create_directories(out);
    const fs::path config = out / "curl.conf";
    {
        std::ofstream list(config);
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            list << "url = \"" << base << "/" << addresses[i] << "\"\n"
                 << "output = \"" << (out / std::to_string(i)).string() << "\"\n";
        }
    }
    return timed_curl({curl, "--silent", "--show-error", "--fail", "--http1.1", "--config", config.string()});
}


}  // namespace orvalis::bench
