#include "commands/profiles/directories.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "commands/accounts/accounts.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "platform/credential_store.hpp"
#include "platform/platform.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands {
namespace {

// The directory commands log with the settings commands, where the page
// looks for them.
constexpr std::string_view kLogTarget = "orvalis_lib::commands::settings";

constexpr std::string_view kNotAnInstallation =
    "Directory does not appear to be a valid Minecraft installation. It should contain a 'versions', "
    "'libraries', or 'assets' folder.";

std::string errno_text(int code) { return std::generic_category().message(code); }

// Creates `dir` with its parents (0777 less the umask); fine when it exists.
Status create_dir_all(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    return {};
}

// Closes a directory stream on every exit path.
struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir) closedir(dir);
    }
};

// Names in `dir` (an open directory stream) in listing order, "." and ".."
// left out.
std::vector<std::string> list_names(DIR* dir) {
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    return names;
}

// Removes `name` inside the directory `parent_fd` and, for a directory,
// everything below it. Never follows a symbolic link: a link is removed as
// a link, and each directory is opened with O_NOFOLLOW relative to its
// parent, so swapping a directory for a link mid-way cannot redirect the
// removal elsewhere. Answers 0 or the errno that stopped it.
int remove_tree_at(int parent_fd, const std::string& name) {
    struct stat st {};
    if (fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return unlinkat(parent_fd, name.c_str(), 0) == 0 ? 0 : errno;

    int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        int code = errno;
        close(fd);
        return code;
    }
    DirCloser closer{dir};
    for (const auto& child : list_names(dir)) {
        if (int code = remove_tree_at(dirfd(dir), child); code != 0) return code;
    }
    return unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

bool is_dir(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// versions/N counts when N is a directory holding N.json.
std::uint32_t count_versions(const std::filesystem::path& versions) {
    DirCloser dir{opendir(versions.c_str())};
    if (!dir.dir) return 0;
    std::uint32_t count = 0;
    for (const auto& name : list_names(dir.dir)) {
        auto entry = versions / name;
        if (is_dir(entry) && path_exists(entry / (name + ".json"))) ++count;
    }
    return count;
}

Result<std::filesystem::path> executable_path() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return fail(errno_text(ENAMETOOLONG));
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return std::filesystem::path(buffer);
#else
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    return path;
#endif
}

}  // namespace

std::filesystem::path get_data_dir() {
    auto base = platform::user_data_dir();
    return (base ? *base : std::filesystem::path(".")) / "Orvalis";
}

std::filesystem::path get_game_dir() {
    auto home = platform::home_dir();
    return (home ? *home : std::filesystem::path(".")) / ".orvalis";
}

std::filesystem::path get_lock_path(std::string_view name) {
    return get_game_dir() / "locks" / (std::string(name) + ".lock");
}

std::filesystem::path get_settings_path() {
    auto dir = get_data_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir / "settings.json";
}

std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

Result<std::string> get_data_directory() {
    auto dir = get_data_dir();
    if (auto made = create_dir_all(dir); !made) return fail("Failed to create data directory: " + made.error());
    logging::debug(kLogTarget, "Data directory: {}", paths::quoted_path(dir));
    return path_text(dir);
}

Result<std::string> get_config_directory() {
    auto dir = get_data_dir();
    if (auto made = create_dir_all(dir); !made) return fail("Failed to create config directory: " + made.error());
    return path_text(dir);
}

Result<std::string> get_logs_directory() {
    auto dir = get_data_dir() / "logs";
    if (auto made = create_dir_all(dir); !made) return fail("Failed to create logs directory: " + made.error());
    return path_text(dir);
}

std::string get_java_directory() { return path_text(get_data_dir() / "java"); }

Result<std::string> get_game_directory() {
    auto dir = get_game_dir();
    if (auto made = create_dir_all(dir); !made) return fail("Failed to create game directory: " + made.error());
    return path_text(dir);
}

Result<std::string> get_install_directory() {
    auto exe = executable_path();
    if (!exe) return fail("Failed to get executable path: " + exe.error());
    auto parent = exe->parent_path();
    return path_text(parent.empty() ? *exe : parent);
}

Status clear_data_directory() {
    logging::warn(kLogTarget, "Clearing data directory!");

    // Tokens first, so none outlives the wipe even if a removal below fails.
    const std::string service = accounts::credential_service_name();
    if (auto wiped = platform::credential_store()->remove_all(service); !wiped) {
        logging::warn(kLogTarget, "Could not delete the stored account tokens: {}", wiped.error());
    }

    const auto data_dir = get_data_dir();
    if (int fd = open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        DIR* dir = fdopendir(fd);
        if (!dir) close(fd);
        DirCloser closer{dir};
        if (dir) {
            for (const auto& name : list_names(dir)) {
                if (int code = remove_tree_at(dirfd(dir), name); code != 0) {
                    return fail("Failed to remove " + path_text(name) + ": " + errno_text(code));
                }
            }
        }
    }

    const auto game_dir = get_game_dir();
    struct stat st {};
    if (lstat(game_dir.c_str(), &st) == 0) {
        auto parent = game_dir.parent_path();
        int parent_fd = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent_fd < 0) return fail("Failed to remove game directory: " + errno_text(errno));
        int code = remove_tree_at(parent_fd, game_dir.filename().string());
        close(parent_fd);
        if (code != 0) return fail("Failed to remove game directory: " + errno_text(code));
    }
    return {};
}

DirectoryValidation validate_minecraft_directory(const std::string& path) {
    DirectoryValidation answer;
    answer.path = path;
    const std::filesystem::path dir(path);

    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        answer.reason = "Directory does not exist";
        return answer;
    }
    if (!S_ISDIR(st.st_mode)) {
        answer.reason = "Path is not a directory";
        return answer;
    }

    answer.has_versions = is_dir(dir / "versions");
    answer.has_libraries = is_dir(dir / "libraries");
    answer.has_assets = is_dir(dir / "assets");
    if (answer.has_versions) answer.version_count = count_versions(dir / "versions");

    answer.valid = answer.has_versions || answer.has_libraries || answer.has_assets ||
                   path_exists(dir / "launcher_profiles.json") || path_exists(dir / "launcher_profiles_microsoft_store.json");
    if (!answer.valid) answer.reason = std::string(kNotAnInstallation);
    return answer;
}

void register_directory_commands() {
    auto text_answer = [](Result<std::string> (*getter)()) {
        return [getter](const lib::Args&) -> Result<OJson> {
            auto text = getter();
            if (!text) return text.failure();
            return OJson(*text);
        };
    };
    lib::bind("get_data_directory", text_answer(&get_data_directory));
    lib::bind("get_config_directory", text_answer(&get_config_directory));
    lib::bind("get_logs_directory", text_answer(&get_logs_directory));
    lib::bind("get_game_directory", text_answer(&get_game_directory));
    lib::bind("get_install_directory", text_answer(&get_install_directory));
    lib::bind("get_java_directory", [](const lib::Args&) -> Result<OJson> { return OJson(get_java_directory()); });
    lib::bind("clear_data_directory", [](const lib::Args&) -> Result<OJson> {
        if (auto cleared = clear_data_directory(); !cleared) return cleared.failure();
        return OJson(nullptr);
    });
    lib::bind("validate_minecraft_directory", [](const lib::Args& args) -> Result<OJson> {
        return jr::to_ojson(validate_minecraft_directory(args.str(0)));
    });
}

}  // namespace orvalis::commands
