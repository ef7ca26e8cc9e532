#include "platform/memory.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace orvalis::platform {
namespace {

using text::trim_blanks;

// Set by tests through set_total_memory_mb_for_test; read by total_memory_mb().
// Zero means "not set" (no machine has 0 MiB).
std::atomic<std::uint64_t> g_memory_override{0};

// The most of a probe's output that is kept; hw.memsize is one short line.
constexpr std::size_t kMaxProbeOutput = 4096;

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Runs `program` with `argv` (no shell), standard input and error on
// /dev/null, and answers what it wrote on standard output. The exit status
// is not looked at.
std::optional<std::string> capture_output(const std::filesystem::path& program, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    // Only the dup2'ed copy may reach the child (pipe2 is missing on macOS).
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }

    std::string out;
    char buffer[512];
    for (;;) {
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Keep reading past the cap so the child never blocks on a full pipe.
        if (out.size() < kMaxProbeOutput) out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out.size() > kMaxProbeOutput) out.resize(kMaxProbeOutput);
    return out;
}

std::uint64_t probe_sysctl(const MemorySources& sources) {
    std::string search;
    if (sources.search_path) {
        search = *sources.search_path;
    } else if (const char* path = std::getenv("PATH")) {
        search = path;
    }
    auto program = find_program("sysctl", search);
    if (!program) return kFallbackMemoryMb;
    auto output = capture_output(*program, {"sysctl", "-n", "hw.memsize"});
    if (!output) return kFallbackMemoryMb;
    return parse_memsize_mb(*output).value_or(kFallbackMemoryMb);
}

std::uint64_t probe_meminfo(const MemorySources& sources) {
    std::ifstream in(sources.meminfo, std::ios::binary);
    if (!in) return kFallbackMemoryMb;
    std::stringstream text;
    text << in.rdbuf();
    return parse_meminfo_mb(text.str()).value_or(kFallbackMemoryMb);
}

}  // namespace

std::optional<std::uint64_t> parse_memsize_mb(std::string_view output) {
    if (!utf8::valid(output)) return std::nullopt;
    std::string_view number = trim_blanks(output);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    auto bytes = parse_u64(number);
    if (!bytes) return std::nullopt;
    return *bytes / kBytesPerMb;
}

std::optional<std::uint64_t> parse_meminfo_mb(std::string_view text) {
    constexpr std::string_view kKey = "MemTotal:";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.substr(0, kKey.size()) != kKey) continue;
        std::string_view rest = trim_blanks(line.substr(kKey.size()));
        constexpr std::string_view kUnit = "kB";
        if (rest.size() < kUnit.size() || rest.substr(rest.size() - kUnit.size()) != kUnit) return std::nullopt;
        auto kib = parse_u64(trim_blanks(rest.substr(0, rest.size() - kUnit.size())));
        if (!kib) return std::nullopt;
        return *kib / 1024;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_program(std::string_view program, std::string_view search_path) {
    std::size_t start = 0;
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string_view::npos) end = search_path.size();
        std::filesystem::path dir(search_path.substr(start, end - start));
        start = end + 1;
        if (dir.empty() || !dir.is_absolute()) continue;
        std::filesystem::path candidate = dir / program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::uint64_t total_memory_mb(const PlatformRow& row, const MemorySources& sources) {
    return row.os == Os::MacOs ? probe_sysctl(sources) : probe_meminfo(sources);
}

std::uint64_t total_memory_mb() {
    if (std::uint64_t forced = g_memory_override.load(); forced != 0) return forced;
    return total_memory_mb(current());
}

void set_total_memory_mb_for_test(std::optional<std::uint64_t> mb) { g_memory_override = mb.value_or(0); }

}  // namespace orvalis::platform
