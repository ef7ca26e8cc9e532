// The Java a launch runs on. A profile may name its Java; otherwise the
// launcher picks a managed runtime when the loader needs a particular Java
// (NeoForge, Forge for 1.8.9), else the automatically detected Java, which
// is remembered until a launch refuses it or the launcher's own runtime is
// installed.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/java/java_detection.hpp"
#include "platform/java_locations.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// The Java feature version a NeoForge game version needs: 25 for exactly
// "26.1.2", else 21.
std::uint32_t neoforge_required_java_major(std::string_view version);

}  // namespace orvalis::commands::mods

namespace orvalis::commands::launcher {

inline constexpr std::string_view kJavaNotFound =
    "Java not found. Please install Java 17 or later and ensure it's in your PATH.";

// The path found by the automatic detection of a plain launch.
class JavaPathCache {
public:
    std::optional<std::string> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void store(std::string path) {
        std::lock_guard lock(mutex_);
        value_ = std::move(path);
    }
    // Drops `path` when it is the one remembered; a path another launch
    // stored meanwhile stays.
    void forget(const std::string& path) {
        std::lock_guard lock(mutex_);
        if (value_ == path) value_.reset();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        value_.reset();
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> value_;
};

// Written by the automatic branch of choose_java after a successful
// detection and read by it. A launch that refuses the Java it was given
// forgets it (forget_refused_java), and installing the launcher's own
// runtime clears it, so the next launch looks again and takes the newer
// Java without a restart.
extern JavaPathCache CACHED_JAVA_PATH;

// Whether a profile's `javaPath` leaves the choice to the launcher: empty
// or exactly "auto".
bool is_automatic_java(std::string_view java_path);

// The automatic detection: the managed Java 27 runtime when installed, else
// "java" from PATH when it answers "-version", else the platform's Java home
// (the locator program on macOS, the Java home variable here) when its
// bin/java exists; else kJavaNotFound.
Result<std::string> get_java_path(const platform::JavaLocations& locations = platform::java_locations());

// Where choose_java looks. `real()` is the launcher's own: the file system,
// the managed runtimes under the data root, get_java_path and
// CACHED_JAVA_PATH. Tests replace members.
struct JavaSources {
    std::function<bool(const std::string& path)> exists;  // metadata readable, links followed
    std::function<std::optional<std::string>()> bundled_java_8;
    std::function<std::optional<std::string>()> bundled_neoforge_jdk;    // JDK 25
    std::function<std::optional<std::string>()> bundled_neoforge_jdk21;  // JDK 21
    std::function<Result<std::string>()> detect;
    JavaPathCache* cache = nullptr;

    static JavaSources real();
};

// Who asks what "auto" stands for: a launch, which logs its choice and
// remembers a fresh detection in the sources' cache, or a screen showing
// the player that choice beforehand, which leaves both alone.
enum class AutoJavaUse { Launch, Preview };

// The one place that decides which Java "auto" (or an empty path) stands
// for in a launch with `modLoader` and `version`: the loader's managed
// runtime (or a fresh detection when it is not installed), else the cached
// detection, detecting on first use. The only failure is kJavaNotFound.
Result<std::string> auto_java(const std::optional<std::string>& mod_loader, const std::string& version,
                              const JavaSources& sources = JavaSources::real(), AutoJavaUse use = AutoJavaUse::Launch);

// The Java of one launch from its `javaPath`, `modLoader` and `version`
// arguments: a given path that exists; for an empty or "auto" path the
// loader's managed runtime (or a fresh detection when it is not installed);
// otherwise the cached detection, detecting and caching on first use. The
// only failure is kJavaNotFound.
Result<std::string> choose_java(const std::string& java_path, const std::optional<std::string>& mod_loader,
                                const std::string& version, const JavaSources& sources = JavaSources::real());

// The Java "auto" stands for in a plain launch (no loader), as the settings
// screen shows it: its `-version` facts when its banner names a version,
// else the path alone (an empty version, major 0, vendor "Java").
// Nothing is remembered. The only failure is kJavaNotFound.
Result<settings::JavaInstallation> describe_auto_java(const JavaSources& sources = JavaSources::real());

// What one launch's Java is and what decides it: the profile's own Java
// path, or the launcher's automatic choice ("auto").
struct LaunchJava {
    std::string path;
    std::uint32_t major = 0;  // from its "-version" banner; 0 when unknown
    std::string version;
    bool automatic = false;
};

// Why a launch must not start on the Java it chose, or none. The Java is
// too old when both its feature version and the one the game version's
// description asks for are known and the first is below the second;
// anything unknown lets the launch go on. The text names what governs the
// launch and a way out that works when followed: the profile's Java in its
// editor, and for "auto" also the launcher's own runtime in Settings when
// that runtime is new enough (the automatic detection takes it first).
std::optional<std::string> java_too_old(const LaunchJava& java, std::uint32_t required_major,
                                        const std::string& game_version);

// After a launch refused `java_path` as too old: a Java the launcher chose
// by itself is not remembered for "auto", so the next launch detects again.
void forget_refused_java(const std::string& profile_java_path, const std::string& java_path,
                         JavaPathCache& cache = CACHED_JAVA_PATH);

}  // namespace orvalis::commands::launcher
