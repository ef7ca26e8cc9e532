#include "commands/java/java_probe.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "commands/profiles/directories.hpp"
#include "platform/process.hpp"

namespace orvalis::commands::java {
namespace {

bool is_executable_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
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
                                         std::error_code& error, const ProbeOptions& options) {
    error.clear();
    platform::process::Command command;
    command.program = program;
    if (program.find('/') == std::string::npos) {
        auto found = find_in_path(program);
        if (!found) {
            error = std::make_error_code(std::errc::no_such_file_or_directory);
            return std::nullopt;
        }
        command.program = found->string();
    }
    command.args = args;
    command.env_remove = options.env_remove;
    command.stdin_mode = platform::process::Stdio::Null;

    auto run = platform::process::run_and_capture(std::move(command), error, options.limit, kProbeKeptOutput,
                                                      options.observe);
    if (!run) return std::nullopt;
    ProgramOutput result;
    if (run->status.exited()) result.exit_code = run->status.exit_code();
    result.stdout_text = std::move(run->stdout_text);
    result.stderr_text = std::move(run->stderr_text);
    return result;
}

std::optional<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds limit) {
    std::error_code ignored;
    return run_program(program, args, ignored, ProbeOptions{.limit = limit});
}

bool ran_past_probe_bounds(const std::error_code& error) {
    return error == std::errc::timed_out;
}

std::string utf8_lossy(const std::string& bytes) {
    // The page's path text already does exactly this replacement.
    return path_text(std::filesystem::path(bytes));
}

}  // namespace orvalis::commands::java
