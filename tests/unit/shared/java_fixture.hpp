// Fakes for the Java tests: `java` executables that are small shell scripts
// printing a given "-version" banner, a PATH that holds only what a test
// puts there, and the managed runtimes laid out under the data root.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/java/java.hpp"
#include "launcher_home.hpp"
#include "platform/java_locations.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvalis::testing {


// Replaces the launcher's Java search places for the life of the object.
class ScopedJavaLocations {
public:
    explicit ScopedJavaLocations(platform::JavaLocations locations) : locations_(std::move(locations)) {
        platform::set_java_locations_for_test(&locations_);
    }
    ~ScopedJavaLocations() { platform::set_java_locations_for_test(nullptr); }
    ScopedJavaLocations(const ScopedJavaLocations&) = delete;
    ScopedJavaLocations& operator=(const ScopedJavaLocations&) = delete;

private:
    platform::JavaLocations locations_;
};

enum class BannerStream { Stderr, Stdout };

// Writes an executable script at `path` that prints `banner` on the chosen
// stream and exits with `exit_code`; with `call_log` set it first appends
// one line to that file, so tests can count the probes.
inline void write_fake_java(const std::filesystem::path& path, const std::string& banner,
                            BannerStream stream = BannerStream::Stderr, int exit_code = 0,
                            const std::filesystem::path& call_log = {}) {
    std::string script = "#!/bin/sh\n";
    if (!call_log.empty()) script += "echo probed >> '" + call_log.string() + "'\n";
    script += std::string("/bin/cat ") + (stream == BannerStream::Stderr ? ">&2 " : "") + "<<'ORVALIS_BANNER'\n";
    script += banner + "\nORVALIS_BANNER\n";
    script += "exit " + std::to_string(exit_code) + "\n";
    write_file(path, script);
    ::chmod(path.c_str(), 0755);
}

inline std::string banner(const std::string& version, const std::string& runtime_line) {
    return "openjdk version \"" + version + "\" 2024-01-16\n" + runtime_line + "\nOpenJDK 64-Bit Server VM (mixed mode)";
}

// Puts an executable file where the runtime's java lives on this system.
inline std::filesystem::path install_fake_runtime(const commands::java::ManagedRuntime& runtime,
                                                  const std::filesystem::path& data_root) {
    auto java = commands::java::executable_in(runtime, data_root / runtime.directory);
    write_fake_java(java, banner(std::string(runtime.version), "OpenJDK Runtime Environment Temurin"));
    return java;
}

}  // namespace orvalis::testing
