// The install procedure of a managed Java runtime, and its commands.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <sstream>

#include "commands/profiles/directories.hpp"
#include "commands/diagnostics/exceptions.hpp"
#include "commands/java/java_choice.hpp"
#include "commands/java/java_runtime.hpp"
#include "downloading/robust_downloader.hpp"
#include "downloading/shown_attempt.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/digest.hpp"
#include "util/file_lock.hpp"
#include "util/paths.hpp"

namespace orvalis::commands::java {
namespace {

namespace fs = std::filesystem;
namespace rd = downloading::robust_downloader;
using downloading::shown_attempt;

constexpr std::string_view kReportComponent = "Java";
constexpr std::string_view kCleaningStatus = "Cleaning up...";
// The publisher's checksum file sits beside each archive under this suffix.
constexpr std::string_view kChecksumSuffix = ".sha256.txt";
constexpr std::size_t kSha256HexLength = 64;
constexpr std::size_t kChecksumFileLimit = 4096;

// One per runtime: setups of the same runtime take turns. `installs` counts
// finished installs, so a setup that waited can tell that the one before it
// has just installed the runtime it came for.
// `cancel` stops the install that runs while `stoppable` says it still can
// be stopped: from its start until its download is over. A stop asked for
// outside that window is refused, neither kept for the next install nor
// answered as if it had stopped one that then goes on to succeed.
struct RuntimeTurn {
    std::mutex mutex;
    std::atomic<std::uint64_t> installs{0};
    CancelToken cancel;
    std::mutex stop_mutex;  // guards `stoppable` and its pairing with `cancel`
    bool stoppable = false;

    // Asks the running install to stop; false when none can be stopped.
    bool request_stop() {
        std::lock_guard lock(stop_mutex);
        if (!stoppable) return false;
        cancel.cancel();
        return true;
    }
    // Ends the window in which a stop is taken; answers whether one was.
    bool close_stop_window() {
        std::lock_guard lock(stop_mutex);
        stoppable = false;
        return cancel.cancelled();
    }
};

// Opens the turn's stop window with a fresh stop request, and closes it
// however the install ends.
class Installing {
public:
    explicit Installing(RuntimeTurn& turn) : turn_(turn) {
        std::lock_guard lock(turn_.stop_mutex);
        turn_.cancel.reset();
        turn_.stoppable = true;
    }
    ~Installing() { (void)turn_.close_stop_window(); }
    Installing(const Installing&) = delete;
    Installing& operator=(const Installing&) = delete;

private:
    RuntimeTurn& turn_;
};

RuntimeTurn& turn_for(const RuntimeInstall& install) {
    static std::mutex map_mutex;  // guards `turns`; written on a runtime's first setup
    static std::map<const RuntimeInstall*, RuntimeTurn> turns;
    std::lock_guard lock(map_mutex);
    return turns[&install];
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);  // links followed: a dangling one is missing
}

bool exists_no_follow(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::string os_text(std::error_code ec) { return digest::io_error_text(ec); }

std::string with(std::string_view format, const std::string& value) {
    return fmt::format(fmt::runtime(format), value);
}

bool is_hex_digest(std::string_view text) {
    return text.size() == kSha256HexLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::error_code rename_dir(const SetupEffects& effects, const fs::path& from, const fs::path& to) {
    if (effects.rename) return effects.rename(from, to);
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

std::error_code remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return ec;
}

// The expected SHA-256 of the archive: the setting when it holds one, else
// the first word of the publisher's checksum file beside the archive.
Result<std::string> expected_sha256(const RuntimeInstall& install, const std::string& url, const fs::path& staging,
                                    const SetupEffects& effects, const rd::RetryCallback& on_retry) {
    auto configured = endpoints::get(install.sha256_setting);
    if (!configured.empty()) {
        if (!is_hex_digest(configured)) return fail("the setting " + std::string(install.sha256_setting) +
                                                    " is not a SHA-256 digest");
        return configured;
    }
    auto downloader = rd::RobustDownloader::create(rd::RobustDownloadConfig::small_file(), effects.download);
    if (!downloader) return downloader.failure();
    const auto file = staging / "archive.sha256.txt";
    auto fetched = downloader->download(url + std::string(kChecksumSuffix), file, std::nullopt,
                                        [](std::uint64_t, std::optional<std::uint64_t>, std::uint32_t) {}, on_retry);
    if (!fetched) return fetched.failure();
    std::ifstream in(file, std::ios::binary);
    std::string text(kChecksumFileLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    in.close();
    std::error_code ignored;
    fs::remove(file, ignored);
    std::istringstream words(text);
    std::string first;
    words >> first;
    if (!is_hex_digest(first)) return fail("the checksum file holds no SHA-256 digest");
    return first;
}

// Makes the unpacked executable runnable. Its mode is only ever changed on
// a file inside the staging directory: an archive whose "java" is a link
// to somewhere else fails here instead of changing that file.
Status make_executable(const fs::path& executable, const fs::path& staging) {
    std::error_code ec;
    const auto resolved = fs::canonical(executable, ec);
    if (ec) return fail("Failed to get permissions: " + os_text(ec));
    const auto root = fs::canonical(staging, ec);
    if (ec) return fail("Failed to get permissions: " + os_text(ec));
    const auto inside = resolved.lexically_relative(root);
    if (inside.empty() || *inside.begin() == "..") {
        return fail("Failed to set permissions: " + paths::quoted_path(executable) +
                    " leads outside the unpacked runtime");
    }
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) {
        return fail("Failed to get permissions: " + os_text(std::error_code(errno, std::generic_category())));
    }
    if (::chmod(resolved.c_str(), 0755) != 0) {
        return fail("Failed to set permissions: " + os_text(std::error_code(errno, std::generic_category())));
    }
    return {};
}

// A runtime directory lost between moving it aside and activating its
// successor (the launcher ended there, or the restore failed) is put back
// before anything else, so the backup is never removed as a leftover.
void restore_lost_runtime(const fs::path& runtime_dir, const fs::path& backup_dir, const SetupEffects& effects) {
    if (exists_no_follow(runtime_dir) || !exists_no_follow(backup_dir)) return;
    if (auto ec = rename_dir(effects, backup_dir, runtime_dir)) {
        logging::warn(kLogTarget, "Failed to restore Java runtime from {}: {}", paths::quoted_path(backup_dir),
                      os_text(ec));
    } else {
        logging::info(kLogTarget, "Restored Java runtime from {}", paths::quoted_path(backup_dir));
    }
}

// The identity of a directory, to tell whether it was swapped for another.
std::optional<std::pair<dev_t, ino_t>> identity_of(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// Another launcher process (a second window, orvalis-cli) setting up the
// same runtime would work in the same staging directory: wait until it is
// done. `replaced` tells whether it swapped a new runtime in meanwhile.
std::optional<file_lock::FileLock> lock_against_other_processes(const RuntimeInstall& install,
                                                                 const fs::path& runtime_dir, bool& replaced) {
    const auto path = get_lock_path("runtime-" + std::string(install.runtime.directory));
    auto lock = file_lock::FileLock::try_lock(path);
    if (lock && !lock->held()) {
        logging::info(kLogTarget, "Waiting for another setup of Java {} to finish", install.label);
        const auto before = identity_of(runtime_dir);
        lock = file_lock::FileLock::lock(path);
        const auto after = identity_of(runtime_dir);
        replaced = after && after != before;
    }
    if (!lock) {
        logging::warn(kLogTarget, "Setting up Java {} without the setup lock: {}", install.label, lock.error());
        return std::nullopt;
    }
    return std::move(lock).value();
}

Result<std::string> install_runtime(const RuntimeInstall& install, AppHandle& app, const SetupEffects& effects,
                                    RuntimeTurn& turn, const fs::path& runtime_dir, const fs::path& executable) {
    const auto& texts = install.texts;
    const auto root = runtime_dir.parent_path();
    const auto staging = root / (std::string(install.runtime.directory) + ".installing");
    const auto backup = root / (std::string(install.runtime.directory) + ".backup");
    const auto archive = staging / archive_file_name(install);
    auto progress = [&](std::string_view stage, std::string_view status, std::uint64_t current,
                        std::optional<std::uint32_t> attempt = std::nullopt) {
        emit_progress(app, stage, status, current, 100, install.label, attempt);
    };
    // A failed attempt with more to come: the page shows that the download
    // is being retried, and which attempt comes next, during the wait.
    const rd::RetryCallback on_retry = [&](std::uint32_t next_attempt, const std::string&) {
        progress("downloading", texts.retrying, 0, shown_attempt(next_attempt));
    };
    // The player stopped the download: nothing of it is kept.
    const auto cancelled = [&]() -> Failure {
        (void)remove_tree(staging);
        logging::info(kLogTarget, "Setup of Java {} cancelled", install.label);
        return fail(std::string(kSetupCancelledText));
    };

    std::error_code ec;
    if (exists_no_follow(staging) && (ec = remove_tree(staging))) {
        return fail(with(texts.staging_cleanup_failed, os_text(ec)));
    }
    if (exists_no_follow(backup) && (ec = remove_tree(backup))) {
        return fail(with(texts.backup_cleanup_failed, os_text(ec)));
    }
    fs::create_directories(staging, ec);
    if (ec) return fail(with(texts.staging_creation_failed, os_text(ec)));

    progress("downloading", texts.downloading, 0);
    auto downloader = rd::RobustDownloader::create(rd::RobustDownloadConfig::large_file(), effects.download);
    if (!downloader) return fail("Failed to create downloader: " + downloader.error());

    const auto url = endpoints::get(install.url_setting);
    auto sha256 = expected_sha256(install, url, staging, effects, on_retry);
    if (effects.download.cancelled()) return cancelled();
    if (!sha256) return fail("Failed to get the expected SHA-256 of the Java archive: " + sha256.error());

    std::uint64_t last_bytes = 0;
    auto downloaded = downloader->download(
        url, archive, rd::ExpectedHash::sha256(*sha256),
        [&](std::uint64_t bytes, std::optional<std::uint64_t> length, std::uint32_t attempt) {
            last_bytes = bytes;
            std::uint64_t percent = 0;
            if (length && *length > 0) percent = std::min<std::uint64_t>(bytes * 100 / *length, 100);
            progress("downloading", attempt == 0 ? texts.downloading : texts.retrying, percent, shown_attempt(attempt));
        },
        on_retry);
    // From here on nothing stops the setup: a stop asked for now is refused,
    // and one asked for before is honoured.
    if (turn.close_stop_window()) return cancelled();
    if (!downloaded) {
        fs::remove(archive, ec);
        fs::remove(rd::temp_path_for(archive), ec);
        const auto message =
            fmt::format(fmt::runtime(texts.download_failed), downloaded.error(), last_bytes);
        exceptions::report_exception(message, kReportComponent, texts.report_download, exceptions::ExceptionContext{});
        return fail(message);
    }
    logging::info(kLogTarget, fmt::runtime(texts.download_done), *downloaded);

    progress("extracting", texts.extracting, 0);
    if (auto extracted = extract_tar_gz(archive, staging, app, install.label, texts.extracting); !extracted) {
        return extracted.failure();
    }

    progress("cleaning", kCleaningStatus, 90);
    fs::remove(archive, ec);

    const auto staged_executable = executable_in(install.runtime, staging);
    if (present(staged_executable)) {
        if (auto made = make_executable(staged_executable, staging); !made) return made.failure();
    }

    progress("verifying", texts.verifying, 95);
    if (!present(staged_executable)) {
        const auto message = with(texts.executable_missing, paths::quoted_path(staged_executable));
        exceptions::report_exception(message, kReportComponent, texts.report_verify, exceptions::ExceptionContext{});
        return fail(message);
    }

    if (exists_no_follow(runtime_dir)) {
        if (auto moved = rename_dir(effects, runtime_dir, backup)) return fail(with(texts.backup_failed, os_text(moved)));
    }
    if (auto activated = rename_dir(effects, staging, runtime_dir)) {
        if (exists_no_follow(backup)) {
            if (auto restored = rename_dir(effects, backup, runtime_dir)) {
                logging::error(kLogTarget, "Failed to restore the previous Java runtime from {}: {}",
                               paths::quoted_path(backup), os_text(restored));
            }
        }
        return fail(with(texts.activation_failed, os_text(activated)));
    }
    if (exists_no_follow(backup)) (void)remove_tree(backup);

    progress("complete", texts.complete, 100);
    return path_text(executable);
}

}  // namespace

Result<std::string> setup_runtime(const RuntimeInstall& install, bool force, AppHandle& app,
                                  const SetupEffects& effects) {
    const auto runtime_dir = get_orvalis_dir() / install.runtime.directory;
    const auto backup = get_orvalis_dir() / (std::string(install.runtime.directory) + ".backup");
    const auto executable = executable_in(install.runtime, runtime_dir);

    RuntimeTurn& turn = turn_for(install);
    const auto installs_before = turn.installs.load();
    std::unique_lock lock(turn.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        logging::info(kLogTarget, "Waiting for another setup of Java {} to finish", install.label);
        lock.lock();
    }
    bool replaced_elsewhere = false;
    const auto file_lock = lock_against_other_processes(install, runtime_dir, replaced_elsewhere);
    restore_lost_runtime(runtime_dir, backup, effects);
    // A setup that waited for another one of the same runtime takes what
    // that one installed, forced or not.
    if (present(executable) && (!force || turn.installs.load() != installs_before || replaced_elsewhere)) {
        return path_text(executable);
    }

    const Installing running(turn);
    SetupEffects stoppable = effects;
    stoppable.download.cancel = &turn.cancel;
    auto installed = install_runtime(install, app, stoppable, turn, runtime_dir, executable);
    if (installed) turn.installs.fetch_add(1);
    return installed;
}

Result<bool> cancel_runtime_setup(std::string_view java_version) {
    for (const RuntimeInstall* install : {&kJava27Install, &kJava8Install, &kNeoForgeJdk25Install, &kNeoForgeJdk21Install}) {
        if (install->label != java_version) continue;
        if (!turn_for(*install).request_stop()) return false;
        logging::info(kLogTarget, "Cancelling the setup of Java {}", install->label);
        return true;
    }
    return fail(fmt::format("Unknown Java runtime: {}", java_version));
}

// The automatic detection takes the launcher's own runtime first: once it
// is there, what "auto" stood for until now is looked for again.
Result<std::string> setup_bundled_java(AppHandle& app, bool force) {
    auto installed = setup_runtime(kJava27Install, force, app);
    if (installed) launcher::CACHED_JAVA_PATH.clear();
    return installed;
}
Result<std::string> setup_bundled_java_8(AppHandle& app, bool force) {
    return setup_runtime(kJava8Install, force, app);
}
Result<std::string> setup_bundled_neoforge_jdk(AppHandle& app, bool force) {
    return setup_runtime(kNeoForgeJdk25Install, force, app);
}
Result<std::string> setup_bundled_neoforge_jdk21(AppHandle& app, bool force) {
    return setup_runtime(kNeoForgeJdk21Install, force, app);
}

void register_java_runtime_commands() {
    using Setup = Result<std::string> (*)(AppHandle&, bool);
    const std::pair<std::string_view, Setup> setups[] = {
        {"setup_bundled_java", &setup_bundled_java},
        {"setup_bundled_java_8", &setup_bundled_java_8},
        {"setup_bundled_neoforge_jdk", &setup_bundled_neoforge_jdk},
        {"setup_bundled_neoforge_jdk21", &setup_bundled_neoforge_jdk21},
    };
    for (const auto& entry : setups) {
        lib::bind(entry.first, [setup = entry.second](const lib::Args& args) -> Result<OJson> {
            auto path = setup(args.app(), args.opt_bool(1).value_or(false));
            if (!path) return path.failure();
            return OJson(*path);
        });
    }
    lib::bind("cancel_java_setup", [](const lib::Args& args) -> Result<OJson> {
        auto cancelled = cancel_runtime_setup(args.str(0));
        if (!cancelled) return cancelled.failure();
        return OJson(*cancelled);
    });
}

}  // namespace orvalis::commands::java
