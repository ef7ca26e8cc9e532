// bench_startup_sweep: the sweep every window start runs over the game
// folder for files a killed launcher left unfinished (partial downloads,
// staged copies, store temporaries), against `find` looking for the same
// names over the same tree, in the same run.
//
//   bench_startup_sweep [--objects N] [--rounds R] [--find PATH]
//
// The tree is a large game folder: N asset objects spread over the 256
// object folders, a library tree, versions, profiles with their mods, the
// shared mods folder and the HUD cache (about 70,000 entries with the
// default N), with a dozen aged unfinished files planted anew before every
// round. Both sides run R rounds, alternating which goes first, on a warm
// file cache. The figures are the CPU time of each side (the sweep's own
// thread; find's process) and the wall time; the last line is
//   ratio (sweep / find, CPU, best round): X.XX
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../bench_support.hpp"
#include "app/startup.hpp"

namespace {

namespace fs = std::filesystem;
using orvalis::bench::seconds_since;
using orvalis::bench::Steady;

constexpr orvalis::bench::Usage kUsage{
    "bench_startup_sweep", "usage: bench_startup_sweep [--objects N] [--rounds R] [--find PATH]\n"};

struct Options {
    std::size_t objects = 66'560;
    int rounds = 9;
    std::string find = "/usr/bin/find";
};

Options parse(int argc, char** argv) {
    Options options;
    orvalis::bench::parse_options(argc, argv, kUsage,
                                  {{"--objects", options.objects}, {"--rounds", options.rounds}, {"--find", options.find}});
    if (options.rounds <= 0) kUsage.fail("rounds must be positive");
    return options;
}

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file).put('x');
}

std::size_t entries = 0;

void add(const fs::path& file) {
    touch(file);
    ++entries;
}

// A large game folder below `game`, without the unfinished files.
void build_tree(const fs::path& game, std::size_t objects) {
    for (std::size_t i = 0; i < objects; ++i) {
        const std::string hash = fmt::format("{:02x}{:038x}", i % 256, i * 2654435761u);
        add(game / "assets" / "objects" / hash.substr(0, 2) / hash);
    }
    entries += 256 + 2;
    for (int i = 0; i < 30; ++i) add(game / "assets" / "indexes" / fmt::format("{}.json", i));
    for (int group = 0; group < 40; ++group) {
        for (int artifact = 0; artifact < 12; ++artifact) {
            for (int version = 0; version < 3; ++version) {
                const fs::path dir = game / "libraries" / "org" / fmt::format("group{}", group) /
                                     fmt::format("artifact{}", artifact) / fmt::format("1.{}.0", version);
                const std::string name = fmt::format("artifact{}-1.{}.0", artifact, version);
                add(dir / (name + ".jar"));
                add(dir / (name + ".jar.sha1"));
                entries += 1;
            }
            entries += 1;
        }
        entries += 1;
    }
    for (int version = 0; version < 40; ++version) {
        const std::string id = fmt::format("1.{}.{}", 8 + version / 10, version % 10);
        add(game / "versions" / id / (id + ".json"));
        add(game / "versions" / id / (id + ".jar"));
        entries += 1;
    }
    for (int profile = 0; profile < 12; ++profile) {
        const fs::path dir = game / "profiles" / fmt::format("profile-{}", profile);
        add(dir / "mods.json");
        for (int mod = 0; mod < 60; ++mod) add(dir / "mods" / fmt::format("mod-{}-1.0.0.jar", mod));
        entries += 2;
    }
    for (int mod = 0; mod < 60; ++mod) add(game / "mods" / fmt::format("shared-{}.jar", mod));
    add(game / "hud-cache" / "orvalis-hud-1.21-latest.jar");
}

// What a killed launcher leaves: one of each kind the sweep removes, dated
// an hour back.
std::vector<fs::path> plant_unfinished(const fs::path& game) {
    const std::vector<fs::path> files = {
        game / "versions" / "1.8.0" / "1.8.0.jar.download.tmp",
        game / "assets" / "indexes" / "17.json.download.tmp",
        game / "assets" / "objects" / "3f" / "3f00.download.tmp",
        game / "libraries" / "org" / "group3" / "artifact4" / "1.1.0" / "artifact4-1.1.0.jar.download",
        game / "libraries" / "org" / "group9" / "artifact0" / "1.0.0" / "artifact0-1.0.0.jar.download.tmp",
        game / "hud-cache" / "orvalis-hud-1.21-latest.new.jar",
        game / "hud-cache" / "orvalis-hud-1.21-latest.jar.download.tmp",
        game / "mods" / "shared-7.download.tmp",
        game / "mods" / ".shared-8.jar.tmp-4242",
        game / "profiles" / "profile-2" / "mods" / "mod-3.download.tmp",
        game / "profiles" / "profile-5" / "mods" / ".mod-9-1.0.0.jar.tmp-0123456789abcdef",
        game / "profiles" / "profile-5" / ".mods.json.tmp-fedcba9876543210",
    };
    const timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const auto& file : files) {
        touch(file);
        ::utimensat(AT_FDCWD, file.c_str(), hour_ago, 0);
    }
    return files;
}

double cpu_seconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

struct Figures {
    double cpu = 0;
    double wall = 0;
};

Figures run_sweep(const fs::path& game) {
    const auto planted = plant_unfinished(game);
    rusage before{}, after{};
    ::getrusage(RUSAGE_THREAD, &before);
    const auto start = Steady::now();
    const auto now = std::chrono::system_clock::now();
    orvalis::app::remove_stale_store_temporaries(now);
    orvalis::app::remove_stale_partial_downloads(now);
    const double wall = seconds_since(start);
    ::getrusage(RUSAGE_THREAD, &after);
    for (const auto& file : planted) {
        if (fs::exists(file)) kUsage.fail("the sweep left " + file.string());
    }
    return {cpu_seconds(after) - cpu_seconds(before), wall};
}

// find over the folders the sweep walks, for the names it looks for.
Figures run_find(const std::string& find, const fs::path& game) {
    plant_unfinished(game);
    std::vector<std::string> argv = {find,
                                     (game / "versions").string(),
                                     (game / "libraries").string(),
                                     (game / "assets").string(),
                                     (game / "hud-cache").string(),
                                     (game / "mods").string(),
                                     (game / "profiles").string(),
                                     "-name", "?*.download.tmp", "-o", "-name", "?*.download", "-o",
                                     "-name", ".?*.jar.tmp-*", "-o", "-name", "orvalis-hud-*.new.jar", "-o",
                                     "-name", ".?*.json.tmp-*"};
    const auto start = Steady::now();
    auto child = orvalis::bench::spawn(argv, {.stdout_file = "/dev/null"});
    ::close(child.to_child);
    ::close(child.from_child);
    int status = 0;
    rusage usage{};
    ::wait4(child.pid, &status, 0, &usage);
    const double wall = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) kUsage.fail("find failed");
    return {cpu_seconds(usage), wall};
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const fs::path root = fs::temp_directory_path() / fmt::format("bench-startup-sweep-{}", ::getpid());
    fs::create_directories(root / "home");
    fs::create_directories(root / "data");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const fs::path game = root / "home" / ".orvalis";
    build_tree(game, options.objects);
    std::printf("game folder: %zu entries\n", entries);

    std::vector<double> sweep_cpu, find_cpu, sweep_wall, find_wall;
    // One of each first: both then start on a warm file cache.
    run_sweep(game);
    run_find(options.find, game);
    for (int round = 0; round < options.rounds; ++round) {
        Figures sweep, found;
        if (round % 2 == 0) {
            sweep = run_sweep(game);
            found = run_find(options.find, game);
        } else {
            found = run_find(options.find, game);
            sweep = run_sweep(game);
        }
        std::printf("round %d: sweep %.1f ms CPU (%.1f ms wall), find %.1f ms CPU (%.1f ms wall)\n", round + 1,
                    sweep.cpu * 1e3, sweep.wall * 1e3, found.cpu * 1e3, found.wall * 1e3);
        sweep_cpu.push_back(sweep.cpu);
        find_cpu.push_back(found.cpu);
        sweep_wall.push_back(sweep.wall);
        find_wall.push_back(found.wall);
    }
    const auto sc = orvalis::bench::stats(sweep_cpu), fc = orvalis::bench::stats(find_cpu);
    const auto sw = orvalis::bench::stats(sweep_wall), fw = orvalis::bench::stats(find_wall);
    std::printf("sweep: CPU best %.1f ms, median %.1f ms; wall best %.1f ms, median %.1f ms\n", sc.min * 1e3,
                sc.median * 1e3, sw.min * 1e3, sw.median * 1e3);
    std::printf("find:  CPU best %.1f ms, median %.1f ms; wall best %.1f ms, median %.1f ms\n", fc.min * 1e3,
                fc.median * 1e3, fw.min * 1e3, fw.median * 1e3);
    std::printf("ratio (sweep / find, wall, best round): %.2f\n", sw.min / fw.min);
    std::printf("ratio (sweep / find, CPU, best round): %.2f\n", sc.min / fc.min);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
