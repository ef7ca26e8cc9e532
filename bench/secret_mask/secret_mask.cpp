// bench_secret_mask: `secrets::mask` (every log line and every report text
// goes through it) on long single lines, against a reference that, in the
// same run, reads the same bytes once and copies them, folding ASCII case as
// it goes (the least any mask that looks at every byte must do).
//
//   bench_secret_mask [--size BYTES] [--rounds R]
//
// Each input is one line of about `size` bytes: token forms packed as
// densely as a hostile or chatty mod could print them, names of tokens
// without values, values full of JSON escapes, and ordinary log text. Both
// sides run R times per input, alternating which goes first; the best round
// of each is compared. Each input is also masked at a quarter of the size,
// so the growth line shows how the time scales (4 when it is linear, 16 when
// it is quadratic). Each side is timed by the clock on the wall and by the
// CPU time of its thread: on a machine loaded by other work a run of tens of
// milliseconds waits for a core more than it works, and the longer side
// waits longer, so the CPU-time ratio is the one that says what the mask
// costs there. The last two lines are
//   CPU-time ratio (mask / reference, worst input): X.XX
//   ratio (mask / reference, worst input): X.XX
#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "../bench_support.hpp"
#include "util/secret_mask.hpp"

namespace {

using orvalis::bench::BestTiming;
using orvalis::bench::Timing;
namespace secrets = orvalis::secrets;

constexpr orvalis::bench::Usage kUsage{"bench_secret_mask", "usage: bench_secret_mask [--size BYTES] [--rounds R]\n"};

struct Options {
    std::size_t size = 4 * 1024 * 1024;
    int rounds = 15;
};

Options parse(int argc, char** argv) {
    Options options;
    orvalis::bench::parse_options(argc, argv, kUsage, {{"--size", options.size}, {"--rounds", options.rounds}});
    if (options.rounds <= 0) kUsage.fail("rounds must be positive");
    if (options.size < 1024) kUsage.fail("size must be at least 1024");
    return options;
}

struct Input {
    std::string name;
    std::string head;  // written once
    std::string unit;  // repeated up to the size
};

// The inputs, each a head and a unit repeated to `size` bytes on one line.
std::vector<Input> inputs() {
    return {
        {"every form, with values", "",
         "accessToken=eyJ.a.b \"Token\":\"eyJ.x.y\", Bearer\teyJ.c.d %22access_token%22%3A%22EwB%2Bv%22 "
         "XBL3.0 x=2535;eyJ.s.t -accessToken eyJ.g.h mcAccessToken: eyJ.m.n (Session ID is token:a:b) "},
        {"token names without values", "", "accessToken Bearer refresh_token: {} \"Token\" XBL3.0 --accessToken --x "},
        {"a value full of JSON escapes", "{\"access_token\":\"", "EwB\\/ab\\u002fcd+=="},
        {"a value quoted many times over", "", "\\\\\\\\\\\\\\\"accessToken\\\\\\\\\\\\\\\":"},
        {"ordinary game log text", "",
         "[12:00:01] [Render thread/INFO]: Loaded 1234 recipes, token count: 3, 50% done; "
         "Reloading ResourceManager: vanilla, fabric (id=fabric-api) "},
    };
}

std::string make_line(const Input& input, std::size_t size) {
    std::string line = input.head;
    line.reserve(size + input.unit.size());
    while (line.size() < size) line += input.unit;
    return line;
}

// The reference: one pass over the bytes, copying them with ASCII case folded.
std::string fold_copy(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
}

volatile std::uint64_t g_sink = 0;  // keeps every result alive

template <class F>
Timing time_once(F&& f) {
    const auto [out, timing] = orvalis::bench::time_run(f);
    g_sink = g_sink + out.size() + static_cast<unsigned char>(out.empty() ? 0 : out[out.size() / 2]);
    return timing;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // A signed-in player: the known values of an account and a sign-in chain.
    for (const char* known : {"eyJraWQiOiIxIn0.eyJ4dWlkIjoiMjUzNSJ9.c2lnbmF0dXJl", "M.C552_BAY.0.U.-CqWxyz!Abc*Def$$",
                              "EwBwA+l3BAAUWm1xSeJRIJK8txKGfBtkd/ab+cd/efGHAAQ==",
                              "eyJlbmMiOiJBMTI4Q0JDK0hTMjU2.xbox-user.c2ln", "eyJlbmMiOiJBMTI4Q0JDK0hTMjU2.xsts.c2ln"}) {
        secrets::remember(known);
    }

    double worst = 0;
    double worst_cpu = 0;
    std::cout << std::fixed << std::setprecision(2);
    for (const Input& input : inputs()) {
        const std::string line = make_line(input, options.size);
        const std::string quarter = make_line(input, options.size / 4);
        BestTiming mask_best, reference_best, quarter_best;
        (void)time_once([&] { return secrets::mask(line); });  // warm up
        for (int round = 0; round < options.rounds; ++round) {
            auto mask = [&] { mask_best.add(time_once([&] { return secrets::mask(line); })); };
            auto reference = [&] { reference_best.add(time_once([&] { return fold_copy(line); })); };
            if (round % 2 == 0) {
                mask();
                reference();
            } else {
                reference();
                mask();
            }
            quarter_best.add(time_once([&] { return secrets::mask(quarter); }));
        }
        const double ratio = mask_best.wall / reference_best.wall;
        const double ratio_cpu = mask_best.cpu / reference_best.cpu;
        worst = std::max(worst, ratio);
        worst_cpu = std::max(worst_cpu, ratio_cpu);
        std::cout << input.name << " (" << line.size() << " bytes): mask " << mask_best.wall * 1000 << " ms (CPU "
                  << mask_best.cpu * 1000 << "), reference " << reference_best.wall * 1000 << " ms (CPU "
                  << reference_best.cpu * 1000 << "), ratio " << ratio << " (CPU " << ratio_cpu
                  << "), growth (4x the bytes) " << mask_best.cpu / quarter_best.cpu << "\n";
    }
    std::cout << "CPU-time ratio (mask / reference, worst input): " << worst_cpu << "\n";
    std::cout << "ratio (mask / reference, worst input): " << worst << "\n";
    return 0;
}
