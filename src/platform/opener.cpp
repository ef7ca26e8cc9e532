#include "platform/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/platform.hpp"

extern char** environ;

namespace orvalis::platform {
namespace fs = std::filesystem;

namespace {

// Written by set_folder_opener (tests), read by open_in_file_browser.
std::mutex FOLDER_OPENER_MUTEX;
std::optional<std::string> FOLDER_OPENER_OVERRIDE;

std::string os_error(int error) {
    return fmt::format("{} (os error {})", std::error_code(error, std::generic_category()).message(), error);
}

bool is_executable_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Destroys posix_spawn's attribute objects on every exit path.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

std::optional<fs::path> find_program(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        fs::path path{std::string(name)};
        if (path.is_absolute() && is_executable_file(path)) return path;
        return std::nullopt;
    }
    const char* search = std::getenv("PATH");
    std::string_view dirs = search && *search ? search : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue;  // a relative PATH entry depends on the working directory
        fs::path candidate = fs::path(std::string(dir)) / std::string(name);
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

Status spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    if (!program.is_absolute()) return fail(os_error(ENOENT));
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.native());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnActions file_actions;
    posix_spawn_file_actions_addopen(&file_actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, program.c_str(), &file_actions.actions, nullptr, argv.data(), environ);
    if (error != 0) return fail(os_error(error));
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Status open_with_system_handler(std::string_view target) {
    std::string opener;
    {
        std::lock_guard lock(FOLDER_OPENER_MUTEX);
        opener = FOLDER_OPENER_OVERRIDE.value_or(std::string(current().folder_opener));
    }
    auto program = find_program(opener);
    if (!program) return fail(os_error(ENOENT));
    return spawn_detached(*program, {std::string(target)});
}

Status open_in_file_browser(const fs::path& directory) { return open_with_system_handler(directory.native()); }

void set_folder_opener(std::optional<std::string> program) {
    std::lock_guard lock(FOLDER_OPENER_MUTEX);
    FOLDER_OPENER_OVERRIDE = std::move(program);
}

}  // namespace orvalis::platform
