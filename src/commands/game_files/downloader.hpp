// Game versions on disk and over the network: the commands that list the
// vendor's versions (with a cached copy for offline starts), install one
// version with "download-progress" events, list the installed versions and
// clear the partial files that interrupted downloads leave behind.
//
// An install is a sequence of named steps (manifest, description, client
// JAR, asset index, libraries, assets, marker); each step either succeeds or
// ends the install with one message, which is also the command's answer.
// Five of those failures are reported to the maker's web service together
// with a network diagnosis of the address that failed.
//
// Version ids and asset index ids become directory and file names: each one
// must be a single plain path component before anything is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloading/download_manager.hpp"
#include "downloading/effects.hpp"
#include "lib/app_handle.hpp"
#include "minecraft/version.hpp"
#include "net/http/fetch_json.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::downloader {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::downloader";

// ---------------------------------------------------------------------------
// Outside effects of the commands. Every empty member means the real one, so
// the commands pass a default-constructed Environment; tests replace the
// sleepers (retries run in virtual time) and the network probes.

// A network diagnosis of one host and URL as one line of text.
using DiagnoseFn = std::function<std::string(const std::string& host, const std::string& url)>;
// A connectivity snapshot of a URL's host as a JSON object.
using SnapshotFn = std::function<Json(const std::string& url)>;

struct Environment {
    net::http::FetchEnvironment fetch{};  // manifest and description fetches
    downloading::Effects downloads{};     // client JAR, asset index, library and asset batches
    DiagnoseFn diagnose{};                // none: commands::network::quick_diagnose
    SnapshotFn snapshot{};                // none: commands::network::connectivity_snapshot
    const Clock* clock = nullptr;         // none: the system clock (age of the manifest cache)

    std::string run_diagnose(const std::string& host, const std::string& url) const;
    Json run_snapshot(const std::string& url) const;
    const Clock& clock_or_default() const { return clock ? *clock : system_clock(); }
};

// The parts of an http(s) URL the launcher needs about its server: the
// authority ("host:port", what follows the scheme up to the first "/") and
// the bare host name (without user information, port or IPv6 brackets).
// Other texts come back whole.
std::string url_authority(std::string_view url);
std::string url_host_name(std::string_view url);

// ---------------------------------------------------------------------------
// Version manifest

inline constexpr std::string_view kManifestLabel = "Version manifest";
inline constexpr std::string_view kManifestFallbackLabel = "Version manifest (fallback)";
// Metadata fetches make four attempts per address.
inline constexpr std::uint32_t kMetadataMaxRetries = 3;
// A cached manifest older than this is still used, with a note in the log.
inline constexpr std::chrono::seconds kManifestStaleAge{86400};

struct ManifestEndpoint {
    std::string url;
    std::string label;
};

// The primary then the fallback address of the manifest, from the endpoint
// settings "version_manifest" and "version_manifest_fallback".
std::vector<ManifestEndpoint> manifest_endpoints();

// <game dir>/cache/version_manifest_v2.json; creates nothing.
std::filesystem::path get_manifest_cache_path();
// Writes the manifest text as received over the cache file. Never fails:
// a failure is logged and the caller goes on.
void cache_manifest(std::string_view text);
// The cached manifest, or nothing when the file is missing, unreadable or
// not a manifest. A cache of any age is used.
std::optional<minecraft::version::VersionManifest> load_cached_manifest(const Clock& clock = system_clock());

// Primary, then fallback (four attempts each); every success is cached; when
// both fail the cached copy is answered, else
// "Failed to fetch version manifest: {}. Check your internet connection."
// `on_retry` hears of every retry; a cancelled fetch answers
// "Download cancelled" at once, without the cached copy.
Result<minecraft::version::VersionManifest> get_version_manifest(const Environment& environment = {},
                                                                 const net::http::OnRetry& on_retry = {});

// ---------------------------------------------------------------------------
// Download progress event

inline constexpr std::string_view kProgressEvent = "download-progress";

struct DownloadProgress {
    std::string status;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string file_name;
    float percentage = 0;
    // While a download of the install is being retried: the number of the
    // attempt running or about to run, counted from 1 (so 2 and up).
    std::optional<std::uint32_t> attempt;
    std::optional<std::string> error;

    bool operator==(const DownloadProgress&) const = default;
};

// current / total x 100 in 32-bit arithmetic, 0 when total is 0; not clamped.
float progress_percentage(std::uint64_t current, std::uint64_t total);
DownloadProgress make_download_progress(std::string status, std::uint64_t current, std::uint64_t total,
                                        std::string file_name, std::optional<std::string> error);
// status, current, total, file_name, percentage (shortest form of the 32-bit
// value, "25.0" for whole values), then attempt only while retrying and
// error only when there is one.
OJson to_json(const DownloadProgress& progress);

// Builds the record and emits "download-progress". Never fails.
void emit_download_progress(AppHandle& app, std::string status, std::uint64_t current, std::uint64_t total,
                            std::string file_name, std::optional<std::string> error = std::nullopt,
                            std::optional<std::uint32_t> attempt = std::nullopt);

// What `get_download_progress` answers: the idle record, whatever is running.
DownloadProgress idle_download_progress();

// ---------------------------------------------------------------------------
// Installed versions and partial-download clean-up

inline constexpr std::string_view kCompletionMarker = ".download_complete";
// Written when an install starts and removed once it is marked complete: a
// version that has it and no completion marker is an install that failed or
// was cut off, never one from before the markers.
inline constexpr std::string_view kInstallStartedMarker = ".download_started";

struct InstalledVersion {
    std::string id;
    std::string type;
    std::optional<std::string> last_played;  // never filled in; written as null

    bool operator==(const InstalledVersion&) const = default;
};
// id, type, lastPlayed.
OJson to_json(const InstalledVersion& version);

// The complete versions below <game dir>/versions, highest id first in plain
// byte order. A version with a non-empty JAR and description but no marker
// (an install from before markers) gets its marker now, unless an install is
// working on it right now or an install of it started and never completed.
std::vector<InstalledVersion> get_installed_versions();

struct PartialCleanupResult {
    std::uint64_t files_removed = 0;
    std::uint64_t bytes_freed = 0;

    bool operator==(const PartialCleanupResult&) const = default;
};
// files_removed, bytes_freed.
OJson to_json(const PartialCleanupResult& result);

// Whether a file name is a partial download this clean-up removes: its
// extension is exactly "tmp", or it ends with ".download.tmp". The batch
// downloader's resumable ".download" files are kept.
bool is_partial_download_name(std::string_view file_name);

// Deletes the partial files below "versions", "libraries" and "assets" of
// the game directory and answers what went.
PartialCleanupResult clear_partial_downloads();
// Walks one tree without following any symbolic link (links are left
// alone), deleting partial files and adding to the two counters.
void clear_temp_files_recursive(const std::filesystem::path& directory, std::uint64_t& files_removed,
                                std::uint64_t& bytes_freed);

// ---------------------------------------------------------------------------
// Version install

// True exactly while one install runs; written only by download_version.
extern std::atomic<bool> DOWNLOAD_IN_PROGRESS;

inline constexpr std::string_view kAnotherDownloadText =
    "Another download is already in progress. Please wait for it to finish.";
inline constexpr std::string_view kDescriptionLabel = "Version details";
inline constexpr std::string_view kDescriptionFallbackLabel = "Version details (fallback)";
inline constexpr std::uint32_t kMaxConcurrency = 64;

// The id of the version an install is working on right now, if any.
std::optional<std::string> version_being_installed();

// The install. Answers the failed step's text; a second call while one runs
// answers kAnotherDownloadText at once. Stopped by cancel_download, it ends
// its transfers and waits, removes their partial files, reports nothing and
// answers "Download cancelled"; the version stays uninstalled.
Status download_version(AppHandle& app, const std::string& version_id, const Environment& environment = {});

// Stops the running install, if any; answers whether one was running.
bool cancel_download();
// The steps themselves, without the one-at-a-time guard.
Status download_version_inner(AppHandle& app, const std::string& version_id, const Environment& environment = {});

// Files of one installed version below the game directory.
std::filesystem::path version_dir(const std::filesystem::path& game_dir, const std::string& version_id);

// The batch concurrency for a downloadConcurrency setting: 0 gives 1, at most 64.
std::uint32_t batch_concurrency(std::uint32_t setting);

// Where a version description is fetched from: the manifest's URL, then the
// same URL on the legacy host when it names the primary one.
std::vector<std::string> description_candidates(const std::string& url, const std::string& primary_host,
                                                const std::string& legacy_host);

// One "download-progress" step of an install (total is always 100).
struct InstallStep {
    std::string status;
    std::uint64_t current = 0;
    std::string file_name;

    bool operator==(const InstallStep&) const = default;
};

// The client JAR's progress: bytes received, the declared length, the
// attempt (0 first) and the description's size for responses without one.
InstallStep jar_progress_step(std::uint64_t received, std::optional<std::uint64_t> declared, std::uint32_t attempt,
                              std::uint64_t description_size);
InstallStep library_progress_step(const downloading::download_manager::BatchProgress& progress);
InstallStep asset_progress_step(const downloading::download_manager::BatchProgress& progress);

// ---------------------------------------------------------------------------
// Install failure reports

inline constexpr std::string_view kReportComponent = "Downloader";

// The six failure causes, each counted once by the first test its text
// passes: timeout, sha1_mismatch, size_mismatch, connection_failed,
// file_disappeared, other. Libraries first, then assets.
Json error_breakdown(const downloading::download_manager::DownloadSummary& libraries,
                     const downloading::download_manager::DownloadSummary& assets);
// The failure text when libraries or assets are missing: the counts, one line
// per library failure and at most five asset lines.
std::string incomplete_download_message(const downloading::download_manager::DownloadSummary& libraries,
                                        const downloading::download_manager::DownloadSummary& assets);
// The report's metadata for an incomplete download.
Json incomplete_download_metadata(const downloading::download_manager::DownloadSummary& libraries,
                                  const downloading::download_manager::DownloadSummary& assets,
                                  const std::string& network_diag);

// Binds get_version_manifest, get_download_progress, get_installed_versions,
// clear_partial_downloads, download_version and cancel_download.
void register_downloader_commands();

}  // namespace orvalis::commands::downloader
