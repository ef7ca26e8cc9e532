// Runs a fuzz target without libFuzzer (compilers other than clang): every
// file of the given corpus directories as it is, then a fixed number of
// inputs derived from them by the usual mutations (bit flips, byte changes,
// inserted, removed and repeated runs, truncation, splicing two files),
// drawn from a fixed seed so every run tries the same inputs.
//
//   <target> [-runs=N] [-seed=S] [-max_len=L] DIR...
//
// A crash ends the process as it would under libFuzzer; the same arguments
// replay the same inputs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_corpus(const std::vector<fs::path>& dirs) {
    std::vector<fs::path> files;
    for (const auto& dir : dirs) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> inputs;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// Bytes a parser treats specially are likelier to matter than random ones.
constexpr std::string_view kInteresting = "{}[]\":,\\0-1nullu\xff\x80 \n\t/.%";

std::string mutate(std::string input, const std::vector<std::string>& corpus, std::mt19937_64& rng,
                   std::size_t max_len) {
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
    const int steps = 1 + static_cast<int>(pick(4));
    for (int step = 0; step < steps; ++step) {
        switch (pick(8)) {
            case 0:  // flip a bit
                if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1u << pick(8));
                break;
            case 1:  // an interesting byte in place of another
                if (!input.empty()) input[pick(input.size())] = kInteresting[pick(kInteresting.size())];
                break;
            case 2:  // insert an interesting byte
                input.insert(input.begin() + static_cast<long>(pick(input.size() + 1)),
                             kInteresting[pick(kInteresting.size())]);
                break;
            case 3: {  // remove a run
                if (input.empty()) break;
                std::size_t at = pick(input.size());
                input.erase(at, 1 + pick(std::min<std::size_t>(16, input.size() - at)));
                break;
            }
            case 4: {  // repeat a run
                if (input.empty()) break;
                std::size_t at = pick(input.size());
                std::size_t len = 1 + pick(std::min<std::size_t>(64, input.size() - at));
                std::string run = input.substr(at, len);
                std::size_t times = 1 + pick(32);
                std::string repeated;
                for (std::size_t i = 0; i < times; ++i) repeated += run;
                input.insert(at, repeated);
                break;
            }
            case 5:  // truncate
                input.resize(pick(input.size() + 1));
                break;
            case 6: {  // splice in a piece of another input
                const std::string& other = corpus[pick(corpus.size())];
                if (other.empty()) break;
                std::size_t from = pick(other.size());
                std::size_t len = 1 + pick(other.size() - from);
                input.insert(pick(input.size() + 1), other.substr(from, len));
                break;
            }
            default: {  // overwrite with a random run
                if (input.empty()) break;
                std::size_t at = pick(input.size());
                std::size_t len = 1 + pick(std::min<std::size_t>(8, input.size() - at));
                for (std::size_t i = 0; i < len; ++i) input[at + i] = static_cast<char>(rng());
                break;
            }
        }
    }
    if (input.size() > max_len) input.resize(max_len);
    return input;
}

bool take_number(std::string_view arg, std::string_view name, unsigned long long& out) {
    if (arg.substr(0, name.size()) != name) return false;
    out = std::strtoull(std::string(arg.substr(name.size())).c_str(), nullptr, 10);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long runs = 1000, seed = 1, max_len = 64 * 1024;
    std::vector<fs::path> dirs;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (take_number(arg, "-runs=", runs) || take_number(arg, "-seed=", seed) ||
            take_number(arg, "-max_len=", max_len)) {
            continue;
        }
        dirs.emplace_back(arg);
    }
    std::vector<std::string> corpus = read_corpus(dirs);
    if (corpus.empty()) {
        std::fprintf(stderr, "No corpus files in the given directories\n");
        return 2;
    }
    for (const auto& input : corpus) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    std::mt19937_64 rng(seed);
    for (unsigned long long run = 0; run < runs; ++run) {
        std::string input = mutate(corpus[rng() % corpus.size()], corpus, rng, max_len);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    std::printf("Done: %zu corpus inputs and %llu mutated inputs (seed %llu), no crash\n", corpus.size(), runs,
                seed);
    return 0;
}
