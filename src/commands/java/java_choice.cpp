#include "commands/java/java_choice.hpp"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "commands/java/java.hpp"
#include "commands/java/java_probe.hpp"
#include "lib/logging.hpp"
#include "util/text.hpp"

namespace orvalis::commands::mods {

std::uint32_t neoforge_required_java_major(std::string_view version) { return version == "26.1.2" ? 25 : 21; }

}  // namespace orvalis::commands::mods

namespace orvalis::commands::launcher {
namespace {

using text::trim_blanks;

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "orvalis_lib::commands::launcher";
// The profile's "let the launcher decide" value, besides the empty text.
constexpr std::string_view kAutoJava = "auto";
constexpr std::string_view kSearchPathJava = "java";

bool path_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

// "java" on PATH counts when it ran and printed a version banner; a Java
// that prints it but exits non-zero (some wrappers do) still counts.
bool search_path_java_answers() {
    auto run = java::run_program(std::string(kSearchPathJava), {"-version"});
    if (!run) return false;
    if (!run->success() && run->stderr_text.empty()) return false;
    return java::utf8_lossy(run->stderr_text).find("version") != std::string::npos;
}

std::optional<std::string> java_home_java(const platform::JavaLocations& locations) {
    if (locations.java_home_locator) {
        auto run = java::run_program(locations.java_home_locator->string(), {});
        if (run && run->success()) {
            auto home = std::string(trim_blanks(java::utf8_lossy(run->stdout_text)));
            auto java = home + "/" + locations.java_in_java_home;
            if (path_exists(java)) return java;
        }
    }
    if (locations.java_home_variable) {
        const char* home = std::getenv(locations.java_home_variable->c_str());
        if (home && *home) {
            auto java = (fs::path(home) / locations.java_in_java_home).string();
            if (path_exists(java)) return java;
        }
    }
    return std::nullopt;
}

}  // namespace

JavaPathCache CACHED_JAVA_PATH;

bool is_automatic_java(std::string_view java_path) { return java_path.empty() || java_path == kAutoJava; }

Result<std::string> get_java_path(const platform::JavaLocations& locations) {
    if (auto bundled = java::get_bundled_java_path()) {
        logging::info(kLogTarget, "Using bundled Java at: {}", *bundled);
        return *bundled;
    }
    if (search_path_java_answers()) return std::string(kSearchPathJava);
    if (auto home = java_home_java(locations)) return *home;
    return fail(std::string(kJavaNotFound));
}

JavaSources JavaSources::real() {
    JavaSources sources;
    sources.exists = path_exists;
    sources.bundled_java_8 = [] { return java::get_bundled_java_8_path(); };
    sources.bundled_neoforge_jdk = [] { return java::get_bundled_neoforge_jdk_path(); };
    sources.bundled_neoforge_jdk21 = [] { return java::get_bundled_neoforge_jdk21_path(); };
    sources.detect = [] { return get_java_path(); };
    sources.cache = &CACHED_JAVA_PATH;
    return sources;
}

Result<std::string> auto_java(const std::optional<std::string>& mod_loader, const std::string& version,
                              const JavaSources& sources, AutoJavaUse use) {
    const bool launch = use == AutoJavaUse::Launch;
    auto note = [&](std::string_view format, const auto&... values) {
        if (launch) logging::info(kLogTarget, fmt::runtime(format), values...);
    };
    // A detection for one of the fallbacks, logged as "{label}: {path}"; it
    // never touches the cache.
    auto detect_for = [&](std::string_view label) -> Result<std::string> {
        auto detected = sources.detect();
        if (!detected) return detected;
        note("{}: {}", label, *detected);
        return detected;
    };

    if (mod_loader == "neoforge") {
        const auto major = mods::neoforge_required_java_major(version);
        note("NeoForge {} requires Java {}", version, major);
        if (major < 25) {
            if (auto jdk21 = sources.bundled_neoforge_jdk21()) {
                note("Using bundled JDK 21 for NeoForge: {}", *jdk21);
                return *jdk21;
            }
            note("Bundled JDK 21 not yet downloaded, falling back to normal resolution");
            return detect_for("Auto-detected Java for NeoForge 1.21.x (fallback)");
        }
        if (auto jdk = sources.bundled_neoforge_jdk()) return *jdk;
        return detect_for("Auto-detected Java for NeoForge (fallback)");
    }

    if (mod_loader == "forge" && version == "1.8.9") {
        if (auto java8 = sources.bundled_java_8()) {
            note("Using bundled Java 8 for Forge 1.8.9: {}", *java8);
            return *java8;
        }
        note("Bundled Java 8 not yet downloaded, falling back to normal resolution");
        return detect_for("Auto-detected Java for Forge 1.8.9 (fallback)");
    }

    // Two launches may both find the cache empty and both detect; the later
    // store wins, and either path was just found working. A preview stores
    // nothing: the launch that follows runs the same detection.
    if (auto cached = sources.cache->get()) {
        note("Using cached Java path: {}", *cached);
        return *cached;
    }
    auto detected = sources.detect();
    if (!detected) return detected;
    note("Auto-detected Java: {}", *detected);
    if (launch) sources.cache->store(*detected);
    return detected;
}

Result<std::string> choose_java(const std::string& java_path, const std::optional<std::string>& mod_loader,
                                const std::string& version, const JavaSources& sources) {
    logging::info(kLogTarget, "Resolving Java path (input: {})", java_path);

    if (!is_automatic_java(java_path)) {
        if (sources.exists(java_path)) {
            logging::info(kLogTarget, "Using specified Java: {}", java_path);
            return java_path;
        }
        logging::warn(kLogTarget, "Specified Java path no longer exists: {} — falling back to auto-detection",
                      java_path);
        auto detected = sources.detect();
        if (!detected) return detected;
        logging::info(kLogTarget, "Fallback auto-detected Java: {}", *detected);
        return detected;
    }
    return auto_java(mod_loader, version, sources, AutoJavaUse::Launch);
}

Result<settings::JavaInstallation> describe_auto_java(const JavaSources& sources) {
    auto path = auto_java(std::nullopt, "", sources, AutoJavaUse::Preview);
    if (!path) return path.failure();
    if (auto info = settings::get_java_info(*path)) return std::move(*info);
    settings::JavaInstallation unknown;
    unknown.path = *path;
    unknown.vendor = "Java";
    unknown.display_name = *path;
    return unknown;
}

std::optional<std::string> java_too_old(const LaunchJava& java, std::uint32_t required_major,
                                        const std::string& game_version) {
    if (java.major == 0 || required_major == 0 || java.major >= required_major) return std::nullopt;
    const auto refused = fmt::format("Minecraft {} needs Java {} or newer, but this profile launches with Java {} ({})",
                                     game_version, required_major, java.version, java.path);
    constexpr std::string_view kProfileWay = "Choose a newer Java for this profile in Profiles → Edit Profile → Java";
    if (!java.automatic) return fmt::format("{}. {}.", refused, kProfileWay);
    if (required_major > java::kJava27.major_version) {
        return fmt::format("{}, which the launcher chose automatically. {}.", refused, kProfileWay);
    }
    return fmt::format(
        "{}, which the launcher chose automatically. {}, or download the launcher's own Java in Settings → Java → "
        "Advanced Java Options.",
        refused, kProfileWay);
}

void forget_refused_java(const std::string& profile_java_path, const std::string& java_path, JavaPathCache& cache) {
    if (!is_automatic_java(profile_java_path)) return;
    if (cache.get() == java_path) logging::info(kLogTarget, "Forgetting the refused Java {}", java_path);
    cache.forget(java_path);
}

}  // namespace orvalis::commands::launcher
