// What the benchmarks share: reading their `--name value` options, starting
// child processes on pipes (a standalone fixture server, curl, orvalis-cli),
// timing, and random file contents. Header only: this folder holds no
// CMakeLists.txt, so it is not taken for a benchmark.
#pragma once

#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

extern char** environ;

namespace orvalis::bench {

using Steady = std::chrono::steady_clock;

inline double seconds_since(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// The CPU time the calling thread has used. On a machine busy with other
// work a run's wall time includes its waits for a core; its CPU time does not.
inline double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One run's time on the wall and on the calling thread's CPU.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// The best of some runs, each clock on its own.
struct BestTiming {
    double wall = 1e300;
    double cpu = 1e300;
    void add(Timing t) {
        wall = std::min(wall, t.wall);
        cpu = std::min(cpu, t.cpu);
    }
};

// Runs `run` once: what it answered, and how long it took.
template <class F>
auto time_run(F&& run) {
    const double cpu_start = thread_cpu_seconds();
    const auto start = Steady::now();
    auto result = run();
    const Timing timing{seconds_since(start), thread_cpu_seconds() - cpu_start};
    return std::pair{std::move(result), timing};
}

// `size` bytes from a generator seeded with `seed`: the same bytes in every run.
inline std::string random_bytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// The smallest, middle and largest of a benchmark's figures.
struct Stats {
    double min, median, max;
};

inline Stats stats(std::vector<double> values) {
    if (values.empty()) return {0, 0, 0};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

// A benchmark's name and usage lines; `fail` prints a problem and both, and
// exits with status 2.
struct Usage {
    const char* program;
    const char* text;

    [[noreturn]] void fail(const std::string& problem) const {
        std::cerr << program << ": " << problem << "\n" << text;
        std::exit(2);
    }
};

// One `--name value` option and the field its value goes into: a count or
// size (`std::stoul`), a 32-bit count, a number of rounds (`std::stoi`) or a
// text.
struct Option {
    template <class Field>
    Option(const char* name, Field& field) : name(name), field(&field) {}

    const char* name;
    std::variant<std::size_t*, std::uint32_t*, int*, std::string*> field;
};

// Reads `--name value` pairs into the options' fields; an unknown name or a
// name without a value fails with the usage.
inline void parse_options(int argc, char** argv, const Usage& usage, std::initializer_list<Option> options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto option =
            std::find_if(options.begin(), options.end(), [&](const Option& o) { return arg == o.name; });
        if (option == options.end()) usage.fail("unknown argument " + arg);
        if (i + 1 >= argc) usage.fail("missing value after " + arg);
        const std::string value = argv[++i];
        std::visit(
            [&](auto* field) {
                using Field = std::remove_pointer_t<decltype(field)>;
                if constexpr (std::is_same_v<Field, std::string>) {
                    *field = value;
                } else if constexpr (std::is_same_v<Field, int>) {
                    *field = std::stoi(value);
                } else {
                    *field = static_cast<Field>(std::stoul(value));
                }
            },
            option->field);
    }
}

// A child process; its standard input is a pipe we hold (closing it ends a
// fixture server), its standard output a pipe when asked for.
struct Child {
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;
};

struct SpawnOptions {
    // The child's environment; empty: this process's.
    std::vector<std::string> env{};
    // Standard output on a pipe (`Child::from_child`); else into
    // `stdout_file` when one is named; else ours.
    bool pipe_stdout = false;
    std::string stdout_file{};
    // Standard error to /dev/null (lines that are not measured); else ours.
    bool discard_stderr = false;
    // Standard error on the pipe of `Child::from_child` (standard output then
    // goes to `stdout_file` or stays ours), for reading progress lines live.
    bool pipe_stderr = false;
};

inline Child spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (options.pipe_stdout) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    } else if (!options.stdout_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (options.pipe_stderr) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    } else if (options.discard_stderr) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    if (options.env.empty()) {
        for (char** e = environ; *e; ++e) envp.push_back(*e);
    } else {
        for (const auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    child.to_child = in[1];
    child.from_child = out[0];
    return child;
}

// Closes our ends of the child's pipes and waits for it; its exit status, or
// -1 when it did not exit normally.
inline int wait_for(Child& child) {
    if (child.to_child >= 0) close(child.to_child);
    if (child.from_child >= 0) close(child.from_child);
    child.to_child = child.from_child = -1;
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_line(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// A standalone fixture server (`orvalis-fixture-server --root`) serving the
// files below `root`, and the base address it printed. It ends when
// `wait_for(server.process)` closes its standard input.
struct ServedRoot {
    Child process;
    std::string base;
};

inline ServedRoot start_fixture_server(const std::string& executable, const std::filesystem::path& root,
                                       const Usage& usage, bool discard_stderr = false) {
    ServedRoot served{spawn({executable, "--root", root.string()},
                            {.pipe_stdout = true, .discard_stderr = discard_stderr}),
                      ""};
    served.base = read_line(served.process.from_child);
    if (served.base.rfind("http://", 0) != 0) usage.fail("the fixture server did not start");
    return served;
}

// Runs `argv` (a curl command line) to its end; the seconds it ran. Exits
// with status 1 when curl fails: a reference that fetched nothing is no
// reference.
inline double timed_curl(const std::vector<std::string>& argv, const SpawnOptions& options = {}) {
    const auto start = Steady::now();
    Child child = spawn(argv, options);
    const int status = wait_for(child);
    const double took = seconds_since(start);
    if (status != 0) {
        std::cerr << "curl exited with " << status << "\n";
        std::exit(1);
    }
    return took;
}

// The reference the download benchmarks race: `curl --parallel` over
// HTTP/1.1 fetching files from the fixture server at `base`, at most
// `concurrency` transfers at a time.
struct CurlParallel {
    std::string curl;
    std::uint32_t concurrency;
    std::string base;
    // Standard error to /dev/null; else curl's errors show on ours.
    bool discard_stderr = false;

    // Fetches `base/path` into `out/path` for each path (relative to the
    // server's root), listed in the config file `out.conf`; the seconds curl
    // ran. Exits with status 1 when curl fails.
    double fetch(const std::vector<std::string>& paths, const std::filesystem::path& out) const {
        const std::filesystem::path config = out.string() + ".conf";
        {
            std::ofstream list(config);
            for (const auto& path : paths) {
                list << "url = \"" << base << "/" << path << "\"\n"
                     << "output = \"" << (out / path).string() << "\"\n";
            }
        }
        // --show-error brings back the parallel progress meter: off again.
        return timed_curl({curl, "--silent", "--show-error", "--no-progress-meter", "--fail", "--create-dirs",
                           "--http1.1", "--parallel", "--parallel-max", std::to_string(concurrency), "--config",
                           config.string()},
                          {.discard_stderr = discard_stderr});
    }
};

// A reference the subject is raced against, by the name its figures carry.
struct Reference {
    std::string name;
    std::function<double(int)> run;
};

// Rounds of a subject and its references, turning the order each round so
// that none always finds the server warm; prints each round's figures.
struct RoundTimes {
    std::vector<double> subject;
    std::vector<std::vector<double>> references;  // one list per reference, in the given order
};
inline RoundTimes interleaved_rounds(int rounds, const std::function<double(int)>& subject,
                                     const std::vector<Reference>& references) {
    RoundTimes times;
    times.references.resize(references.size());
    const std::size_t tools = references.size() + 1;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> took(tools);
        for (std::size_t k = 0; k < tools; ++k) {
            const std::size_t tool = (static_cast<std::size_t>(round) + k) % tools;
            took[tool] = tool == 0 ? subject(round) : references[tool - 1].run(round);
        }
        times.subject.push_back(took[0]);
        std::printf("round %d: install %.3f s", round + 1, took[0]);
        for (std::size_t r = 0; r < references.size(); ++r) {
            times.references[r].push_back(took[r + 1]);
            std::printf(", %s %.3f s", references[r].name.c_str(), took[r + 1]);
        }
        std::printf("\n");
    }
    return times;
}

}  // namespace orvalis::bench
