#include "platform/os_version.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace orvalis::platform {
namespace {

using text::trim_blanks;

// One os-release value: unquoted, or in '"' (with backslash escapes) or '\''.
std::string os_release_value(std::string_view raw) {
    raw = trim_blanks(raw);
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
        return std::string(raw.substr(1, raw.size() - 2));
    }
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        raw = raw.substr(1, raw.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            out += raw[i];
        }
        return out;
    }
    return std::string(raw);
}

#if !defined(__APPLE__)
std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}
#endif

// Closes a descriptor on every way out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::string macos_version_text(const std::optional<std::string>& sw_vers_output) {
    if (!sw_vers_output || !utf8::valid(*sw_vers_output)) return "macOS";
    return "macOS " + std::string(trim_blanks(*sw_vers_output));
}

std::string linux_version_text(const std::optional<std::string>& os_release) {
    if (!os_release) return "Linux";
    std::map<std::string, std::string, std::less<>> values;
    std::string_view text = *os_release;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trim_blanks(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        values[std::string(line.substr(0, eq))] = os_release_value(line.substr(eq + 1));
    }
    auto value = [&](std::string_view key) -> std::string {
        auto it = values.find(key);
        if (it == values.end() || !utf8::valid(it->second)) return {};
        return std::string(trim_blanks(it->second));
    };
    if (auto pretty = value("PRETTY_NAME"); !pretty.empty()) return pretty;
    auto name = value("NAME");
    auto version = value("VERSION_ID");
    if (!name.empty() && !version.empty()) return name + " " + version;
    if (!name.empty()) return name;
    return "Linux";
}

std::optional<std::string> capture_program_output(const std::string& program, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    Fd read_end{fds[0]};
    Fd write_end{fds[1]};
    // Other children started meanwhile must not inherit the pipe.
    fcntl(read_end.fd, F_SETFD, FD_CLOEXEC);
    fcntl(write_end.fd, F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    struct ActionsGuard {
        posix_spawn_file_actions_t* actions;
        ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
    } actions_guard{&actions};
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> argv_storage;
    argv_storage.reserve(args.size() + 1);
    argv_storage.push_back(program);
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) return std::nullopt;
    close(write_end.fd);
    write_end.fd = -1;

    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(read_end.fd, buffer, sizeof(buffer));
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return output;
}

std::string os_version() {
#if defined(__APPLE__)
    return macos_version_text(capture_program_output("/usr/bin/sw_vers", {"-productVersion"}));
#else
    auto text = read_file("/etc/os-release");
    if (!text) text = read_file("/usr/lib/os-release");
    return linux_version_text(text);
#endif
}

}  // namespace orvalis::platform
