// The core-side pieces of the launcher's start-up: where the launcher log
// lives, the banner written when the window comes up, the dedicated thread
// the built-in configuration is built on, and the background jobs started
// beside the window. The window shell (src/shell) calls them in order.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace orvalis::app {

// Log target of start-up, the tray and the window shell's own records.
inline constexpr std::string_view kLogTarget = "orvalis_lib";

// The built-in configuration is built on a thread with this much stack.
inline constexpr std::size_t kConfigThreadStackBytes = 8 * 1024 * 1024;

// The launcher log directory below a per-user data directory: DATA/Orvalis/logs;
// without one, ./Orvalis/logs relative to the current directory.
std::filesystem::path launcher_logs_directory_in(const std::optional<std::filesystem::path>& data_dir);

// The launcher log directory of this user (creates nothing).
std::filesystem::path get_launcher_logs_directory();

// Creates the log directory with its parents; a failure is ignored (the log
// set-up tries again and reports it).
void create_launcher_logs_directory(const std::filesystem::path& dir) noexcept;

// The four banner lines in the order they are written: version, log
// directory (quoted, escaped), OS short name, architecture.
std::vector<std::string> startup_banner(std::string_view version, const std::filesystem::path& logs_dir,
                                        std::string_view os, std::string_view arch);

// Writes the banner at Info with this system's OS and architecture.
void log_startup_banner(std::string_view version, const std::filesystem::path& logs_dir);

// Runs `task` on a new thread with `stack_bytes` of stack and waits for it.
// Fails when the thread cannot be created; an exception escaping `task` is
// rethrown in the caller.
Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> task);

// Rewrites the skin-loader configuration of every profile. Runs on a thread
// of its own started by start_background_jobs; never throws.
void refresh_skin_loader_configs();

// Starts `job` (the skin-loader refresh) once on a detached thread of its
// own and returns at once. Throws std::system_error when the thread cannot
// be started.
void start_skin_loader_refresh(std::function<void()> job = &refresh_skin_loader_configs);

// Deletes what writes of the settings, profiles and accounts stores, the
// mod repository cache, each profile's mods list and the JARs copied into
// the mods folders left behind when an earlier launcher process was killed
// mid-write (see store_file::remove_stale_temporaries), logging what went.
void remove_stale_store_temporaries(std::chrono::system_clock::time_point now);

// Deletes what downloads and copies cut off by a kill left in the game
// directory: the single-file downloader's partial files (".download.tmp")
// below "versions", "libraries" and "assets", in the mods folders and in
// the HUD build cache; the batch downloader's partial files (".download")
// below "libraries"; the HUD cache's staged builds (".new.jar"); and the
// copies into mods folders that earlier launchers staged as
// ".<name>.jar.tmp-<process id>". Only regular files with those names, last
// modified store_file::kStaleTemporaryAge or more before `now`; links are
// never followed. Logs what went.
void remove_stale_partial_downloads(std::chrono::system_clock::time_point now);

// Collects the hardware metadata once; returns at once (the collection runs
// on its own thread). The hardware module fills it in.
void start_hardware_collection();

// Clears stale store temporaries, then starts the sweep of stale partial
// downloads and the skin-loader refresh on detached threads and the
// hardware collection. Nothing waits for any of them. Throws
// std::system_error when a thread cannot be started.
void start_background_jobs();

}  // namespace orvalis::app
