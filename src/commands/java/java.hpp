// The four Java runtimes the launcher installs and manages itself, and the
// page's Java commands.
//
// The runtimes live under the launcher's data root, one directory each
// ("java", "java8", "java_jdk", "java_jdk21"), holding the archive's top
// folder with the executable at the platform's runtime layout inside it
// ("Contents/Home/bin/java" on macOS, "bin/java" here). The queries compute
// those fixed paths and test whether the executable exists; they never start
// a runtime and never fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::java {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::java";

// One managed runtime: where it lives and which build the launcher installs.
struct ManagedRuntime {
    std::string_view directory;  // below the data root
    std::string_view folder;     // the archive's top-level folder
    std::string_view version;    // reported whether installed or not
    std::uint32_t major_version;
};

inline constexpr ManagedRuntime kJava27{"java", "jdk-27+9-jre", "27+9-ea", 27};
inline constexpr ManagedRuntime kJava8{"java8", "jdk8u492-b09-jre", "8u492-b09", 8};
inline constexpr ManagedRuntime kNeoForgeJdk25{"java_jdk", "jdk-25.0.3+9", "25.0.3+9", 25};
inline constexpr ManagedRuntime kNeoForgeJdk21{"java_jdk21", "jdk-21.0.11+10", "21.0.11+10", 21};

// The folder of the former Java 21 main runtime, removed on sight.
inline constexpr std::string_view kFormerJava21Folder = "jdk-21.0.9+10-jre";

// The answer of the check commands.
struct ManagedJavaStatus {
    bool installed = false;
    std::optional<std::string> path;  // the executable, when installed
    std::string version;
    std::uint32_t major_version = 0;

    bool operator==(const ManagedJavaStatus&) const = default;
};
// {"installed", "path", "version", "majorVersion"} in that order.
OJson to_json(const ManagedJavaStatus& status);

// The launcher's data root: the per-user data directory joined with
// "Orvalis" (./Orvalis when the platform has none). Not created here.
std::filesystem::path get_orvalis_dir();

// The executable of `runtime` inside a directory D: D/<folder>/<layout>.
std::filesystem::path executable_in(const ManagedRuntime& runtime, const std::filesystem::path& dir,
                                    const platform::PlatformRow& row = platform::current());
std::filesystem::path get_java_executable_in(const std::filesystem::path& dir);
std::filesystem::path get_java_8_executable_in(const std::filesystem::path& dir);
std::filesystem::path get_neoforge_jdk_executable_in(const std::filesystem::path& dir);
std::filesystem::path get_neoforge_jdk21_executable_in(const std::filesystem::path& dir);

// The executable inside the runtime's directory under the data root,
// whether or not it exists.
std::filesystem::path get_bundled_java_executable();
std::filesystem::path get_bundled_java_8_executable();
std::filesystem::path get_bundled_neoforge_jdk_executable();
std::filesystem::path get_bundled_neoforge_jdk21_executable();

// The executable as text when it exists (links followed), else nothing.
std::optional<std::string> get_bundled_java_path();
std::optional<std::string> get_bundled_java_8_path();
std::optional<std::string> get_bundled_neoforge_jdk_path();
std::optional<std::string> get_bundled_neoforge_jdk21_path();

// Whether the runtime is installed, with its fixed version facts.
// check_bundled_java first removes the former Java 21 main runtime
// (<data root>/java holding kFormerJava21Folder).
ManagedJavaStatus check_bundled_java();
ManagedJavaStatus check_bundled_java_8();
ManagedJavaStatus check_bundled_neoforge_jdk();
ManagedJavaStatus check_bundled_neoforge_jdk21();

// Whether the Java detection finds any installation, and the paths it finds
// in its order.
Result<bool> check_system_java();
Result<std::vector<std::string>> detect_java();

// Binds the managed-runtime queries, the Java detection commands,
// "get_java_path" and "get_auto_java" (the Java "auto" stands for in a plain
// launch, described as one Java installation).
void register_java_commands();

}  // namespace orvalis::commands::java
