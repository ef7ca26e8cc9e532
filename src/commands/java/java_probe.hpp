// Running a Java executable (or the system's Java locator) once and
// collecting what it printed. The probes never go through a shell: a bare
// program name is looked up on PATH here and started by its absolute path.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The first executable regular file named `name` in the directories of the
// PATH variable of this process (empty entries skipped); none when there is
// no PATH or nothing matches. `name` holding a '/' is not looked up.
std::optional<std::filesystem::path> find_in_path(const std::string& name);

// Runs `program` with `args`, standard input from /dev/null, both outputs
// captured, in this process's environment, and waits for it (at most
// `limit`). A `program` without a '/' is looked up with find_in_path.
// None when it cannot be found or started, or ran over the limit.
std::optional<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds limit = kProbeTimeLimit);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(const std::string& bytes);

}  // namespace orvalis::commands::java
