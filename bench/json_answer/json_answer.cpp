// bench_json_answer: a downloaded JSON answer read as the launcher reads its
// metadata (net::http::fetch_json_with_retry: the client's GET of a JSON
// answer, which scans the body for the nesting and value limits, then
// parse_json) against a reference that, in the same run, GETs the same bytes
// from the same loopback server with the same client and parses them with
// nlohmann alone (the least any reader of the answer has to do).
//
//   bench_json_answer [--objects N] [--rounds R]
//
// The answer is an asset index of N objects (50,000 by default, some ten
// times a current one), the largest metadata answer there is. Both sides
// run R times, alternating which goes first; the best round of each is
// compared, on the wall clock and in CPU time of the calling thread. The
// last line is
//   ratio (launcher read / reference): X.XX
#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "../bench_support.hpp"
#include "fixture_server.hpp"
#include "net/http/client.hpp"
#include "net/http/fetch_json.hpp"

namespace {

using orvalis::bench::BestTiming;
namespace http = orvalis::net::http;

constexpr orvalis::bench::Usage kUsage{"bench_json_answer",
                                       "usage: bench_json_answer [--objects N] [--rounds R]\n"};

struct Options {
    std::size_t objects = 50'000;
    int rounds = 15;
};

Options parse(int argc, char** argv) {
    Options options;
    orvalis::bench::parse_options(argc, argv, kUsage, {{"--objects", options.objects}, {"--rounds", options.rounds}});
    if (options.rounds <= 0) kUsage.fail("rounds must be positive");
    if (options.objects == 0) kUsage.fail("objects must be positive");
    return options;
}

// An asset index in the shape the game vendor publishes.
std::string asset_index(std::size_t objects) {
    std::string index = "{\"objects\":{";
    for (std::size_t i = 0; i < objects; ++i) {
        index += fmt::format("{}\"minecraft/sounds/block/{}.ogg\":{{\"hash\":\"{:040x}\",\"size\":{}}}", i ? "," : "",
                             i, i * 7919, 4000 + i);
    }
    return index + "}}";
}

volatile std::uint64_t g_sink = 0;  // keeps every result alive

// Times one read; `read` answers the number of objects it found.
template <class F>
void time_once(BestTiming& best, F&& read) {
    const auto [found, timing] = orvalis::bench::time_run(read);
    best.add(timing);
    g_sink = g_sink + found;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const std::string index = asset_index(options.objects);
    orvalis::testing::FixtureServer server;
    server.serve_json("/index.json", index);
    const std::string url = server.url("/index.json");
    auto client = http::build_client(http::presets::kVersionMetadata);
    if (!client) kUsage.fail(client.error().c_str());

    auto launcher_read = [&]() -> std::size_t {
        auto value = http::fetch_json_with_retry(*client, url, "Asset index", 0, true, true);
        if (!value) kUsage.fail(value.error().c_str());
        return (*value)["objects"].size();
    };
    auto reference_read = [&]() -> std::size_t {
        auto answer = client->get(url);
        if (!answer) kUsage.fail(answer.error().message.c_str());
        return orvalis::Json::parse(answer->body)["objects"].size();
    };
    if (launcher_read() != options.objects || reference_read() != options.objects) kUsage.fail("objects lost");

    BestTiming launcher, reference;
    for (int round = 0; round < options.rounds; ++round) {
        if (round % 2 == 0) {
            time_once(launcher, launcher_read);
            time_once(reference, reference_read);
        } else {
            time_once(reference, reference_read);
            time_once(launcher, launcher_read);
        }
    }
    std::cout << std::fixed << std::setprecision(2);
    std::cout << "asset index of " << options.objects << " objects (" << index.size() << " bytes): launcher read "
              << launcher.wall * 1000 << " ms (CPU " << launcher.cpu * 1000 << "), reference " << reference.wall * 1000
              << " ms (CPU " << reference.cpu * 1000 << ")\n";
    std::cout << "CPU-time ratio (launcher read / reference): " << launcher.cpu / reference.cpu << "\n";
    std::cout << "ratio (launcher read / reference): " << launcher.wall / reference.wall << "\n";
    return 0;
}
