#include "app/startup.hpp"

#include "commands/accounts/accounts.hpp"
#include "commands/profiles/directories.hpp"
#include "commands/diagnostics/hardware.hpp"
#include "commands/mods/hud_cache.hpp"
#include "commands/mods/modrinth_cache.hpp"
#include "commands/mods/profile_mods.hpp"
#include "commands/mods/skin_loader.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "commands/profiles/profiles.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "downloading/download_manager.hpp"
#include "downloading/robust_downloader.hpp"
#include "lib/logging.hpp"
#include "platform/platform.hpp"
#include "util/clock.hpp"
#include "util/json_errors.hpp"
#include "util/paths.hpp"
#include "util/stale_files.hpp"
#include "util/store_file.hpp"

namespace orvalis::app {
namespace fs = std::filesystem;

fs::path launcher_logs_directory_in(const std::optional<fs::path>& data_dir) {
    return data_dir.value_or(fs::path(".")) / "Orvalis" / "logs";
}

fs::path get_launcher_logs_directory() { return launcher_logs_directory_in(platform::user_data_dir()); }

void create_launcher_logs_directory(const fs::path& dir) noexcept {
    std::error_code ignored;
    fs::create_directories(dir, ignored);
}

std::vector<std::string> startup_banner(std::string_view version, const fs::path& logs_dir, std::string_view os,
                                        std::string_view arch) {
    return {
        fmt::format("=== Orvalis v{} starting ===", version),
        fmt::format("Logs directory: {}", json_errors::debug_quoted(logs_dir.string())),
        fmt::format("OS: {}", os),
        fmt::format("Arch: {}", arch),
    };
}

void log_startup_banner(std::string_view version, const fs::path& logs_dir) {
    if (!logging::enabled(logging::Level::Info)) return;
    for (auto& line : startup_banner(version, logs_dir, platform::current().short_name, platform::arch_name())) {
        logging::write(logging::Level::Info, kLogTarget, std::move(line));
    }
}

namespace {

struct StackThreadJob {
    std::function<void()> task;
    std::exception_ptr error;
};

void* run_stack_thread_job(void* arg) {
    auto* job = static_cast<StackThreadJob*>(arg);
    try {
        job->task();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> task) {
    // std::thread cannot choose its stack size, so this one thread is a
    // plain POSIX thread.
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) {
        return fail(fmt::format("Failed to prepare a thread: {}", std::strerror(rc)));
    }
    struct AttrGuard {
        pthread_attr_t* attr;
        ~AttrGuard() { pthread_attr_destroy(attr); }
    } guard{&attr};
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
        return fail(fmt::format("Failed to set a thread's stack size: {}", std::strerror(rc)));
    }
    StackThreadJob job{std::move(task), nullptr};
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attr, &run_stack_thread_job, &job); rc != 0) {
        return fail(fmt::format("Failed to start a thread: {}", std::strerror(rc)));
    }
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
    return {};
}

void refresh_skin_loader_configs() {
    // A detached thread must not let anything escape: it would end the launcher.
    try {
        commands::mods::refresh_all_csl_configs();
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, "[startup] Skin-loader refresh failed: {}", e.what());
    } catch (...) {
        logging::warn(kLogTarget, "[startup] Skin-loader refresh failed");
    }
}

void start_skin_loader_refresh(std::function<void()> job) { std::thread(std::move(job)).detach(); }

void start_hardware_collection() { commands::hardware::init_in_background(); }

namespace {

void log_removed(std::size_t removed, const fs::path& of) {
    if (removed > 0) {
        logging::info(kLogTarget, "[startup] Removed {} unfinished write(s) of {}", removed, paths::quoted_path(of));
    }
}

bool is_jar_name(std::string_view name) { return name.size() > 4 && name.ends_with(".jar"); }

// Calls `visit` with each profile's folder (not a link) and then with no
// folder for the shared mods folder, each time with its mods folder.
void for_each_mods_folder(const std::function<void(const fs::path* profile, const fs::path& mods)>& visit) {
    std::error_code ec;
    fs::directory_iterator it(commands::profile_dirs::profiles_dir(), ec);
    for (const auto end = fs::directory_iterator(); !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        if (!commands::profiles::is_profile_id(dir.filename().string())) continue;
        std::error_code type_error;
        if (!it->is_directory(type_error) || it->is_symlink(type_error)) continue;
        visit(&dir, dir / "mods");
    }
    visit(nullptr, commands::get_game_dir() / "mods");
}

// Each profile's mods list, the JARs copied into its mods folder and the
// record of the files the launcher placed there, and the same of the shared
// mods folder.
void remove_stale_mod_temporaries(std::chrono::system_clock::time_point now) {
    for_each_mods_folder([&](const fs::path* profile, const fs::path& mods) {
        if (profile) {
            const fs::path mods_data = *profile / "mods.json";
            log_removed(store_file::remove_stale_temporaries(mods_data, now), mods_data);
        }
        log_removed(store_file::remove_stale_temporaries_in(mods, now,
                                                            [](std::string_view owner) {
                                                                return is_jar_name(owner) ||
                                                                       owner == commands::mods::kPlacedRecordName;
                                                            }),
                    mods);
    });
}

// How earlier launchers staged a copy into a mods folder:
// ".<name>.jar.tmp-" and the copying process's id in decimal.
bool is_old_copy_name(std::string_view name) {
    constexpr std::string_view kMiddle = ".jar.tmp-";
    const auto middle = name.rfind(kMiddle);
    if (name.size() < 2 || name.front() != '.' || middle == std::string_view::npos || middle < 2) return false;
    const std::string_view pid = name.substr(middle + kMiddle.size());
    return !pid.empty() && pid.size() <= 10 &&
           std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void remove_stale_files(const fs::path& dir, std::chrono::system_clock::time_point now, stale_files::Depth depth,
                        const std::function<bool(std::string_view)>& ours) {
    const std::size_t removed = stale_files::remove_stale_files(dir, now, store_file::kStaleTemporaryAge, depth, ours);
    if (removed > 0) {
        logging::info(kLogTarget, "[startup] Removed {} unfinished download(s) in {}", removed, paths::quoted_path(dir));
    }
}

}  // namespace

void remove_stale_store_temporaries(std::chrono::system_clock::time_point now) {
    for (const fs::path& store : {commands::get_settings_path(), commands::profiles::get_profiles_path(),
                                  commands::accounts::get_accounts_path(),
                                  modrinth_cache::ModrinthCache::get_cache_path()}) {
        log_removed(store_file::remove_stale_temporaries(store, now), store);
    }
    remove_stale_mod_temporaries(now);
}

void remove_stale_partial_downloads(std::chrono::system_clock::time_point now) {
    using stale_files::Depth;
    namespace single = downloading::robust_downloader;
    namespace batch = downloading::download_manager;
    const fs::path game = commands::get_game_dir();
    remove_stale_files(game / "versions", now, Depth::Below, single::is_temp_name);
    remove_stale_files(game / "libraries", now, Depth::Below,
                       [](std::string_view name) { return single::is_temp_name(name) || batch::is_temp_name(name); });
    remove_stale_files(game / "assets", now, Depth::Below, single::is_temp_name);
    remove_stale_files(game / "hud-cache", now, Depth::ThisFolder, [](std::string_view name) {
        return single::is_temp_name(name) || commands::mods::is_staging_name(name);
    });
    for_each_mods_folder([&](const fs::path*, const fs::path& mods) {
        remove_stale_files(mods, now, Depth::ThisFolder,
                           [](std::string_view name) { return single::is_temp_name(name) || is_old_copy_name(name); });
    });
}

void start_background_jobs() {
    const auto now = system_clock().now();
    remove_stale_store_temporaries(now);
    // A walk of the game's file tree: off the start's own path.
    std::thread([now] {
        try {
            remove_stale_partial_downloads(now);
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, "[startup] Clearing partial downloads failed: {}", e.what());
        } catch (...) {
            logging::warn(kLogTarget, "[startup] Clearing partial downloads failed");
        }
    }).detach();
    start_skin_loader_refresh();
    start_hardware_collection();
}

}  // namespace orvalis::app
