// Child processes started by the launcher: the game, and short helper runs
// whose output is read back.
//
// Every child is started with posix_spawn from an argument vector, never
// through a shell, and always by an absolute program path: a bare program
// name is looked up here on the launcher's own PATH (posix_spawnp would
// search the parent's PATH anyway, so the lookup is made explicit and
// visible). The environment is the launcher's own minus the variables the
// caller names; the working directory is changed in the child only, so the
// launcher's threads never see a chdir.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orvalis::platform::process {

// What the child's standard streams are connected to.
enum class Stdio {
    Inherit,  // the launcher's own stream
    Null,     // /dev/null
    Capture,  // a pipe read back by run_and_capture
};

struct Command {
    std::string program;  // absolute or relative path, or a bare name looked up on PATH
    std::vector<std::string> args;        // after the program name
    std::vector<std::string> env_remove;  // variables dropped from the inherited environment
    std::optional<std::filesystem::path> working_dir;
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
    // The child leads a new process group (its id is the child's), so that
    // it and whatever it starts can be signalled together.
    bool own_process_group = false;
};

// How a child ended, as waitpid reported it.
struct WaitStatus {
    int raw = 0;

    bool exited() const;           // ended through exit()
    int exit_code() const;         // valid when exited()
    bool signaled() const;         // ended by a signal
    int signal() const;            // valid when signaled()
    bool success() const { return exited() && exit_code() == 0; }
    // "exit status: 1" or "signal: 9 (SIGKILL)" (with " (core dumped)" when
    // the system says so).
    std::string text() const;
};

// The first executable regular file called `name` in the directories of
// `path_variable` (a PATH value; empty and relative entries are skipped, so
// the current directory is never searched implicitly). None when nothing
// matches.
std::optional<std::filesystem::path> find_in_path(const std::string& name, const std::string& path_variable);

// The absolute program `command.program` stands for: a bare name through
// find_in_path on this process's PATH (the system's default search path
// when PATH is unset), a relative path against the launcher's current
// directory, an absolute path unchanged. ENOENT when a bare name is not
// found.
std::filesystem::path resolve_program(const std::string& program, std::error_code& error);

// This process's environment without the named variables, as
// "NAME=value" entries in their original order.
std::vector<std::string> environment_without(const std::vector<std::string>& names);

// A started child. Owns its process id until wait() has reaped it; a Child
// dropped without waiting leaves the process running (it is never killed
// behind the caller's back).
class Child {
public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    bool valid() const { return pid_ > 0; }

    // Blocks until the child ends (retrying on EINTR) and reaps it. Fails
    // with the error of waitpid, also when called a second time.
    std::optional<WaitStatus> wait(std::error_code& error);

    // Hand over the read end of a captured output stream, -1 when that
    // stream was not captured; the caller closes it from then on.
    int release_stdout() { return std::exchange(stdout_fd_, -1); }
    int release_stderr() { return std::exchange(stderr_fd_, -1); }

private:
    friend Child spawn(const Command& command, std::error_code& error);
    friend struct CaptureAccess;
    explicit Child(pid_t pid) : pid_(pid) {}

    pid_t pid_ = 0;
    int stdout_fd_ = -1;  // read ends of captured streams
    int stderr_fd_ = -1;
};

// Starts `command`. On failure `error` holds the operating system's error
// (ENOENT for a program that does not exist, EACCES for one that may not be
// run, the error of a missing working directory, ...) and the answer is an
// invalid Child.
Child spawn(const Command& command, std::error_code& error);

struct CapturedRun {
    WaitStatus status;
    std::string stdout_text;  // raw bytes, at most the run's kept output
    std::string stderr_text;  // raw bytes, at most the run's kept output
};

// Everything a captured run writes is kept.
inline constexpr std::size_t kUnboundedOutput = static_cast<std::size_t>(-1);

enum class OutputStream { Stdout, Stderr };
// Sees each piece a captured run reads as it arrives, kept or dropped, so a
// reader can look for something anywhere in a stream without holding it.
using OutputObserver = std::function<void(OutputStream stream, std::string_view piece)>;

// Starts `command` in a process group of its own with its output streams
// captured (its stdin_mode is kept, the output modes are replaced by
// Capture), reads both, and waits for it to end. What is kept is bounded,
// not what the child may write: of each stream the first `kept_output`
// bytes are kept and the rest is read and dropped, so a chatty child runs to
// its end as it would anywhere else. When the child ends, whatever is left
// of its process group is killed with SIGKILL and the output it wrote is
// collected without waiting for descendants that held the streams open.
// `limit` bounds the whole run: a child still running then is killed with
// its process group (SIGKILL), reaped, and the run fails with ETIMEDOUT.
std::optional<CapturedRun> run_and_capture(Command command, std::error_code& error,
                                           std::chrono::milliseconds limit = std::chrono::seconds(30),
                                           std::size_t kept_output = kUnboundedOutput,
                                           const OutputObserver& observe = {});

// How a long child run is told working from stuck: any output counts as
// progress, and so does a change of `probe` (for instance the size of the
// files the child writes), asked every `probe_interval`. A child that made
// no progress for `idle_limit` is stopped, however long it has run.
struct ProgressWatch {
    std::chrono::milliseconds idle_limit{std::chrono::minutes(5)};
    std::function<std::uint64_t()> probe{};
    std::chrono::milliseconds probe_interval{std::chrono::seconds(1)};
};

// run_and_capture without a limit on the whole run: the child is killed
// with its process group (SIGKILL), reaped, and the run fails with
// ETIMEDOUT only once it has made no progress for `watch.idle_limit`.
std::optional<CapturedRun> run_and_capture(Command command, std::error_code& error, const ProgressWatch& watch);

// Sends `signal` to exactly the process `pid`. Refuses 0, negative ids and
// ids above the range of pid_t with EINVAL, because kill(2) would take
// those for whole process groups. Fails with kill's error otherwise (ESRCH
// when no such process exists).
std::error_code send_signal(std::int64_t pid, int signal);

}  // namespace orvalis::platform::process
