// The single-file downloader: one file per call, for files that are large or
// must arrive whole (the client JAR, the asset index, repaired files, Java
// runtime archives, mod files). Each call writes a fresh ".download.tmp"
// sibling of the destination, retries with exponential back-off the failures
// another attempt can cure, watches the throughput, reports progress after
// every received piece, checks an optional SHA-1, SHA-256 or SHA-512 and
// moves the file into place. It never resumes a partial file, and it
// downloads even when the destination is already valid: skipping is the
// caller's decision.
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

#include "downloading/effects.hpp"
#include "downloading/transfer.hpp"
#include "util/result.hpp"

namespace orvalis::downloading::robust_downloader {

inline constexpr std::string_view kLogTarget = "orvalis_lib::downloading::robust_downloader";

struct RobustDownloadConfig {
    std::chrono::milliseconds base_delay;       // back-off base
    std::chrono::milliseconds max_delay;        // back-off ceiling, before jitter
    std::chrono::milliseconds connect_timeout;  // establishing the connection
    std::chrono::milliseconds total_timeout;    // one request, connecting to the end of the body
    std::chrono::milliseconds stall_window;     // how long a slow window may last
    std::uint64_t min_speed;                    // bytes per second a long window must average
    std::uint32_t max_retries;                  // retries after the first attempt

    // Client JAR, integrity repair, Java runtimes: 1 s / 60 s back-off,
    // 60 s connect, 1800 s total, 60 s window at 512 B/s, 8 retries.
    static RobustDownloadConfig large_file();
    // Asset index, Fabric API update, mod files, HUD mod: 0.5 s / 15 s
    // back-off, 30 s connect, 120 s total, 30 s window at 1024 B/s, 5 retries.
    static RobustDownloadConfig small_file();
};

// The hash a finished file must have; the hex text may use any letter case.
struct ExpectedHash {
    enum class Kind { Sha1, Sha256, Sha512 };
    Kind kind;
    std::string hex;

    static ExpectedHash sha1(std::string hex) { return {Kind::Sha1, std::move(hex)}; }
    static ExpectedHash sha256(std::string hex) { return {Kind::Sha256, std::move(hex)}; }
    static ExpectedHash sha512(std::string hex) { return {Kind::Sha512, std::move(hex)}; }
};

// Called after every written piece with the bytes written in this attempt,
// the response's declared length (when it declared one) and the attempt
// number (0 for the first). It cannot stop the download.
using ProgressCallback =
    std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total, std::uint32_t attempt)>;

// Called when an attempt has failed and another follows, before the
// back-off wait: the number of the attempt to come (1 for the first retry)
// and the error of the one that failed. While the network is down no piece
// arrives, so this is the only sign that the download is still trying.
using RetryCallback = std::function<void(std::uint32_t next_attempt, const std::string& last_error)>;

// Windows shorter than this are never judged.
inline constexpr std::chrono::seconds kMinCheckWindow{5};

// The throughput watchdog of one attempt. Each piece is counted into the
// current window; once the window is at least five seconds old it is judged:
// when it is at least `stall_window` long and averaged fewer than
// `min_speed` bytes per second the attempt fails, otherwise a new window
// starts. A stream that keeps sending slowly is never stopped; only a gap of
// `stall_window` after a slow start is.
class StallWatchdog {
public:
    StallWatchdog(std::chrono::milliseconds stall_window, std::uint64_t min_speed,
                  std::chrono::steady_clock::time_point start);

    // "Connection stalled: {} bytes/sec (minimum: {})" when this piece ends a
    // stalled window, else nothing.
    std::optional<std::string> on_piece(std::uint64_t bytes, std::chrono::steady_clock::time_point now);

private:
    std::chrono::milliseconds stall_window_;
    std::uint64_t min_speed_;
    std::chrono::steady_clock::time_point window_start_;
    std::uint64_t window_bytes_ = 0;
};

// Whether another attempt can succeed after a failure. A transfer failure
// (`curl_code`, a CURLcode) that would repeat is a refused scheme (also one a
// redirect leads to), a malformed address or a redirect loop; a file error
// (`error_number`, an errno value) that would repeat is a name too long or
// not a directory, a missing permission, a read-only or full disk. A digest
// mismatch would repeat too: the address serves the same bytes. Everything
// else (time-outs, dropped connections, status errors, stalls) is retried.
bool curable_transfer_failure(int curl_code);
bool curable_file_error(int error_number);

// The partial file of a destination: its last extension replaced by
// "download.tmp" (foo.jar -> foo.download.tmp).
std::filesystem::path temp_path_for(const std::filesystem::path& destination);
// Whether a file name is one temp_path_for gives ("foo.download.tmp").
bool is_temp_name(std::string_view file_name);

// SHA-1 of a file as 40 lowercase hex characters, read in 65,536-byte
// pieces; "Failed to open file: {}" or "Failed to read file: {}".
Result<std::string> compute_sha1(const std::filesystem::path& path);

class RobustDownloader {
public:
    // The downloader and its client, or "Failed to create HTTP client: {}".
    static Result<RobustDownloader> create(RobustDownloadConfig config, Effects effects = {});

    RobustDownloader(RobustDownloader&&) noexcept;
    RobustDownloader& operator=(RobustDownloader&&) noexcept;
    ~RobustDownloader();

    // Downloads `url` to `destination` and answers the bytes the successful
    // attempt wrote; after all attempts fail, the last attempt's error text
    // unchanged. The destination is only ever replaced by a complete,
    // verified file. Blocks the calling thread (one request at a time).
    // Cancelled through the effects' token, it stops the transfer or the
    // wait it is in, removes its partial file and fails with
    // "Download cancelled".
    Result<std::uint64_t> download(const std::string& url, const std::filesystem::path& destination,
                                   const std::optional<ExpectedHash>& expected, const ProgressCallback& progress,
                                   const RetryCallback& on_retry = {});

    // Nothing expected: success without reading. Otherwise the file's digest
    // must equal the expected hex (any case): "SHA1 mismatch: expected {}, got {}"
    // (likewise SHA256, SHA512), or the read error.
    static Status verify_hash(const std::filesystem::path& path, const std::optional<ExpectedHash>& expected);

    // base_delay x 2^min(attempt, 10), capped at max_delay, plus a random
    // jitter below a quarter of that (zero about half the time).
    std::chrono::milliseconds calculate_backoff_delay(std::uint32_t attempt) const;

    // For a request that got no response.
    static std::string format_request_error(const TransferError& error);
    // For a failure while reading the body.
    static std::string format_stream_error(const TransferError& error);

    const RobustDownloadConfig& config() const;

    struct Impl;

private:
    explicit RobustDownloader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvalis::downloading::robust_downloader
