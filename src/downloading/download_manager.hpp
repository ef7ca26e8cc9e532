// The batch downloader: fetches many files at once for a version install,
// the natives of a launch and the loader installs. One thread (the caller's)
// drives every transfer of a batch through libcurl's multi interface with
// pooled keep-alive connections, at most `concurrency` files in flight.
//
// Per file: a file already present and valid is skipped; otherwise it is
// written to a ".download" sibling that outlives failed attempts and runs so
// a later attempt resumes it with a Range request; its SHA-1 is computed
// while the bytes arrive; size and SHA-1 are checked and the file is renamed
// into place. Failed attempts are retried with exponential back-off; a 429
// answer waits for its "retry-after" first. A file this computer cannot
// write (a full or read-only disk, a refused folder, a file in the way)
// fails at once with that cause and its folder: no retry would help. Waiting files never hold up the
// others: their restart time is scheduled inside the transfer loop.
//
// One file's failure never stops the batch: it ends up in the summary's
// failure list and the caller decides what it means.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "downloading/effects.hpp"
#include "downloading/transfer.hpp"
#include "util/result.hpp"

namespace orvalis::downloading::download_manager {

// Log target of this module.
inline constexpr std::string_view kLogTarget = "orvalis_lib::downloading::download_manager";

struct DownloadConfig {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    // One request from connecting to the end of the body. A file that needs
    // longer fails that attempt; the next one resumes it.
    std::chrono::milliseconds total_timeout{std::chrono::seconds(180)};
    // Files in flight at a time; 0 is taken as 1.
    std::uint32_t concurrency = 16;
    // Idle connections kept for reuse.
    std::uint32_t max_idle_per_host = 32;
    // At most one progress call per interval from finished files.
    std::uint64_t progress_interval_ms = 50;
    // Retries after the first attempt (10: eleven attempts per file).
    std::uint32_t max_retries = 10;
    // A present file of the expected size is taken as valid without hashing.
    bool trust_size = true;
    // No data sync of the finished temporary file before the rename.
    bool skip_sync = true;

    // The configuration every caller uses, with its own concurrency.
    static DownloadConfig standard(std::uint32_t concurrency);
};

struct DownloadItem {
    std::string url;                           // fetched with GET
    std::filesystem::path destination;         // final location
    std::string name;                          // log lines, progress, failure list
    std::optional<std::uint64_t> expected_size{};
    std::optional<std::string> expected_sha1{};  // hex, any letter case
};

// Handed to the progress callback; a fresh record each call.
struct BatchProgress {
    std::string current_file;  // the item that just finished, or "Skipped {} already downloaded" / "Complete"
    std::size_t completed = 0;  // downloaded, failed, already present or duplicate
    std::size_t total = 0;      // items given, duplicates included
    std::uint64_t bytes_downloaded = 0;  // finished files plus expected sizes of present ones
    std::uint64_t total_bytes = 0;       // expected sizes of the de-duplicated items
    std::size_t active = 0;              // downloads running right now
    // Set when the report is about a file whose attempt failed and which
    // waits to try again: the number of its next attempt (1 for the first
    // retry). While the network is down no file finishes, so these reports
    // are the only sign that the batch is still trying.
    std::uint32_t retry_attempt = 0;

    bool operator==(const BatchProgress&) const = default;
};

struct DownloadFailure {
    std::string name;
    std::string error;
    // The file could not be written on this computer (a full or read-only
    // disk, a refused folder, a file in the way): no network fault, and no
    // retry would have helped.
    bool local = false;

    bool operator==(const DownloadFailure&) const = default;
};

struct DownloadSummary {
    std::size_t total = 0;      // items given, duplicates included
    std::size_t succeeded = 0;  // total - skipped - failures
    std::size_t skipped = 0;    // already present plus duplicates
    std::vector<DownloadFailure> failures;  // in the order they happened

    bool operator==(const DownloadSummary&) const = default;
};

using ProgressCallback = std::function<void(const BatchProgress&)>;

// Texts of the batch's own progress records.
inline constexpr std::string_view kSkippedFormat = "Skipped {} already downloaded";
inline constexpr std::string_view kCompleteText = "Complete";

// Stale partial files (older than this by their modification time) are not
// resumed: the server's copy may have changed since.
inline constexpr std::chrono::seconds kStaleTempAge{300};
// A 429 without a usable "retry-after" waits this long; longer values are cut.
inline constexpr std::uint64_t kDefaultRetryAfterSecs = 5;
inline constexpr std::uint64_t kMaxRetryAfterSecs = 30;
// A refused rename (another process holding the file) is tried again.
inline constexpr int kRenameExtraTries = 3;
inline constexpr std::chrono::milliseconds kRenameRetryWait{50};

// The partial file of a destination: its last extension replaced by
// "download" (foo.jar -> foo.download, foo -> foo.download).
std::filesystem::path temp_path_for(const std::filesystem::path& destination);
// Whether a file name is one temp_path_for gives ("foo.download").
bool is_temp_name(std::string_view file_name);

// The wait before retry `attempt` (1 for the first retry):
// 500 ms x 2^min(attempt-1, 6) plus 0 to a quarter of that from `rng`.
std::chrono::milliseconds retry_backoff(std::uint32_t attempt, Rng& rng);

// Seconds to wait for a 429 answer: a whole decimal "retry-after" (one
// leading "+" allowed) capped at 30, or 5 when absent or not such a number.
std::uint64_t retry_after_seconds(std::optional<std::string_view> header);

using downloading::format_duration;

// A manager runs one batch at a time (its transfers share one connection
// pool); separate managers share nothing and may run on separate threads.
class DownloadManager {
public:
    // The manager and its connection pool, or "Failed to create HTTP client: {}".
    static Result<DownloadManager> create(DownloadConfig config, Effects effects = {});

    DownloadManager(DownloadManager&&) noexcept;
    DownloadManager& operator=(DownloadManager&&) noexcept;
    ~DownloadManager();

    // Downloads every item not already present and answers what happened.
    // Never fails: per-item problems end in `failures`. Items with the same
    // destination are fetched once (the first wins; the others count as
    // skipped). `progress` is called on this thread: once with the skip
    // record when anything was skipped, after finished files and after
    // files that wait for a retry at most once per progress interval, and
    // once with "Complete" at the end. An empty list answers zeros at once
    // and calls nothing. Cancelled through the effects' token, the batch
    // stops its transfers and waits, removes the partial files of the files
    // it had started, and lists every unfinished file as failed with
    // "Download cancelled".
    DownloadSummary download_all(const std::vector<DownloadItem>& items, const ProgressCallback& progress);

    // Fetches one item with every attempt and rule of a batch (but no
    // pre-check): the size of the finished file, or
    // "Failed after {} attempts: {}", or the one attempt's own text when
    // the file could not be written on this computer.
    Result<std::uint64_t> download_with_retry(const DownloadItem& item);

    // Whether the destination already holds the item: its size matches (and
    // with `trust_size` that suffices), or its SHA-1 does. An item with
    // neither a size nor a hash is never taken as present.
    bool is_already_downloaded(const DownloadItem& item) const;

    // Checks a finished temporary file against the item (size, then SHA-1
    // hashed from the file) and renames it over the destination, with the
    // rules for vanished temporary files and refused renames.
    Status verify_and_rename(const DownloadItem& item, const std::filesystem::path& temp, std::uint64_t written,
                             std::chrono::steady_clock::time_point start) const;

    // SHA-1 of a file as 40 lowercase hex characters, read in 8,192-byte
    // pieces; the failure is the I/O error.
    static Result<std::string> compute_sha1(const std::filesystem::path& path);

    const DownloadConfig& config() const;

    struct Impl;

private:
    explicit DownloadManager(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvalis::downloading::download_manager
