// Installing one game version: manifest, description, client JAR, asset
// index, libraries, assets and the completion marker, one install at a time,
// with a "download-progress" event for every step and an error report for
// the failures the maker wants to hear about.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "commands/profiles/directories.hpp"
#include "commands/game_files/downloader.hpp"
#include "commands/diagnostics/exceptions.hpp"
#include "commands/game_files/log_config.hpp"
#include "commands/profiles/settings.hpp"
#include "downloading/parallel_downloader.hpp"
#include "downloading/robust_downloader.hpp"
#include "downloading/shown_attempt.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "minecraft/assets.hpp"
#include "net/http/client.hpp"
#include "util/digest.hpp"
#include "util/disk_failure.hpp"
#include "util/fd.hpp"
#include "util/file_lock.hpp"
#include "util/paths.hpp"
#include "util/file_read.hpp"
#include "util/text.hpp"

namespace orvalis::commands::downloader {

namespace fs = std::filesystem;
using downloading::download_manager::BatchProgress;
using downloading::download_manager::DownloadConfig;
using downloading::download_manager::DownloadSummary;
using downloading::parallel_downloader::ParallelDownloader;
using downloading::robust_downloader::ExpectedHash;
using downloading::robust_downloader::RobustDownloadConfig;
using downloading::robust_downloader::RobustDownloader;
using downloading::shown_attempt;
using minecraft::version::AssetIndexFile;
using minecraft::version::VersionDetails;

std::atomic<bool> DOWNLOAD_IN_PROGRESS{false};

namespace {

using text::join;

// The id the running install works on; written by InstallGuard only, read
// by the installed-versions listing.
std::mutex g_installing_mutex;
std::optional<std::string> g_installing;

// The player's request to stop the running install; made fresh by
// InstallGuard for each install, set by cancel_download.
CancelToken g_install_cancel;

// Holds DOWNLOAD_IN_PROGRESS for one install and clears it on every way out.
class InstallGuard {
public:
    explicit InstallGuard(const std::string& version_id) {
        acquired_ = !DOWNLOAD_IN_PROGRESS.exchange(true);
        if (!acquired_) return;
        g_install_cancel.reset();
        std::lock_guard lock(g_installing_mutex);
        g_installing = version_id;
    }
    ~InstallGuard() {
        if (!acquired_) return;  // the flag belongs to the install that runs
        {
            std::lock_guard lock(g_installing_mutex);
            g_installing.reset();
        }
        DOWNLOAD_IN_PROGRESS.exchange(false);
    }
    InstallGuard(const InstallGuard&) = delete;
    InstallGuard& operator=(const InstallGuard&) = delete;

    bool acquired() const { return acquired_; }

private:
    bool acquired_ = false;
};

constexpr std::uint64_t kTotal = 100;
constexpr double kBytesPerMiB = 1048576.0;

// A 32-bit progress figure as a whole percentage: truncated toward zero,
// never below 0 (a value that is not a number counts as 0).
std::uint64_t whole_percent(float value) {
    if (!(value > 0.0f)) return 0;
    return static_cast<std::uint64_t>(std::trunc(value));
}

float batch_fraction(const BatchProgress& p) {
    if (p.total_bytes > 0) return static_cast<float>(p.bytes_downloaded) / static_cast<float>(p.total_bytes);
    return static_cast<float>(p.completed) / static_cast<float>(std::max<std::size_t>(p.total, 1));
}

Result<std::string> read_text_or_error(const fs::path& path) {
    return file_read::read_all(path, file_read::kMaxJsonFileBytes, file_read::Links::Refuse);
}

// Writes `bytes` over `path`: the system's error, or none. Callers that can
// go on without the file ignore it.
std::error_code write_text(const fs::path& path, std::string_view bytes) {
    const auto os_error = [] { return std::error_code(errno, std::generic_category()); };
    fdio::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) return os_error();
    if (int code = fdio::write_all(fd.get(), bytes); code != 0) return std::error_code(code, std::generic_category());
    if (::close(fd.release()) != 0) return os_error();
    return {};
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

bool anything_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Parts of an install that may run beside each other, in the order the
// page hears of them: the steps up to the client JAR (the JAR downloading
// on a thread of its own), the batch set-up, the asset index (on a thread of
// its own) and the batches.
enum Lane : std::size_t { kUpToClientJar, kBatchSetUp, kAssetIndex, kBatches, kLaneCount };

// The lane of the step this thread works on; set by OnLane.
thread_local Lane t_lane = kUpToClientJar;

class OnLane {
public:
    explicit OnLane(Lane lane) : previous_(t_lane) { t_lane = lane; }
    ~OnLane() { t_lane = previous_; }
    OnLane(const OnLane&) = delete;
    OnLane& operator=(const OnLane&) = delete;

private:
    Lane previous_;
};

// What each lane tells the page and the maker, put in lane order: a lane's
// events and reports go out at once while every earlier lane has finished,
// else they are held and sent, in their order, when the last earlier lane
// finishes. A lane that fails silences every later one: what they did
// meanwhile stays unsaid, and the earliest failure is the install's.
class OrderedOutput {
public:
    void send(Lane lane, std::function<void()> action) {
        std::lock_guard lock(mutex_);
        LaneState& state = lanes_[lane];
        if (state.silenced) return;
        if (lane == head_) {
            action();
        } else {
            state.held.push_back(std::move(action));
        }
    }
    void finish(Lane lane, bool succeeded) {
        std::lock_guard lock(mutex_);
        lanes_[lane].finished = true;
        if (!succeeded) {
            for (std::size_t later = lane + 1; later < kLaneCount; ++later) {
                lanes_[later].silenced = true;
                lanes_[later].held.clear();
            }
        }
        while (head_ < kLaneCount && lanes_[head_].finished) {
            if (++head_ == kLaneCount) break;
            for (auto& action : lanes_[head_].held) action();
            lanes_[head_].held.clear();
        }
    }
    // Whether an earlier lane failed, which makes this lane's work wasted.
    bool silenced(Lane lane) const {
        std::lock_guard lock(mutex_);
        return lanes_[lane].silenced;
    }

private:
    struct LaneState {
        bool finished = false;
        bool silenced = false;
        std::vector<std::function<void()>> held;
    };
    mutable std::mutex mutex_;
    LaneState lanes_[kLaneCount];
    std::size_t head_ = kUpToClientJar;
};

// One install: the app to tell, the version, and the effects to use.
class Install {
public:
    Install(AppHandle& app, const std::string& version_id, const Environment& environment)
        : app_(app), id_(version_id), env_(environment) {}

    Status run();

private:
    // Events and reports join the lane of the calling thread's step.
    void emit(std::string status, std::uint64_t current, std::string file_name,
              std::optional<std::uint32_t> attempt = std::nullopt) {
        output_.send(t_lane, [this, status = std::move(status), current, file_name = std::move(file_name),
                              attempt]() mutable {
            emit_download_progress(app_, std::move(status), current, kTotal, std::move(file_name), std::nullopt,
                                   attempt);
        });
    }
    void emit_step(const InstallStep& step, std::optional<std::uint32_t> attempt = std::nullopt) {
        emit(step.status, step.current, step.file_name, attempt);
    }
    // The player stopped the install: nothing is logged as an error, reported
    // or shown as a failure; the answer says what happened.
    bool cancelled() const { return env_.downloads.cancelled(); }
    static Failure cancelled_failure() { return fail(std::string(kDownloadCancelledText)); }
    // The "Error" event, with the failure text as its error.
    Failure fail_with_event(const std::string& text, std::uint64_t current) {
        output_.send(t_lane, [this, text, current] { emit_download_progress(app_, "Error", current, kTotal, "", text); });
        return fail(text);
    }
    void report(const std::string& message, std::string_view action, Json metadata) {
        output_.send(t_lane, [this, message, action, metadata = std::move(metadata)]() mutable {
            exceptions::ExceptionContext context;
            context.minecraft_version = id_;
            context.metadata = std::move(metadata);
            exceptions::report_exception(message, kReportComponent, action, std::move(context));
        });
    }

    Result<minecraft::version::VersionInfo> find_version();
    Result<VersionDetails> fetch_description(const minecraft::version::VersionInfo& entry);
    Status start_client_jar(const VersionDetails& details);
    Status download_client_jar(RobustDownloader downloader, minecraft::version::DownloadInfo client);
    Status finish_client_jar();
    // The files skipped as already present, or the earliest failure.
    Result<std::size_t> install_libraries_and_assets(const VersionDetails& details);
    Result<ParallelDownloader> set_up_batches();
    Result<AssetIndexFile> prepare_asset_index(const VersionDetails& details);
    Status download_asset_index(const VersionDetails& details, const fs::path& index_path);

    AppHandle& app_;
    const std::string& id_;
    const Environment& env_;
    fs::path game_dir_;
    fs::path version_dir_;
    OrderedOutput output_;
    Status jar_result_;
    std::thread jar_thread_;  // the client JAR's download, beside the later steps

public:
    ~Install() {
        if (jar_thread_.joinable()) jar_thread_.join();
    }
};

Result<minecraft::version::VersionInfo> Install::find_version() {
    auto manifest = get_version_manifest(env_, [this](std::uint32_t attempt, std::uint32_t) {
        emit("Fetching version info...", 0, "", shown_attempt(attempt));
    });
    if (cancelled()) return cancelled_failure();
    if (!manifest) {
        const std::string& text = manifest.error();
        const std::string primary = endpoints::get("version_manifest");
        const std::string diagnosis = env_.run_diagnose(url_host_name(primary), primary);
        logging::error(kLogTarget, "{}", text);
        report(text, "fetchVersionManifest", Json{{"network_diag", diagnosis}});
        return fail_with_event(text, 0);
    }
    for (const auto& entry : manifest->versions) {
        if (entry.id == id_) return entry;
    }
    const std::string text = fmt::format("Version {} not found in manifest", id_);
    logging::error(kLogTarget, "{}", text);
    return fail_with_event(text, 0);
}

Result<VersionDetails> Install::fetch_description(const minecraft::version::VersionInfo& entry) {
    auto client = net::http::build_client(net::http::presets::kVersionMetadata);
    if (!client) {
        logging::error(kLogTarget, "{}", client.error());
        return fail_with_event(client.error(), 0);
    }

    std::error_code ec;
    fs::create_directories(version_dir_, ec);
    if (ec) {
        return fail(fmt::format("Failed to create version directory: {}", disk_failure::directory_failure(ec, version_dir_)));
    }
    // Before the description lands: until the completion marker replaces it,
    // this version is an unfinished install, whatever else is in its folder.
    if (auto failed = write_text(version_dir_ / std::string(kInstallStartedMarker), id_)) {
        return fail_with_event(
            fmt::format("Failed to write install marker: {}", disk_failure::in_folder(failed, version_dir_)), 0);
    }

    const std::string primary_manifest = endpoints::get("version_manifest");
    const auto candidates = description_candidates(entry.url, url_authority(primary_manifest),
                                                   url_authority(endpoints::get("version_manifest_fallback")));
    std::vector<std::string> errors;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string_view label = i == 0 ? kDescriptionLabel : kDescriptionFallbackLabel;
        auto details = net::http::fetch_json_with_retry<VersionDetails>(
            *client, candidates[i], label, kMetadataMaxRetries, /*long_backoff=*/true, /*check_html=*/true,
            minecraft::version::read_version_details,
            [this](std::uint32_t attempt, std::uint32_t) {
                emit("Downloading version details...", 5, id_, shown_attempt(attempt));
            },
            env_.fetch);
        if (cancelled()) return cancelled_failure();
        if (details) {
            // The saved copy lets a later install go on without the network;
            // failing to keep it costs nothing now.
            write_text(version_dir_ / (id_ + ".json"), minecraft::version::write_version_details(*details));
            return std::move(details).value();
        }
        errors.push_back(fmt::format("{}: {}", label, details.error()));
    }

    const std::string joined = join(errors, " | ");
    const fs::path saved = version_dir_ / (id_ + ".json");
    if (anything_at(saved)) {
        logging::warn(kLogTarget, "Network fetch failed, falling back to cached version details for {}", id_);
        const std::string text =
            fmt::format("Failed to fetch version details: {}. Check your internet connection.", joined);
        auto saved_text = read_text_or_error(saved);
        if (!saved_text) return fail_with_event(text, 0);
        auto details = minecraft::version::read_version_details(*saved_text);
        if (!details) {
            logging::error(kLogTarget, "Cached version JSON is corrupted: {}", details.error());
            return fail_with_event(text, 0);
        }
        logging::info(kLogTarget, "Using cached version details for {}", id_);
        return std::move(details).value();
    }

    const std::string text = fmt::format(
        "Failed to fetch version details after {} attempts: {}. Check your internet connection.",
        kMetadataMaxRetries + 1, joined);
    const std::string diagnosis = env_.run_diagnose(url_host_name(primary_manifest), candidates.front());
    logging::error(kLogTarget, "{}", text);
    report(text, "fetchVersionDetails", Json{{"network_diag", diagnosis}});
    return fail_with_event(text, 0);
}

// Starts the client JAR's download on a thread of its own, so the asset
// index and the batches need not wait for one large file on one connection.
// Its events go out as they come; the later steps' wait behind them.
Status Install::start_client_jar(const VersionDetails& details) {
    const fs::path jar = version_dir_ / (id_ + ".jar");
    const std::string display = id_ + ".jar";
    if (anything_at(jar)) {
        // Present means done: checking it is the integrity check's work.
        emit("Client JAR already downloaded", 20, display);
        output_.finish(kUpToClientJar, true);
        return {};
    }

    emit("Downloading client JAR...", 10, display);
    auto downloader = RobustDownloader::create(RobustDownloadConfig::large_file(), env_.downloads);
    if (!downloader) return fail(fmt::format("Failed to create robust downloader: {}", downloader.error()));

    const auto& client = details.downloads.client;
    logging::info(kLogTarget, "Downloading client JAR ({} bytes, sha1: {}) with robust downloader", client.size,
                  client.sha1);
    jar_thread_ = std::thread([this, downloader = std::move(downloader).value(), client]() mutable {
        const OnLane lane(kUpToClientJar);
        jar_result_ = download_client_jar(std::move(downloader), std::move(client));
        output_.finish(kUpToClientJar, jar_result_.ok());
    });
    return {};
}

Status Install::download_client_jar(RobustDownloader downloader, minecraft::version::DownloadInfo client) {
    const fs::path jar = version_dir_ / (id_ + ".jar");
    std::uint64_t last_received = 0;
    std::optional<std::uint64_t> last_declared;
    Result<std::uint64_t> written = fail(std::string("the download did not run"));
    try {
        written = downloader.download(
            client.url, jar, ExpectedHash::sha1(client.sha1),
            [&](std::uint64_t received, std::optional<std::uint64_t> declared, std::uint32_t attempt) {
                last_received = received;
                last_declared = declared;
                emit_step(jar_progress_step(received, declared, attempt, client.size), shown_attempt(attempt));
            },
            [&](std::uint32_t next_attempt, const std::string&) {
                // Every attempt starts the file over.
                emit_step(jar_progress_step(0, last_declared, next_attempt, client.size), shown_attempt(next_attempt));
            });
    } catch (const std::exception& error) {
        written = fail(std::string(error.what()));
    }
    if (written) {
        logging::info(kLogTarget, "Client JAR downloaded successfully: {} bytes", *written);
        emit("Client JAR downloaded!", 20, fmt::format("{:.1f}MB", static_cast<double>(*written) / kBytesPerMiB));
        return {};
    }

    remove_quietly(jar);
    remove_quietly(downloading::robust_downloader::temp_path_for(jar));
    if (cancelled()) return cancelled_failure();
    const std::string text = fmt::format("Failed to download client JAR after multiple retries: {} (downloaded {} bytes)",
                                         written.error(), last_received);
    logging::error(kLogTarget, "{}", text);
    report(text, "downloadClientJar", Json{{"download_url", client.url}, {"connectivity", env_.run_snapshot(client.url)}});
    return fail_with_event(text, 10);
}

Status Install::finish_client_jar() {
    if (jar_thread_.joinable()) jar_thread_.join();
    return jar_result_;
}

Status Install::download_asset_index(const VersionDetails& details, const fs::path& index_path) {
    const auto& index = details.asset_index;
    emit("Downloading asset index...", 22, "asset index");
    auto downloader = RobustDownloader::create(RobustDownloadConfig::small_file(), env_.downloads);
    if (!downloader) return fail(fmt::format("Failed to create robust downloader: {}", downloader.error()));

    logging::info(kLogTarget, "Downloading asset index with robust downloader (sha1: {})", index.sha1);
    auto written = downloader->download(
        index.url, index_path, ExpectedHash::sha1(index.sha1),
        [](std::uint64_t, std::optional<std::uint64_t>, std::uint32_t) {},
        [this](std::uint32_t next_attempt, const std::string&) {
            emit("Downloading asset index...", 22, "asset index", shown_attempt(next_attempt));
        });
    if (written) {
        logging::info(kLogTarget, "Asset index downloaded successfully");
        emit("Asset index ready", 25, "asset index");
        return {};
    }

    remove_quietly(index_path);
    remove_quietly(downloading::robust_downloader::temp_path_for(index_path));
    if (cancelled()) return cancelled_failure();
    const std::string text = fmt::format("Failed to download asset index: {}", written.error());
    logging::error(kLogTarget, "{}", text);
    report(text, "downloadAssetIndex", Json{{"download_url", index.url}, {"connectivity", env_.run_snapshot(index.url)}});
    return fail_with_event(text, 25);
}

Result<AssetIndexFile> Install::prepare_asset_index(const VersionDetails& details) {
    const minecraft::assets::AssetManager assets(game_dir_);
    if (auto created = assets.ensure_directories(); !created) {
        return fail(fmt::format("Failed to create asset directories: {}", created.error()));
    }
    // The index id comes from the vendor's description and names a file.
    auto index_name = paths::plain_component(details.asset_index.id);
    if (!index_name) {
        const std::string text = fmt::format("Invalid asset index id: {}", index_name.error());
        logging::error(kLogTarget, "{}", text);
        return fail_with_event(text, 20);
    }
    const fs::path index_path = assets.get_indexes_dir() / (*index_name + ".json");

    bool verified = false;
    if (anything_at(index_path)) {
        auto actual = downloading::robust_downloader::compute_sha1(index_path);
        if (!actual) {
            logging::warn(kLogTarget, "Failed to verify asset index SHA1: {}, re-downloading", actual.error());
            remove_quietly(index_path);
        } else if (digest::hex_equal(*actual, details.asset_index.sha1)) {
            logging::debug(kLogTarget, "Asset index SHA1 verified, using cached file");
            verified = true;
        } else {
            logging::warn(kLogTarget, "Asset index SHA1 mismatch (expected: {}, got: {}), re-downloading",
                          details.asset_index.sha1, digest::to_lower_ascii(*actual));
            remove_quietly(index_path);
        }
    }
    if (!verified) {
        if (auto downloaded = download_asset_index(details, index_path); !downloaded) return downloaded.failure();
    }

    auto text = read_text_or_error(index_path);
    if (!text) return fail(fmt::format("Failed to read asset index: {}", text.error()));
    auto index = minecraft::version::read_asset_index(*text);
    if (!index) return fail(fmt::format("Failed to parse asset index: {}", index.error()));
    return std::move(index).value();
}

Result<ParallelDownloader> Install::set_up_batches() {
    emit("Downloading libraries & assets in parallel...", 20, "Initializing parallel downloads...");
    const std::uint32_t concurrency = batch_concurrency(settings::load_settings().downloadConcurrency);
    logging::info(kLogTarget, "Using {} concurrent downloads (from settings)", concurrency);
    auto batches = ParallelDownloader::create(game_dir_, DownloadConfig::standard(concurrency),
                                              endpoints::get("resources"), env_.downloads);
    if (!batches) {
        const std::string text = fmt::format("Failed to create parallel downloader: {}", batches.error());
        logging::error(kLogTarget, "{}", text);
        return fail_with_event(text, 20);
    }
    return batches;
}

// Steps after the client JAR: the batch set-up; then the asset index on a
// thread of its own beside the logging configuration and the library
// batch; then, with the index read, the asset batch. The library and asset
// batches never overlap. Before each batch the step checks that no earlier
// lane failed: then that failure is the install's answer and the rest is
// wasted work.
Result<std::size_t> Install::install_libraries_and_assets(const VersionDetails& details) {
    const auto superseded = [] { return fail(std::string("an earlier step failed")); };
    auto batches = [&] {
        const OnLane lane(kBatchSetUp);
        auto created = set_up_batches();
        output_.finish(kBatchSetUp, created.ok());
        return created;
    }();
    if (!batches) return batches.failure();

    Result<AssetIndexFile> index = superseded();
    std::jthread index_thread([&] {
        const OnLane lane(kAssetIndex);
        index = prepare_asset_index(details);
        output_.finish(kAssetIndex, index.ok());
    });
    const auto wait_for_index = [&] {
        if (index_thread.joinable()) index_thread.join();
    };
    const OnLane lane(kBatches);
    auto files = [&]() -> Result<std::size_t> {
        if (auto config = log_config::ensure_present(game_dir_, details, env_.downloads); !config) {
            if (cancelled()) return cancelled_failure();
            logging::error(kLogTarget, "{}", config.error());
            return fail_with_event(config.error(), 25);
        }

        if (output_.silenced(kBatches)) return superseded();
        emit("Preparing library downloads...", 26, "Analyzing required libraries");
        const DownloadSummary libraries = batches->download_libraries(details, [&](const BatchProgress& p) {
            emit_step(library_progress_step(p), shown_attempt(p.retry_attempt));
        });
        if (cancelled()) return cancelled_failure();
        logging::info(kLogTarget, "Libraries complete: {} succeeded, {} skipped, {} failed", libraries.succeeded,
                      libraries.skipped, libraries.failures.size());

        wait_for_index();
        if (!index || output_.silenced(kBatches)) return superseded();
        emit("Preparing asset downloads...", 50, "Analyzing required assets");
        const DownloadSummary assets = batches->download_assets(
            *index, [&](const BatchProgress& p) { emit_step(asset_progress_step(p), shown_attempt(p.retry_attempt)); });
        if (cancelled()) return cancelled_failure();
        logging::info(kLogTarget, "Assets complete: {} succeeded, {} skipped, {} failed", assets.succeeded,
                      assets.skipped, assets.failures.size());

        if (!libraries.failures.empty() || !assets.failures.empty()) {
            const std::string text = incomplete_download_message(libraries, assets);
            logging::error(kLogTarget, "{}", text);
            const std::string resources = endpoints::get("resources");
            const std::string diagnosis = env_.run_diagnose(url_host_name(resources), resources + "/");
            report(text, "downloadVersion", incomplete_download_metadata(libraries, assets, diagnosis));
            return fail_with_event(text, 100);
        }
        return libraries.skipped + assets.skipped;
    }();
    wait_for_index();
    if (cancelled()) return cancelled_failure();
    // The index's failure comes before anything the batches met.
    if (!index) return index.failure();
    return files;
}

Status Install::run() {
    // The id names a directory and two files: it must be one plain name.
    if (auto plain = paths::plain_component(id_); !plain) {
        const std::string text = fmt::format("Invalid version id: {}", plain.error());
        logging::error(kLogTarget, "{}", text);
        return fail(text);
    }

    game_dir_ = get_game_dir();
    version_dir_ = version_dir(game_dir_, id_);
    std::error_code ec;
    fs::create_directories(game_dir_, ec);
    if (ec) {
        const std::string text =
            fmt::format("Failed to create game directory: {}", disk_failure::directory_failure(ec, game_dir_));
        logging::error(kLogTarget, "{}", text);
        return fail(text);
    }

    emit("Fetching version info...", 0, "");
    auto entry = find_version();
    if (!entry) return entry.failure();

    if (cancelled()) return cancelled_failure();
    emit("Downloading version details...", 5, id_);
    auto details = fetch_description(*entry);
    if (!details) return details.failure();
    if (cancelled()) return cancelled_failure();

    if (auto jar = start_client_jar(*details); !jar) return jar;
    const auto skipped = install_libraries_and_assets(*details);
    // A failed JAR ends the install with its own error, whatever the later
    // steps did meanwhile; their events and reports were never sent.
    if (auto jar = finish_client_jar(); !jar) return jar;
    if (!skipped) return skipped.failure();
    if (cancelled()) return cancelled_failure();

    const OnLane lane(kBatches);
    emit("Complete!", 100, *skipped > 0 ? fmt::format("Skipped {} already downloaded files", *skipped) : "");
    // Written last, so only a complete install is ever marked.
    write_text(version_dir_ / std::string(kCompletionMarker), id_);
    remove_quietly(version_dir_ / std::string(kInstallStartedMarker));
    return {};
}

}  // namespace

std::optional<std::string> version_being_installed() {
    std::lock_guard lock(g_installing_mutex);
    return g_installing;
}

fs::path version_dir(const fs::path& game_dir, const std::string& version_id) {
    return game_dir / "versions" / version_id;
}

std::uint32_t batch_concurrency(std::uint32_t setting) {
    if (setting == 0) return 1;
    return std::min(setting, kMaxConcurrency);
}

std::vector<std::string> description_candidates(const std::string& url, const std::string& primary_host,
                                                const std::string& legacy_host) {
    std::vector<std::string> candidates{url};
    if (primary_host.empty() || url.find(primary_host) == std::string::npos) return candidates;
    std::string swapped;
    std::size_t from = 0;
    for (std::size_t at; (at = url.find(primary_host, from)) != std::string::npos; from = at + primary_host.size()) {
        swapped.append(url, from, at - from);
        swapped += legacy_host;
    }
    swapped.append(url, from, std::string::npos);
    if (swapped != url) candidates.push_back(std::move(swapped));
    return candidates;
}

InstallStep jar_progress_step(std::uint64_t received, std::optional<std::uint64_t> declared, std::uint32_t attempt,
                              std::uint64_t description_size) {
    InstallStep step;
    step.status = attempt == 0 ? std::string("Downloading client JAR...")
                               : fmt::format("Downloading client JAR (retry {})...", attempt);
    if (!declared) {
        step.current = 10;
    } else if (*declared == 0) {
        step.current = 20;
    } else {
        const float share = std::min(100.0f, 100.0f * static_cast<float>(received) / static_cast<float>(*declared));
        step.current = whole_percent(10.0f + 0.1f * share);
    }
    const std::uint64_t shown_total = declared.value_or(description_size);
    step.file_name = fmt::format("{:.1f}MB / {:.1f}MB", static_cast<double>(received) / kBytesPerMiB,
                                 static_cast<double>(shown_total) / kBytesPerMiB);
    return step;
}

InstallStep library_progress_step(const BatchProgress& p) {
    InstallStep step;
    step.status = p.active > 0 ? fmt::format("Libraries: {}/{} ({} active)", p.completed, p.total, p.active)
                               : fmt::format("Libraries: {}/{}", p.completed, p.total);
    step.current = whole_percent(26.0f + 24.0f * batch_fraction(p));
    step.file_name = p.current_file;
    return step;
}

InstallStep asset_progress_step(const BatchProgress& p) {
    InstallStep step;
    step.status = fmt::format("Assets: {}/{} \u2022 {:.1f}MB", p.completed, p.total,
                              static_cast<double>(p.bytes_downloaded) / kBytesPerMiB);
    step.current = whole_percent(50.0f + 48.0f * batch_fraction(p));
    step.file_name = p.current_file;
    return step;
}

Status download_version_inner(AppHandle& app, const std::string& version_id, const Environment& environment) {
    Install install(app, version_id, environment);
    return install.run();
}

namespace {

// Another launcher process (a second window, orvalis-cli) installing the
// same version would write the same temporary files: it holds the version's
// lock file, and this install is refused like a second one in this process.
// Ids that are no plain name take no lock; the install refuses them itself.
std::optional<file_lock::FileLock> lock_version_install(const std::string& version_id, bool& busy) {
    auto name = paths::plain_component(version_id);
    if (!name) return std::nullopt;
    auto lock = file_lock::FileLock::try_lock(get_lock_path("version-" + *name));
    if (!lock) {
        logging::warn(kLogTarget, "Installing {} without the install lock: {}", version_id, lock.error());
        return std::nullopt;
    }
    busy = !lock->held();
    return std::move(lock).value();
}

}  // namespace

Status download_version(AppHandle& app, const std::string& version_id, const Environment& environment) {
    InstallGuard guard(version_id);
    if (!guard.acquired()) return fail(std::string(kAnotherDownloadText));
    bool busy = false;
    const auto lock = lock_version_install(version_id, busy);
    if (busy) {
        logging::info(kLogTarget, "Another launcher process is installing {}", version_id);
        return fail(std::string(kAnotherDownloadText));
    }
    Environment stoppable = environment;
    stoppable.fetch.cancel = &g_install_cancel;
    stoppable.downloads.cancel = &g_install_cancel;
    auto installed = download_version_inner(app, version_id, stoppable);
    if (!installed && g_install_cancel.cancelled()) logging::info(kLogTarget, "Install of {} cancelled", version_id);
    return installed;
}

bool cancel_download() {
    if (!DOWNLOAD_IN_PROGRESS.load()) return false;
    logging::info(kLogTarget, "Cancelling the running install");
    g_install_cancel.cancel();
    return true;
}

}  // namespace orvalis::commands::downloader
