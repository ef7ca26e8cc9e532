#include "commands/java/java.hpp"

#include "commands/profiles/directories.hpp"
#include "commands/java/java_choice.hpp"
#include "commands/java/java_detection.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"

namespace orvalis::commands::java {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);  // follows links: a dangling one is missing
}

fs::path bundled_executable(const ManagedRuntime& runtime) {
    return executable_in(runtime, get_orvalis_dir() / runtime.directory);
}

std::optional<std::string> bundled_path(const ManagedRuntime& runtime) {
    auto executable = bundled_executable(runtime);
    if (!path_exists(executable)) return std::nullopt;
    return path_text(executable);
}

ManagedJavaStatus status_of(const ManagedRuntime& runtime) {
    ManagedJavaStatus status;
    status.path = bundled_path(runtime);
    status.installed = status.path.has_value();
    status.version = std::string(runtime.version);
    status.major_version = runtime.major_version;
    return status;
}

OJson optional_text(const std::optional<std::string>& value) { return value ? OJson(*value) : OJson(nullptr); }

}  // namespace

OJson to_json(const ManagedJavaStatus& status) {
    OJson out = OJson::object();
    out["installed"] = status.installed;
    out["path"] = optional_text(status.path);
    out["version"] = status.version;
    out["majorVersion"] = status.major_version;
    return out;
}

fs::path get_orvalis_dir() { return get_data_dir(); }

fs::path executable_in(const ManagedRuntime& runtime, const fs::path& dir, const platform::PlatformRow& row) {
    return dir / runtime.folder / row.java_in_runtime;
}

fs::path get_java_executable_in(const fs::path& dir) { return executable_in(kJava27, dir); }
fs::path get_java_8_executable_in(const fs::path& dir) { return executable_in(kJava8, dir); }
fs::path get_neoforge_jdk_executable_in(const fs::path& dir) { return executable_in(kNeoForgeJdk25, dir); }
fs::path get_neoforge_jdk21_executable_in(const fs::path& dir) { return executable_in(kNeoForgeJdk21, dir); }

fs::path get_bundled_java_executable() { return bundled_executable(kJava27); }
fs::path get_bundled_java_8_executable() { return bundled_executable(kJava8); }
fs::path get_bundled_neoforge_jdk_executable() { return bundled_executable(kNeoForgeJdk25); }
fs::path get_bundled_neoforge_jdk21_executable() { return bundled_executable(kNeoForgeJdk21); }

std::optional<std::string> get_bundled_java_path() { return bundled_path(kJava27); }
std::optional<std::string> get_bundled_java_8_path() { return bundled_path(kJava8); }
std::optional<std::string> get_bundled_neoforge_jdk_path() { return bundled_path(kNeoForgeJdk25); }
std::optional<std::string> get_bundled_neoforge_jdk21_path() { return bundled_path(kNeoForgeJdk21); }

ManagedJavaStatus check_bundled_java() {
    const auto runtime_dir = get_orvalis_dir() / kJava27.directory;
    if (path_exists(runtime_dir / kFormerJava21Folder)) {
        logging::info(kLogTarget, "Migrating from Java 21 to 27: removing old bundled Java");
        std::error_code ignored;  // the status below reports whatever is left
        fs::remove_all(runtime_dir, ignored);
    }
    return status_of(kJava27);
}
ManagedJavaStatus check_bundled_java_8() { return status_of(kJava8); }
ManagedJavaStatus check_bundled_neoforge_jdk() { return status_of(kNeoForgeJdk25); }
ManagedJavaStatus check_bundled_neoforge_jdk21() { return status_of(kNeoForgeJdk21); }

Result<bool> check_system_java() { return !settings::detect_java_installations().empty(); }

Result<std::vector<std::string>> detect_java() {
    std::vector<std::string> paths;
    for (auto& installation : settings::detect_java_installations()) paths.push_back(std::move(installation.path));
    return paths;
}

void register_java_commands() {
    using Check = ManagedJavaStatus (*)();
    const std::pair<std::string_view, Check> checks[] = {
        {"check_bundled_java", &check_bundled_java},
        {"check_bundled_java_8", &check_bundled_java_8},
        {"check_bundled_neoforge_jdk", &check_bundled_neoforge_jdk},
        {"check_bundled_neoforge_jdk21", &check_bundled_neoforge_jdk21},
    };
    for (const auto& entry : checks) {
        lib::bind(entry.first, [check = entry.second](const lib::Args&) -> Result<OJson> { return to_json(check()); });
    }

    using PathQuery = std::optional<std::string> (*)();
    const std::pair<std::string_view, PathQuery> paths[] = {
        {"get_bundled_java_path", &get_bundled_java_path},
        {"get_bundled_java_8_path", &get_bundled_java_8_path},
        {"get_bundled_neoforge_jdk_path", &get_bundled_neoforge_jdk_path},
        {"get_bundled_neoforge_jdk21_path", &get_bundled_neoforge_jdk21_path},
    };
    for (const auto& entry : paths) {
        lib::bind(entry.first,
                  [query = entry.second](const lib::Args&) -> Result<OJson> { return optional_text(query()); });
    }

    lib::bind("check_system_java", [](const lib::Args&) -> Result<OJson> {
        auto found = check_system_java();
        if (!found) return found.failure();
        return OJson(*found);
    });
    lib::bind("detect_java", [](const lib::Args&) -> Result<OJson> {
        auto found = detect_java();
        if (!found) return found.failure();
        return OJson(*found);
    });
    lib::bind("detect_java_installations", [](const lib::Args&) -> Result<OJson> {
        OJson list = OJson::array();
        for (const auto& installation : settings::detect_java_installations()) list.push_back(settings::to_json(installation));
        return list;
    });
    lib::bind("get_required_java_version", [](const lib::Args& args) -> Result<OJson> {
        return OJson(settings::get_required_java_version(args.str(0)));
    });
    lib::bind("get_java_path", [](const lib::Args&) -> Result<OJson> {
        auto found = launcher::get_java_path();
        if (!found) return found.failure();
        return OJson(*found);
    });
    lib::bind("get_auto_java", [](const lib::Args&) -> Result<OJson> {
        auto found = launcher::describe_auto_java();
        if (!found) return found.failure();
        return settings::to_json(*found);
    });
}

}  // namespace orvalis::commands::java
