// bench_verify: `verify_profile_integrity` on an installed synthetic version
// against a reference that, in the same run, looks up every asset object
// with stat() and hashes with OpenSSL exactly the files the check hashes:
// the client JAR, the library and native files of this system, the asset
// index and the sampled asset objects.
//
//   bench_verify [--assets N] [--asset-size BYTES] [--libraries N] [--library-size BYTES]
//                [--client-size BYTES] [--rounds R]
//
// The version is installed for real from an in-process fixture server into
// a temporary home, then both sides run once to warm the page cache and R
// times each, alternating which goes first; the best round of each is
// compared. Prints one line per round and a final line
//   ratio (verify / reference): X.XX
// Exit status 1 when the install fails or the check finds any issue.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "../bench_support.hpp"
#include "commands/game_files/downloader.hpp"
#include "commands/game_files/integrity.hpp"
#include "fixture_server.hpp"
#include "game_world.hpp"
#include "minecraft/version.hpp"
#include "platform/platform.hpp"
#include "recording_app_handle.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvalis::bench::random_bytes;
using orvalis::bench::seconds_since;
using orvalis::bench::Steady;
using orvalis::testing::GameWorld;
using orvalis::testing::WorldLibrary;
using orvalis::testing::WorldVersion;

constexpr const char* kVersion = "1.20.1";

constexpr orvalis::bench::Usage kUsage{
    "bench_verify",
    "usage: bench_verify [--assets N] [--asset-size BYTES] [--libraries N] [--library-size BYTES]\n"
    "                    [--client-size BYTES] [--rounds R]\n"};

struct Options {
    std::size_t assets = 4000;
    std::size_t asset_size = 2048;
    std::size_t libraries = 60;
    std::size_t library_size = 200000;
    std::size_t client_size = 24 * 1024 * 1024;
    int rounds = 7;
};

Options parse(int argc, char** argv) {
    Options options;
    orvalis::bench::parse_options(argc, argv, kUsage,
                                  {{"--assets", options.assets},
                                   {"--asset-size", options.asset_size},
                                   {"--libraries", options.libraries},
                                   {"--library-size", options.library_size},
                                   {"--client-size", options.client_size},
                                   {"--rounds", options.rounds}});
    if (options.rounds <= 0) kUsage.fail("rounds must be positive");
    return options;
}

// The synthetic 1.20.1 made as big as asked.
GameWorld make_world(const Options& options) {
    GameWorld world = GameWorld::synthetic();
    WorldVersion& version = world.version(kVersion);
    version.client_jar = random_bytes(options.client_size, 1);
    for (std::size_t i = 0; i < options.libraries; ++i) {
        WorldLibrary library{"org.bench:lib" + std::to_string(i) + ":1.0"};
        library.artifact = random_bytes(options.library_size / 2 + (options.library_size * i) / options.libraries, 100 + i);
        version.libraries.push_back(library);
    }
    version.assets = GameWorld::generated_assets(options.assets, options.asset_size);
    return world;
}

// SHA-1 of a file with OpenSSL, in 65,536-byte reads.
bool sha1_file(const std::string& path, EVP_MD_CTX* context, unsigned char* digest) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static thread_local std::vector<unsigned char> buffer(65536);
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    return ok;
}

// What the reference does: stat every object, hash the listed files.
struct Reference {
    std::vector<std::string> objects;
    std::vector<std::string> hashed;

    // Answers a checksum of what it saw, so nothing is optimised away.
    std::uint64_t run() const {
        std::uint64_t seen = 0;
        struct stat st{};
        for (const auto& object : objects) {
            if (::stat(object.c_str(), &st) == 0) seen += static_cast<std::uint64_t>(st.st_size);
        }
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        unsigned char digest[EVP_MAX_MD_SIZE];
        for (const auto& file : hashed) {
            if (::stat(file.c_str(), &st) != 0 || !sha1_file(file, context, digest)) {
                std::cerr << "reference cannot read " << file << "\n";
                std::exit(1);
            }
            seen += digest[0];
        }
        EVP_MD_CTX_free(context);
        return seen;
    }
};

// The files the check hashes, found the way the check finds them: the client
// JAR, each allowed library's artifact and native of this system, the index,
// and every k-th object of the index in its order (k = n / min(n, 50)).
Reference make_reference(const fs::path& game) {
    Reference reference;
    auto details = orvalis::minecraft::version::read_version_details(
        orvalis::testing::read_file(game / "versions" / kVersion / (std::string(kVersion) + ".json")));
    if (!details) kUsage.fail("cannot read the installed description: " + details.error());
    reference.hashed.push_back((game / "versions" / kVersion / (std::string(kVersion) + ".jar")).string());
    for (const auto& library : details->libraries) {
        if (!library.is_allowed() || !library.downloads) continue;
        if (library.downloads->artifact) {
            reference.hashed.push_back((game / "libraries" / library.downloads->artifact->path).string());
        }
        const auto classifier = library.get_native_classifier();
        if (classifier && library.downloads->classifiers) {
            const auto it = library.downloads->classifiers->find(*classifier);
            if (it != library.downloads->classifiers->end()) {
                reference.hashed.push_back((game / "libraries" / it->second.path).string());
            }
        }
    }
    const fs::path index_path = game / "assets" / "indexes" / (details->asset_index.id + ".json");
    reference.hashed.push_back(index_path.string());
    auto index = orvalis::commands::downloader::read_asset_entries(orvalis::testing::read_file(index_path));
    if (!index) kUsage.fail("cannot read the installed index: " + index.error());
    const std::size_t n = index->size();
    const std::size_t sample = std::min<std::size_t>(n, orvalis::commands::downloader::kAssetSampleSize);
    const std::size_t step = n == 0 ? 1 : n / sample;
    std::size_t position = 0, taken = 0;
    const fs::path objects = game / "assets" / "objects";
    for (const auto& [name, object] : *index) {
        const std::string path = (objects / object.hash.substr(0, 2) / object.hash).string();
        reference.objects.push_back(path);
        if (position % step == 0 && taken < sample) {
            reference.hashed.push_back(path);
            ++taken;
        }
        ++position;
    }
    return reference;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    orvalis::testing::FixtureServer server;
    const GameWorld world = make_world(options);
    world.serve(server);
    orvalis::testing::WorldHome home(server);

    orvalis::testing::RecordingAppHandle app;
    const auto install_start = Steady::now();
    const auto installed = orvalis::commands::downloader::download_version(app, kVersion);
    if (!installed) {
        std::cerr << "install failed: " << installed.error() << "\n";
        return 1;
    }
    const double install_seconds = seconds_since(install_start);

    const Reference reference = make_reference(home.game_dir());
    std::uint64_t hashed_bytes = 0;
    for (const auto& file : reference.hashed) hashed_bytes += fs::file_size(file);
    std::printf("installed %s in %.2f s: %zu asset objects of %zu bytes, %zu files hashed (%llu bytes)\n", kVersion,
                install_seconds, reference.objects.size(), options.asset_size, reference.hashed.size(),
                static_cast<unsigned long long>(hashed_bytes));

    auto run_verify = [&]() -> double {
        const auto start = Steady::now();
        auto report = orvalis::commands::downloader::verify_profile_integrity(kVersion);
        const double took = seconds_since(start);
        if (!report) {
            std::cerr << "check failed: " << report.error() << "\n";
            std::exit(1);
        }
        if (!report->issues.empty() || report->verified != report->total_files ||
            report->total_files != reference.objects.size() + reference.hashed.size() - (
                std::min<std::size_t>(reference.objects.size(), orvalis::commands::downloader::kAssetSampleSize))) {
            std::cerr << "check found issues or counted other files: "
                      << orvalis::to_compact(orvalis::commands::downloader::to_json(*report)) << "\n";
            std::exit(1);
        }
        return took;
    };
    volatile std::uint64_t sink = 0;
    auto run_reference = [&]() -> double {
        const auto start = Steady::now();
        sink = sink + reference.run();
        return seconds_since(start);
    };

    // Warm the page cache (and the allocator) on both sides.
    run_verify();
    run_reference();

    double best_verify = 1e9, best_reference = 1e9;
    for (int round = 0; round < options.rounds; ++round) {
        double v, r;
        if (round % 2 == 0) {
            v = run_verify();
            r = run_reference();
        } else {
            r = run_reference();
            v = run_verify();
        }
        best_verify = std::min(best_verify, v);
        best_reference = std::min(best_reference, r);
        std::printf("round %d: verify %.2f ms, reference %.2f ms\n", round + 1, v * 1e3, r * 1e3);
    }
    std::printf("best: verify %.2f ms, reference %.2f ms\n", best_verify * 1e3, best_reference * 1e3);
    std::printf("ratio (verify / reference): %.2f\n", best_verify / best_reference);
    return 0;
}
