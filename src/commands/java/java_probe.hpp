// Running a Java executable (or the system's Java locator) once and
// collecting what it printed. The probes never go through a shell: a bare
// program name is looked up on PATH here and started by its absolute path.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process.hpp"

namespace orvalis::commands::java {

// What one finished run left behind.
struct ProgramOutput {
    std::optional<int> exit_code;  // none when a signal ended it
    std::string stdout_text;       // raw bytes
    std::string stderr_text;       // raw bytes
    bool success() const { return exit_code && *exit_code == 0; }
};

// A probe that has not ended after this long is killed and counts as not
// started: a broken "java" must not hold the page's main thread forever.
inline constexpr std::chrono::seconds kProbeTimeLimit{30};
// What a probe keeps of each of its outputs. Beyond it, however much
// follows (a Java run with the player's JAVA_TOOL_OPTIONS=-Xlog:all writes
// tens of kilobytes of log lines, before its "-version" banner too), the
// output is read and dropped, never held, and never a reason to stop the
// program: the time limit ends one that never stops. A probe that looks for
// something in all of it does so as it streams (ProbeOptions::observe).
inline constexpr std::size_t kProbeKeptOutput = 64 * 1024;

// The first executable regular file named `name` in the directories of the
// PATH variable of this process (empty entries skipped); none when there is
// no PATH or nothing matches. `name` holding a '/' is not looked up.
std::optional<std::filesystem::path> find_in_path(const std::string& name);

// How a probe runs besides its program and arguments.
struct ProbeOptions {
    std::vector<std::string> env_remove{};  // variables kept from the child
    std::chrono::milliseconds limit = kProbeTimeLimit;
    // Sees all of both outputs as they stream, the dropped part too.
    platform::process::OutputObserver observe{};
};

// Runs `program` with `args`, standard input from /dev/null, both outputs
// captured (the first kProbeKeptOutput bytes of each kept), in this
// process's environment (less `options.env_remove`), and waits for it (at
// most `options.limit`); what the program started is ended with it. A
// `program` without a '/' is looked up with find_in_path. None when it
// cannot be found (ENOENT) or started (the system's error), or ran over the
// time (ETIMEDOUT); `error` says which.
std::optional<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                         std::error_code& error, const ProbeOptions& options = {});
// The same when only the outcome matters.
std::optional<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds limit = kProbeTimeLimit);

// Whether `error` of a run means the program ran but broke a probe's time bound.
bool ran_past_probe_bounds(const std::error_code& error);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(const std::string& bytes);

}  // namespace orvalis::commands::java
