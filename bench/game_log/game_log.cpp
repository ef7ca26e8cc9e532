// bench_game_log: the console (`get_game_log`) and the crash dialog
// (`get_game_crash_info`) on the log of a long session, against a
// reference that, in the same run, opens the log and reads the bytes they
// hand out once.
//
//   bench_game_log [--lines N] [--rounds R] [--cli PATH] [--other-cli PATH]
//
// The log is N lines (3,000,000 by default, about 117 MB) in a game
// folder of its own. Each side runs R rounds, alternating which goes first;
// the best round of each is compared, on the wall clock and in the CPU time
// of the thread. Memory is the largest amount this process held on its heap
// during a call beyond what it held before, against the bytes handed out.
// With --cli and --other-cli the console is also asked through two builds'
// orvalis-cli (a whole process each, one after the other, R rounds), and
// their wall time and peak resident memory are compared. The last lines are
//   console: time ratio X.XX (cpu X.XX), heap N bytes for M handed out
//   crash dialog: time ratio X.XX (cpu X.XX), heap N bytes for M handed out
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "../bench_support.hpp"
#include "commands/launch/game_process.hpp"
#include "commands/launch/logs.hpp"

// --- Heap accounting: every operator new of this process -------------------------

namespace {
std::atomic<std::int64_t> g_heap_now{0};
std::atomic<std::int64_t> g_heap_peak{0};

void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const auto now = g_heap_now.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                     static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = g_heap_peak.load();
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void counted_free(void* p) {
    if (!p) return;
    g_heap_now.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

namespace fs = std::filesystem;
namespace logs = orvalis::commands::logs;
namespace launcher = orvalis::commands::launcher;
using orvalis::bench::BestTiming;
using orvalis::bench::Timing;

constexpr orvalis::bench::Usage kUsage{
    "bench_game_log", "usage: bench_game_log [--lines N] [--rounds R] [--cli PATH] [--other-cli PATH]\n"};

struct Options {
    std::size_t lines = 3000000;
    int rounds = 7;
    std::string cli;
    std::string other_cli;
};

Options parse(int argc, char** argv) {
    Options options;
    orvalis::bench::parse_options(argc, argv, kUsage,
                                  {{"--lines", options.lines},
                                   {"--rounds", options.rounds},
                                   {"--cli", options.cli},
                                   {"--other-cli", options.other_cli}});
    if (options.rounds <= 0) kUsage.fail("rounds must be positive");
    return options;
}

// A long session's log: lines of the length the game's own lines have
// between the bursts of stack traces, about 39 bytes each.
void write_log(const fs::path& file, std::size_t lines) {
    fs::create_directories(file.parent_path());
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) kUsage.fail("cannot write " + file.string());
    char line[128];
    for (std::size_t i = 0; i < lines; ++i) {
        const int n = std::snprintf(line, sizeof line, "[%02zu:%02zu:%02zu] [Render thread/INFO]: %zu\n", i / 3600 % 24,
                                    i / 60 % 60, i % 60, i);
        std::fwrite(line, 1, static_cast<std::size_t>(n), out);
    }
    std::fclose(out);
}

// The reference: open the log, read `count` bytes at its end once, close.
std::string read_end_once(const fs::path& file, std::size_t count) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) kUsage.fail("cannot open " + file.string());
    const auto size = static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END));
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(size - count + got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

struct Measured {
    BestTiming subject;
    BestTiming reference;
    std::int64_t heap = 0;  // the largest heap growth during one call
    std::size_t handed = 0;
};

// Runs `call` (answering the bytes it handed out) and the reference R
// times each, alternating which goes first.
Measured measure(int rounds, const fs::path& file, const std::function<std::size_t()>& call,
                 const std::function<void()>& before_call = {}) {
    Measured m;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                if (before_call) before_call();
                const auto base = g_heap_now.load();
                g_heap_peak.store(base);
                auto [handed, timing] = orvalis::bench::time_run(call);
                m.heap = std::max(m.heap, g_heap_peak.load() - base);
                m.handed = handed;
                m.subject.add(timing);
            } else if (m.handed > 0) {
                auto [bytes, timing] = orvalis::bench::time_run([&] { return read_end_once(file, m.handed); });
                if (bytes.size() != m.handed) kUsage.fail("the reference read less than asked");
                m.reference.add(timing);
            }
        }
    }
    return m;
}

void report(const std::string& name, const Measured& m) {
    std::cout << std::fixed << std::setprecision(1) << name << ": subject " << m.subject.wall * 1e6 << " us (cpu "
              << m.subject.cpu * 1e6 << "), reference " << m.reference.wall * 1e6 << " us (cpu "
              << m.reference.cpu * 1e6 << ")\n";
    std::cout << std::setprecision(2) << name << ": time ratio " << m.subject.wall / m.reference.wall << " (cpu "
              << m.subject.cpu / m.reference.cpu << "), heap " << m.heap << " bytes for " << m.handed
              << " handed out\n";
}

// One whole process of `cli` asking for the console's lines: wall seconds
// and peak resident kilobytes.
std::pair<double, long> run_cli(const std::string& cli, const fs::path& home) {
    orvalis::bench::SpawnOptions options;
    options.env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(), "PATH=/usr/bin:/bin"};
    options.stdout_file = "/dev/null";
    options.discard_stderr = true;
    const auto start = orvalis::bench::Steady::now();
    auto child = orvalis::bench::spawn({cli, "invoke", "get_game_log", R"({"profileId":null,"position":0})"}, options);
    close(child.to_child);
    close(child.from_child);
    int status = 0;
    rusage usage{};
    wait4(child.pid, &status, 0, &usage);
    const double wall = orvalis::bench::seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) kUsage.fail(cli + " failed");
    return {wall, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const fs::path home = fs::temp_directory_path() / ("bench_game_log." + std::to_string(::getpid()));
    const fs::path log_dir = home / ".orvalis" / "logs";
    const fs::path file = log_dir / "latest.log";
    write_log(file, options.lines);
    std::cout << "log: " << options.lines << " lines, " << fs::file_size(file) << " bytes\n";
    // Warm the page cache, as a log the game has just written is.
    (void)read_end_once(file, static_cast<std::size_t>(fs::file_size(file)) / 2);

    // The console: a page that holds nothing yet asks for the game's lines.
    const auto console = measure(options.rounds, file, [&] {
        const auto chunk = logs::read_game_log(log_dir, 0);
        std::size_t handed = 0;
        for (const auto& line : chunk.lines) handed += line.size() + 1;
        return handed;
    });

    // The crash dialog: a game that wrote this log and ended with status 1.
    const fs::path aside = home / "written-by-the-game.log";
    const auto crash = measure(
        options.rounds, file,
        [&] {
            const auto info = launcher::get_game_crash_info();
            if (!info || !info->logTail) kUsage.fail("the crash information holds no log");
            return info->logTail->size() + 1;
        },
        [&] {
            fs::rename(file, aside);
            const auto ended = launcher::games_ended();
            orvalis::minecraft::launch::ProcessDescription game;
            game.program = "/bin/sh";
            game.args = {"-c", "exit 1"};
            game.working_dir = home;
            launcher::GAME_RUNNING = true;
            if (launcher::spawn_and_monitor_game(game, log_dir)) kUsage.fail("cannot start the stand-in game");
            if (!launcher::wait_for_games_ended(ended + 1, std::chrono::seconds(30))) kUsage.fail("the game hung");
            fs::rename(aside, file);
        });

    if (!options.cli.empty() && !options.other_cli.empty()) {
        orvalis::bench::BestTiming ours_best, other_best;
        long ours_rss = 0, other_rss = 0;
        for (int round = 0; round < options.rounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                const bool ours = (side == 0) == (round % 2 == 0);
                const auto [wall, rss] = run_cli(ours ? options.cli : options.other_cli, home);
                (ours ? ours_best : other_best).add(Timing{wall, wall});
                (ours ? ours_rss : other_rss) = std::max(ours ? ours_rss : other_rss, rss);
            }
        }
        std::cout << std::fixed << std::setprecision(1) << "console through orvalis-cli: this build " << ours_best.wall * 1e3
                  << " ms, " << ours_rss << " KiB peak; other build " << other_best.wall * 1e3 << " ms, " << other_rss
                  << " KiB peak\n";
    }
    report("console", console);
    report("crash dialog", crash);
    fs::remove_all(home);
    return 0;
}
