#include "commands/java/java_probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "commands/profiles/directories.hpp"

extern char** environ;

namespace orvalis::commands::java {
namespace {

// Closes a descriptor on every exit path.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Both ends close-on-exec, so children started meanwhile by other threads
// do not inherit them (the child gets its copies through dup2).
bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    read_end.fd = fds[0];
    write_end.fd = fds[1];
    ::fcntl(read_end.fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(write_end.fd, F_SETFD, FD_CLOEXEC);
    return true;
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Waits for the child; none when it was ended by a signal.
std::optional<int> reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> find_in_path(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const char* path_var = std::getenv("PATH");
    if (!path_var) return std::nullopt;
    std::string_view dirs = path_var;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string_view::npos) end = dirs.size();
        auto dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            auto candidate = std::filesystem::path(std::string(dir)) / name;
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds limit) {
    std::filesystem::path executable = program;
    if (program.find('/') == std::string::npos) {
        auto found = find_in_path(program);
        if (!found) return std::nullopt;
        executable = *found;
    }

    Fd out_read, out_write, err_read, err_write;
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) return std::nullopt;

    SpawnActions spawn_actions;
    posix_spawn_file_actions_addopen(&spawn_actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn_actions.actions, out_write.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn_actions.actions, err_write.fd, STDERR_FILENO);

    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(executable.string());
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawn(&pid, executable.c_str(), &spawn_actions.actions, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    out_write.reset();
    err_write.reset();

    ProgramOutput result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
    std::string* targets[2] = {&result.stdout_text, &result.stderr_text};
    int open_count = 2;
    bool timed_out = false;
    char buffer[4096];
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // the descriptor itself is closed by its guard
                --open_count;
            }
        }
    }
    if (timed_out) {
        ::kill(pid, SIGKILL);
        reap(pid);
        return std::nullopt;
    }
    result.exit_code = reap(pid);
    return result;
}

std::string utf8_lossy(const std::string& bytes) {
    // The page's path text already does exactly this replacement.
    return path_text(std::filesystem::path(bytes));
}

}  // namespace orvalis::commands::java
