#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace orvalis::platform::process {
namespace {

std::error_code os_error(int value) { return {value, std::generic_category()}; }

// Closes a descriptor once, whatever path leaves the scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int release() { return std::exchange(fd, -1); }
};

// A pipe whose ends are not inherited by children started meanwhile from
// other threads.
std::error_code make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
#if defined(__linux__)
    if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
#else
    if (::pipe(fds) != 0) return os_error(errno);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    read_end.fd = fds[0];
    write_end.fd = fds[1];
    return {};
}

struct FileActions {
    posix_spawn_file_actions_t actions;
    bool ready = false;
    FileActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
    ~FileActions() {
        if (ready) posix_spawn_file_actions_destroy(&actions);
    }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    bool ready = false;
    SpawnAttributes() { ready = posix_spawnattr_init(&attributes) == 0; }
    ~SpawnAttributes() {
        if (ready) posix_spawnattr_destroy(&attributes);
    }
};

bool is_executable_file(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string default_search_path() {
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/usr/bin:/bin";
    std::string value(size, '\0');
    ::confstr(_CS_PATH, value.data(), size);
    value.resize(size - 1);
    return value;
}

std::string_view signal_name(int signal) {
    switch (signal) {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        case SIGILL: return "SIGILL";
        case SIGTRAP: return "SIGTRAP";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGKILL: return "SIGKILL";
        case SIGUSR1: return "SIGUSR1";
        case SIGSEGV: return "SIGSEGV";
        case SIGUSR2: return "SIGUSR2";
        case SIGPIPE: return "SIGPIPE";
        case SIGALRM: return "SIGALRM";
        case SIGTERM: return "SIGTERM";
        default: return {};
    }
}

void add_stream(posix_spawn_file_actions_t& actions, Stdio mode, int target, int capture_write_end) {
    switch (mode) {
        case Stdio::Inherit:
#if defined(__APPLE__)
            // POSIX_SPAWN_CLOEXEC_DEFAULT closes what is not named here.
            posix_spawn_file_actions_addinherit_np(&actions, target);
#endif
            break;
        case Stdio::Null:
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                             0);
            break;
        case Stdio::Capture:
            if (target == STDIN_FILENO) {
                posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_RDONLY, 0);
            } else {
                posix_spawn_file_actions_adddup2(&actions, capture_write_end, target);
            }
            break;
    }
}

}  // namespace

bool WaitStatus::exited() const { return WIFEXITED(raw); }
int WaitStatus::exit_code() const { return WEXITSTATUS(raw); }
bool WaitStatus::signaled() const { return WIFSIGNALED(raw); }
int WaitStatus::signal() const { return WTERMSIG(raw); }

std::string WaitStatus::text() const {
    if (exited()) return fmt::format("exit status: {}", exit_code());
    if (signaled()) {
        std::string out = fmt::format("signal: {}", signal());
        if (auto name = signal_name(signal()); !name.empty()) out += fmt::format(" ({})", name);
#ifdef WCOREDUMP
        if (WCOREDUMP(raw)) out += " (core dumped)";
#endif
        return out;
    }
    return fmt::format("wait status: {}", raw);
}

std::optional<std::filesystem::path> find_in_path(const std::string& name, const std::string& path_variable) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    std::string_view rest = path_variable;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(std::string(entry)) / name;
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::filesystem::path resolve_program(const std::string& program, std::error_code& error) {
    error.clear();
    if (program.empty()) {
        error = os_error(ENOENT);
        return {};
    }
    if (program.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        auto found = find_in_path(program, path ? std::string(path) : default_search_path());
        if (!found) {
            error = os_error(ENOENT);
            return {};
        }
        return *found;
    }
    std::filesystem::path p(program);
    if (p.is_absolute()) return p;
    auto absolute = std::filesystem::absolute(p, error);
    if (error) return {};
    return absolute;
}

std::vector<std::string> environment_without(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view item(*entry);
        const auto equals = item.find('=');
        const std::string_view name = item.substr(0, equals);
        bool dropped = false;
        for (const auto& n : names) {
            if (name == n) {
                dropped = true;
                break;
            }
        }
        if (!dropped) out.emplace_back(item);
    }
    return out;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        if (stdout_fd_ >= 0) ::close(stdout_fd_);
        if (stderr_fd_ >= 0) ::close(stderr_fd_);
        pid_ = std::exchange(other.pid_, 0);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
        stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    }
    return *this;
}

Child::~Child() {
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
    if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

std::optional<WaitStatus> Child::wait(std::error_code& error) {
    error.clear();
    if (pid_ <= 0) {
        error = os_error(ECHILD);
        return std::nullopt;
    }
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        error = os_error(errno);
        return std::nullopt;
    }
    pid_ = 0;
    return WaitStatus{status};
}

Child spawn(const Command& command, std::error_code& error) {
    error.clear();
    const std::filesystem::path program = resolve_program(command.program, error);
    if (error) return Child{};

    std::vector<std::string> args;
    args.reserve(command.args.size() + 1);
    args.push_back(program.string());
    args.insert(args.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env = environment_without(command.env_remove);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    Fd out_read, out_write, err_read, err_write;
    if (command.stdout_mode == Stdio::Capture) {
        if ((error = make_pipe(out_read, out_write))) return Child{};
    }
    if (command.stderr_mode == Stdio::Capture) {
        if ((error = make_pipe(err_read, err_write))) return Child{};
    }

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ready || !attributes.ready) {
        error = os_error(ENOMEM);
        return Child{};
    }
    if (command.working_dir) {
        if (int rc = posix_spawn_file_actions_addchdir_np(&actions.actions, command.working_dir->c_str())) {
            error = os_error(rc);
            return Child{};
        }
    }
    add_stream(actions.actions, command.stdin_mode, STDIN_FILENO, -1);
    add_stream(actions.actions, command.stdout_mode, STDOUT_FILENO, out_write.fd);
    add_stream(actions.actions, command.stderr_mode, STDERR_FILENO, err_write.fd);

    // The child gets its three standard streams and nothing else of the
    // launcher's: no log file, no sockets, no pipes of other children.
#if defined(__APPLE__)
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_CLOEXEC_DEFAULT | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
#else
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
#endif
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
#endif
    short flags = 0;
    if (command.own_process_group && posix_spawnattr_getflags(&attributes.attributes, &flags) == 0) {
        // A group of its own, led by the child: what it starts can be ended with it.
        posix_spawnattr_setpgroup(&attributes.attributes, 0);
        posix_spawnattr_setflags(&attributes.attributes, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
    }
    // Signals the launcher ignores or blocks are not the game's business.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);

    pid_t pid = 0;
    if (int rc = posix_spawn(&pid, program.c_str(), &actions.actions, &attributes.attributes, argv.data(),
                             envp.data())) {
        error = os_error(rc);
        return Child{};
    }
    Child child(pid);
    child.stdout_fd_ = out_read.release();
    child.stderr_fd_ = err_read.release();
    return child;
}

namespace {

// When a captured run is given up: at a fixed deadline, or after a time
// without progress.
class RunClock {
public:
    using Clock = std::chrono::steady_clock;

    static RunClock whole_run(std::chrono::milliseconds limit) {
        RunClock clock;
        clock.deadline_ = Clock::now() + limit;
        return clock;
    }
    static RunClock watching(const ProgressWatch& watch) {
        RunClock clock;
        clock.watch_ = &watch;
        clock.last_progress_ = Clock::now();
        if (watch.probe) {
            clock.last_probe_ = watch.probe();
            clock.next_probe_ = clock.last_progress_ + watch.probe_interval;
        }
        return clock;
    }

    void saw_output() {
        if (watch_) last_progress_ = Clock::now();
    }

    // How long to wait for output now; zero or less: give up.
    std::chrono::milliseconds wait() {
        const auto now = Clock::now();
        if (!watch_) return std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
        if (watch_->probe && now >= next_probe_) {
            const std::uint64_t value = watch_->probe();
            if (value != last_probe_) {
                last_probe_ = value;
                last_progress_ = now;
            }
            next_probe_ = now + watch_->probe_interval;
        }
        auto until = last_progress_ + watch_->idle_limit;
        if (until <= now) return std::chrono::milliseconds(0);
        if (watch_->probe) until = std::min(until, next_probe_);
        return std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(until - now));
    }

private:
    RunClock() = default;
    Clock::time_point deadline_{};
    const ProgressWatch* watch_ = nullptr;
    Clock::time_point last_progress_{};
    Clock::time_point next_probe_{};
    std::uint64_t last_probe_ = 0;
};

// Whether the child `pid` has ended, without reaping it: while it stays
// unreaped its process id, and with it the id of its process group, cannot
// be taken by another process, so the group can still be signalled safely.
bool ended_unreaped(pid_t pid) {
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    return rc == 0 && info.si_pid == pid;
}

// A descriptor that becomes readable when the child ends (Linux), or -1:
// the run then looks at the child every kExitLookInterval instead.
int open_exit_notice(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

constexpr std::chrono::milliseconds kExitLookInterval{20};

// Reads of a stream after the child ended: more than a full pipe holds.
constexpr int kMaxReadsAfterEnd = 256;

// Reads what `fd` holds into `sink`, keeping at most `kept` bytes of the
// stream in all and dropping the rest. Answers false once the stream is at
// its end or failed (the descriptor is then closed and set to -1).
bool read_into(int& fd, std::string& sink, std::size_t kept, char* buffer, std::size_t size,
               const std::function<void(std::string_view)>& observe) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n > 0) {
        if (observe) observe(std::string_view(buffer, static_cast<std::size_t>(n)));
        const std::size_t room = kept - std::min(kept, sink.size());
        sink.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        return true;
    }
    if (n < 0 && errno == EINTR) return true;
    if (n < 0 && errno == EAGAIN) return false;
    ::close(fd);
    fd = -1;
    return false;
}

}  // namespace

struct CaptureAccess {
    static int& out(Child& c) { return c.stdout_fd_; }
    static int& err(Child& c) { return c.stderr_fd_; }

    // The child leads a process group of its own, and the whole group ends
    // with it: a helper that leaves a process behind (a script's background
    // job, a wrapper's child) holding the output open neither keeps the run
    // waiting nor outlives it.
    static std::optional<CapturedRun> run(Command command, std::error_code& error, RunClock clock,
                                          std::size_t kept_output = kUnboundedOutput,
                                          const OutputObserver& observe = {}) {
        command.stdout_mode = Stdio::Capture;
        command.stderr_mode = Stdio::Capture;
        command.own_process_group = true;
        Child child = spawn(command, error);
        if (error) return std::nullopt;
        const pid_t pid = child.pid();
        Fd exit_notice(open_exit_notice(pid));

        CapturedRun run;
        int& out_fd = out(child);
        int& err_fd = err(child);
        bool timed_out = false;
        bool ended = false;
        char buffer[8192];
        const auto observer_of = [&observe](OutputStream stream) -> std::function<void(std::string_view)> {
            if (!observe) return {};
            return [&observe, stream](std::string_view piece) { observe(stream, piece); };
        };
        const auto observe_out = observer_of(OutputStream::Stdout);
        const auto observe_err = observer_of(OutputStream::Stderr);
        while (!ended) {
            const auto left = clock.wait();
            if (left.count() <= 0) {
                timed_out = true;
                break;
            }
            pollfd fds[3];
            nfds_t count = 0;
            if (out_fd >= 0) fds[count++] = pollfd{out_fd, POLLIN, 0};
            if (err_fd >= 0) fds[count++] = pollfd{err_fd, POLLIN, 0};
            if (exit_notice.fd >= 0) fds[count++] = pollfd{exit_notice.fd, POLLIN, 0};
            auto wait = left;
            if (exit_notice.fd < 0) wait = std::min(wait, kExitLookInterval);
            const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(wait.count(), INT_MAX)));
            if (ready < 0) {
                if (errno == EINTR) continue;
                error = os_error(errno);
                break;
            }
            for (nfds_t i = 0; i < count; ++i) {
                if (fds[i].revents == 0) continue;
                if (fds[i].fd == exit_notice.fd) {
                    ended = true;
                    continue;
                }
                const bool is_out = fds[i].fd == out_fd;
                if (read_into(is_out ? out_fd : err_fd, is_out ? run.stdout_text : run.stderr_text, kept_output,
                              buffer, sizeof buffer, is_out ? observe_out : observe_err)) {
                    clock.saw_output();
                }
            }
            if (exit_notice.fd < 0) ended = ended_unreaped(pid);
        }
        // Whatever is left of the group goes now: on a failure all of it,
        // after the child's own end what it left behind.
        ::kill(-pid, SIGKILL);
        if (timed_out || error) {
            std::error_code ignored;
            child.wait(ignored);
            if (!error) error = os_error(ETIMEDOUT);
            return std::nullopt;
        }
        // What the child wrote before it ended is in the pipes; what is not
        // there by now is not waited for, nor what a descendant that left
        // the group goes on writing.
        for (int* fd : {&out_fd, &err_fd}) {
            if (*fd < 0) continue;
            ::fcntl(*fd, F_SETFL, ::fcntl(*fd, F_GETFL) | O_NONBLOCK);
            std::string& sink = fd == &out_fd ? run.stdout_text : run.stderr_text;
            const auto& observer = fd == &out_fd ? observe_out : observe_err;
            for (int reads = 0; reads < kMaxReadsAfterEnd && *fd >= 0; ++reads) {
                if (!read_into(*fd, sink, kept_output, buffer, sizeof buffer, observer)) break;
            }
        }
        auto status = child.wait(error);
        if (!status) return std::nullopt;
        run.status = *status;
        return run;
    }
};

std::optional<CapturedRun> run_and_capture(Command command, std::error_code& error, std::chrono::milliseconds limit,
                                           std::size_t kept_output, const OutputObserver& observe) {
    return CaptureAccess::run(std::move(command), error, RunClock::whole_run(limit), kept_output, observe);
}

std::optional<CapturedRun> run_and_capture(Command command, std::error_code& error, const ProgressWatch& watch) {
    return CaptureAccess::run(std::move(command), error, RunClock::watching(watch));
}

std::error_code send_signal(std::int64_t pid, int signal) {
    if (pid <= 0 || pid > static_cast<std::int64_t>(std::numeric_limits<pid_t>::max())) return os_error(EINVAL);
    if (::kill(static_cast<pid_t>(pid), signal) != 0) return os_error(errno);
    return {};
}

}  // namespace orvalis::platform::process
