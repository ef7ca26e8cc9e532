// Installing the four managed Java runtimes, and the progress the page sees
// while one installs.
//
// A setup downloads the runtime's archive (a gzip-compressed tar of one
// top-level folder) into a staging directory beside the runtime directory
// ("java.installing" next to "java"), checks its SHA-256, unpacks it there,
// makes the executable runnable, checks that it is where the platform's
// layout puts it, and only then swaps the staging directory in. The previous
// runtime is moved to "<dir>.backup" for the swap and put back when the swap
// fails, so a failed or interrupted setup never leaves the user without the
// Java they had. Progress goes to the page as "java-setup-progress" events.
//
// Two setups of one runtime never run at once: the second waits for the
// first and then answers the runtime it installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/java/java.hpp"
#include "downloading/effects.hpp"
#include "lib/app_handle.hpp"
#include "platform/platform.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::java {

inline constexpr std::string_view kSetupProgressEvent = "java-setup-progress";

// The payload of "java-setup-progress".
struct JavaSetupProgress {
    std::string status;
    std::string stage;  // "downloading", "extracting", "cleaning", "verifying", "complete"
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    float percentage = 0;
    std::string javaVersion;  // "27", "8", "neoforge_jdk", "neoforge_jdk21"
    // While the download is being retried: the number of the attempt
    // running or about to run, counted from 1 (so 2 and up).
    std::optional<std::uint32_t> attempt;
};
// {"status", "stage", "current", "total", "percentage", "javaVersion"} in
// that order, then "attempt" only while the download is being retried.
OJson to_json(const JavaSetupProgress& progress);

// current / total x 100 in single precision, at most 100; 0 when total is 0.
float progress_percentage(std::uint64_t current, std::uint64_t total);

// Sends one "java-setup-progress" event; a failing emission is dropped.
void emit_progress(AppHandle& app, std::string_view stage, std::string_view status, std::uint64_t current,
                   std::uint64_t total, std::string_view java_version,
                   std::optional<std::uint32_t> attempt = std::nullopt);

// Unpacks a gzip-compressed tar archive beneath `destination` (which must
// exist), emitting one "extracting" event per entry with the entry's share
// of the whole (a first pass counts the entries). Entries with an absolute
// name or a ".." component are left out (and still count); every other
// entry lands below the destination and never through a symbolic link.
// Fails with "Failed to open archive: {}", "Failed to open archive for
// counting: {}", "Failed to read archive entries: {}", "Failed to read
// entry: {}" or "Failed to extract entry: {}".
Status extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& destination, AppHandle& app,
                      std::string_view java_version, std::string_view extracting_status);

// The texts one runtime's setup shows and fails with.
struct RuntimeTexts {
    std::string_view downloading;
    std::string_view retrying;
    std::string_view extracting;
    std::string_view verifying;
    std::string_view complete;
    std::string_view staging_cleanup_failed;  // each "{}" takes the system's error
    std::string_view backup_cleanup_failed;
    std::string_view staging_creation_failed;
    std::string_view download_failed;  // the downloader's error, then the byte count
    std::string_view download_done;    // info log, the byte count
    std::string_view executable_missing;
    std::string_view backup_failed;
    std::string_view activation_failed;
    std::string_view report_download;  // report actions
    std::string_view report_verify;
};

// Everything that tells one managed runtime's setup from another's.
struct RuntimeInstall {
    const ManagedRuntime& runtime;
    std::string_view label;           // `javaVersion` of its events
    std::string_view url_setting;     // endpoint setting: the archive's address
    std::string_view sha256_setting;  // endpoint setting: its expected SHA-256
    // The archive's file name is archive_start + the OS ("mac", "linux") + archive_end.
    std::string_view archive_start;
    std::string_view archive_end;
    RuntimeTexts texts;
};

extern const RuntimeInstall kJava27Install;
extern const RuntimeInstall kJava8Install;
extern const RuntimeInstall kNeoForgeJdk25Install;
extern const RuntimeInstall kNeoForgeJdk21Install;

// The archive's file name for a platform row ("OpenJDK-jre_x64_mac_hotspot_27_9-ea.tar.gz").
std::string archive_file_name(const RuntimeInstall& install, const platform::PlatformRow& row = platform::current());

// What the setup takes from outside besides the disk and the network: the
// downloader's clock, sleeper and randomness, and the rename that swaps
// directories (tests make one refuse).
struct SetupEffects {
    downloading::Effects download{};
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename{};
};

// What a setup stopped by the player fails with.
inline constexpr std::string_view kSetupCancelledText = "Java download cancelled";

// Installs `install`'s runtime (see the top of this file) and answers the
// absolute path of its executable. Answers at once, without events, when the
// executable exists and `force` is false. A setup cancelled while it
// downloads removes its staging directory, keeps the runtime it replaces and
// fails with kSetupCancelledText.
Result<std::string> setup_runtime(const RuntimeInstall& install, bool force, AppHandle& app,
                                  const SetupEffects& effects = {});

// Stops the running setup of the runtime whose events carry `java_version`
// ("27", "8", "neoforge_jdk", "neoforge_jdk21") while it downloads: its
// transfer or back-off wait ends at once and the setup fails with
// kSetupCancelledText. Answers true exactly when such a setup was stopped;
// false when none runs or its download is already over (it can no longer
// be stopped and goes on to its end). An unknown label is an error.
Result<bool> cancel_runtime_setup(std::string_view java_version);

Result<std::string> setup_bundled_java(AppHandle& app, bool force);
Result<std::string> setup_bundled_java_8(AppHandle& app, bool force);
Result<std::string> setup_bundled_neoforge_jdk(AppHandle& app, bool force);
Result<std::string> setup_bundled_neoforge_jdk21(AppHandle& app, bool force);

// Binds the four setup commands and cancel_java_setup.
void register_java_runtime_commands();

}  // namespace orvalis::commands::java
