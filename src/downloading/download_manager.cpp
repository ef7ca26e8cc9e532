#include "downloading/download_manager.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_set>

#include "lib/logging.hpp"
#include "net/http/client.hpp"
#include "util/digest.hpp"
#include "util/disk_failure.hpp"
#include "util/fd.hpp"
#include "util/http_status.hpp"
#include "util/paths.hpp"
#include "util/stale_files.hpp"

namespace orvalis::downloading::download_manager {

namespace log = orvalis::logging;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Base of the retry back-off and the attempt from which it stops growing.
constexpr std::uint64_t kBackoffBaseMs = 500;
constexpr std::uint32_t kBackoffMaxExponent = 6;
// Idle pooled connections are closed after this long.
constexpr long kPoolIdleSecs = 60;
// The longest the transfer loop blocks in one poll.
constexpr int kMaxPollMs = 1000;
// Reads of the whole-file SHA-1.
constexpr std::size_t kHashPieceSize = 8192;

// Texts that mean the partial file cannot be trusted any more.
constexpr std::string_view kIntegrityErrorMarkers[] = {"SHA1 mismatch", "SHA1 compute error", "Size mismatch"};

std::string optional_number(std::optional<std::uint64_t> value) {
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::string took_text(const Effects& effects, Steady::time_point start) {
    auto elapsed = effects.clock_or_default().steady_now() - start;
    if (elapsed < Steady::duration::zero()) elapsed = Steady::duration::zero();
    return fmt::format("{:.1f}", std::chrono::duration<double>(elapsed).count());
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

bool is_gone_or_denied(std::error_code ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::permission_denied ||
           ec == std::errc::operation_not_permitted;
}

bool is_access_denied(std::error_code ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// Whether the destination already holds content with the expected SHA-1.
bool destination_has_sha1(const std::filesystem::path& destination, const std::string& expected) {
    std::error_code ec;
    if (!std::filesystem::exists(destination, ec)) return false;
    auto hash = digest::hash_file(destination, digest::Algorithm::Sha1, kHashPieceSize);
    return hash.ok() && digest::hex_equal(hash.hex, expected);
}

struct CurlSlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// --- Pure helpers -----------------------------------------------------------

DownloadConfig DownloadConfig::standard(std::uint32_t concurrency) {
    DownloadConfig config;
    config.concurrency = concurrency;
    return config;
}

std::filesystem::path temp_path_for(const std::filesystem::path& destination) {
    std::filesystem::path temp = destination;
    temp.replace_extension("download");
    return temp;
}

bool is_temp_name(std::string_view file_name) {
    constexpr std::string_view kSuffix = ".download";
    return file_name.size() > kSuffix.size() && file_name.ends_with(kSuffix);
}

milliseconds retry_backoff(std::uint32_t attempt, Rng& rng) {
    const std::uint32_t exponent = std::min(attempt == 0 ? 0 : attempt - 1, kBackoffMaxExponent);
    const std::uint64_t base = kBackoffBaseMs << exponent;
    const std::uint64_t jitter = rng.next_u64() % (base / 4 + 1);
    return milliseconds(base + jitter);
}

std::uint64_t retry_after_seconds(std::optional<std::string_view> header) {
    auto parse = [](std::string_view value) -> std::optional<std::uint64_t> {
        for (unsigned char c : value) {
            if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return std::nullopt;
        }
        if (!value.empty() && value.front() == '+') value.remove_prefix(1);
        if (value.empty()) return std::nullopt;
        std::uint64_t seconds = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return std::nullopt;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
            seconds = seconds * 10 + digit;
        }
        return seconds;
    };
    std::uint64_t seconds = kDefaultRetryAfterSecs;
    if (header) {
        if (auto parsed = parse(*header)) seconds = *parsed;
    }
    return std::min(seconds, kMaxRetryAfterSecs);
}

// --- The manager --------------------------------------------------------------

struct DownloadManager::Impl {
    DownloadConfig config;
    Effects effects;
    CURLM* multi = nullptr;

    ~Impl() {
        if (multi) curl_multi_cleanup(multi);
    }

    // Hash of the temporary file: streamed while downloading, or read back.
    Status verify_and_rename(const DownloadItem& item, const std::filesystem::path& temp, std::uint64_t written,
                             Steady::time_point start, const std::optional<std::string>& streamed_sha1) const;
    bool is_already_downloaded(const DownloadItem& item) const;
};

namespace {

// One HTTP exchange of an attempt: the ranged (or plain) GET and, after a
// 416, the plain GET that follows it.
struct Transfer {
    CURL* easy = nullptr;
    std::unique_ptr<curl_slist, CurlSlistFree> headers;
    char error_buffer[CURL_ERROR_SIZE] = {};

    std::uint64_t resume_from = 0;  // R: bytes of the partial file asked to be skipped
    bool after_range_refused = false;  // the plain GET that follows a 416

    // Response head, from the header callback.
    long status = 0;
    bool head_complete = false;
    bool has_location = false;
    std::optional<std::string> retry_after;

    // Body.
    bool body_started = false;
    bool writing = false;  // a 2xx whose body goes to the partial file
    fdio::UniqueFd file;
    std::uint64_t count = 0;
    std::optional<digest::Hasher> hasher;  // empty when the hash must be read back from disk
    std::string local_error;               // a file error that stopped the body
    bool local_error_repeats = false;      // and another attempt would meet it again

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
    }
};

enum class Phase { Queued, Transferring, Waiting, Finished };

// One item of a batch and where it stands.
struct Task {
    const DownloadItem* item = nullptr;
    const Effects* effects = nullptr;
    std::filesystem::path temp;
    std::uint32_t attempt = 0;
    std::string last_error;
    Phase phase = Phase::Queued;

    Steady::time_point wake{};
    // When set, the wait is a 429's "retry-after" and the attempt fails with
    // this text when it ends; otherwise the wait is the back-off before the
    // next attempt.
    std::optional<std::string> fail_on_wake;

    Steady::time_point attempt_start{};
    std::unique_ptr<Transfer> transfer;

    std::optional<Result<std::uint64_t>> outcome;
    bool failed_locally = false;  // the outcome is a failure of this computer's disk
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line = header_line(data, bytes);

    if (auto code = status_line_code(line)) {
        // A new response head (after a redirect or an interim answer).
        transfer->status = *code;
        transfer->head_complete = false;
        transfer->has_location = false;
        transfer->retry_after.reset();
        return bytes;
    }
    if (line.empty()) {
        if (ends_final_head(transfer->status, transfer->has_location)) transfer->head_complete = true;
        return bytes;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return bytes;
    std::string name = digest::to_lower_ascii(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (name == "location") transfer->has_location = true;
    if (name == "retry-after" && !transfer->retry_after) transfer->retry_after = std::string(value);
    return bytes;
}

// The transfer loop of one batch: starts items in order as slots free up,
// drives their transfers on the multi handle, and schedules retries and
// rate-limit waits as wake-up times instead of sleeping, so a waiting item
// never holds up the others.
class BatchRun {
public:
    using FinishedFn = std::function<void(Task&)>;
    using RetryFn = std::function<void(Task&)>;

    BatchRun(DownloadManager::Impl& manager, std::vector<Task>& tasks, FinishedFn on_finished, RetryFn on_retry = {})
        : m_(manager), tasks_(tasks), on_finished_(std::move(on_finished)), on_retry_(std::move(on_retry)) {}

    ~BatchRun() {
        for (auto& task : tasks_) drop_transfer(task);
    }

    void run() {
        const std::size_t slots = std::max<std::uint32_t>(m_.config.concurrency, 1);
        std::size_t next = 0;
        auto can_start = [&] { return in_flight_ < slots && next < tasks_.size(); };
        while (finished_ < tasks_.size()) {
            if (m_.effects.cancelled()) {
                cancel_unfinished();
                break;
            }
            while (can_start()) {
                ++in_flight_;
                ++active_;
                Task& task = tasks_[next++];
                task.temp = temp_path_for(task.item->destination);
                task.effects = &m_.effects;
                begin_attempt(task);
                // Let this file's request go out while the next ones make
                // their directories.
                int started = 0;
                if (running_transfers_ > 0) curl_multi_perform(m_.multi, &started);
            }
            wake_due_tasks();
            if (finished_ >= tasks_.size()) break;
            if (can_start()) continue;  // a slot freed up meanwhile
            if (running_transfers_ == 0) {
                sleep_until_next_wake();
                continue;
            }
            int still_running = 0;
            curl_multi_perform(m_.multi, &still_running);
            drain_messages();
            // Start the next files at once rather than after the next poll.
            if (finished_ >= tasks_.size() || can_start() || running_transfers_ == 0) continue;
            curl_multi_poll(m_.multi, nullptr, 0, poll_timeout_ms(), nullptr);
        }
    }

    std::size_t active() const { return active_; }

private:
    Sleeper& sleeper() const { return m_.effects.sleeper_or_default(); }
    Steady::time_point now() const { return m_.effects.clock_or_default().steady_now(); }

    std::optional<Steady::time_point> next_wake() const {
        std::optional<Steady::time_point> earliest;
        if (waiting_ == 0) return earliest;
        for (const auto& task : tasks_) {
            if (task.phase == Phase::Waiting && (!earliest || task.wake < *earliest)) earliest = task.wake;
        }
        return earliest;
    }

    int poll_timeout_ms() const {
        auto wake = next_wake();
        if (!wake) return kMaxPollMs;
        auto remaining = std::chrono::duration_cast<milliseconds>(*wake - now()).count();
        return static_cast<int>(std::clamp<long long>(remaining, 0, kMaxPollMs));
    }

    void sleep_until_next_wake() {
        auto wake = next_wake();
        if (!wake) return;
        auto remaining = std::chrono::ceil<milliseconds>(*wake - now());
        if (remaining > milliseconds::zero()) (void)m_.effects.wait_or_cancelled(remaining);
    }

    // The player stopped the batch: every transfer and wait ends, the partial
    // files of started files go, and each unfinished file fails.
    void cancel_unfinished() {
        log::info(kLogTarget, "Batch download cancelled");
        for (auto& task : tasks_) {
            if (task.phase == Phase::Finished) continue;
            const bool started = task.phase != Phase::Queued;
            drop_transfer(task);
            if (task.phase == Phase::Waiting) --waiting_;
            if (started) {
                remove_quietly(task.temp);
                finish(task, fail(std::string(kCancelledText)));
            } else {
                task.phase = Phase::Finished;
                task.outcome.emplace(fail(std::string(kCancelledText)));
                ++finished_;
                on_finished_(task);
            }
        }
    }

    void wake_due_tasks() {
        if (waiting_ == 0) return;
        const auto current = now();
        for (auto& task : tasks_) {
            if (task.phase != Phase::Waiting || task.wake > current) continue;
            --waiting_;
            if (task.fail_on_wake) {
                std::string error = std::move(*task.fail_on_wake);
                task.fail_on_wake.reset();
                attempt_failed(task, std::move(error));
            } else {
                begin_attempt(task);
            }
        }
    }

    // --- Attempts -------------------------------------------------------------

    void begin_attempt(Task& task) {
        const DownloadItem& item = *task.item;
        task.phase = Phase::Transferring;
        task.attempt_start = now();

        if (item.destination.has_parent_path()) {
            std::error_code ec;
            std::filesystem::create_directories(item.destination.parent_path(), ec);
            if (ec) {
                attempt_failed(task,
                               fmt::format("Failed to create directory: {}",
                                           disk_failure::directory_failure(ec, item.destination.parent_path())),
                               !disk_failure::repeats_on_retry(ec.value()));
                return;
            }
        }
        start_transfer(task, resume_offset(task), false);
    }

    // R: how much of the partial file can be kept.
    std::uint64_t resume_offset(const Task& task) const {
        const DownloadItem& item = *task.item;
        struct stat info {};
        if (::stat(task.temp.c_str(), &info) != 0) return 0;
        const auto length = static_cast<std::uint64_t>(info.st_size);

        // Strictly older than the age: a partial file written at the very
        // bound is still resumed.
        const auto wall_now = m_.effects.clock_or_default().now();
        if (stale_files::compare_modified(info.st_mtim, wall_now - kStaleTempAge) < 0) {
            log::debug(kLogTarget, "Removing stale temp file for {}", item.name);
            remove_quietly(task.temp);
            return 0;
        }
        if (item.expected_size && length >= *item.expected_size) {
            log::debug(kLogTarget, "Temp file for {} is {} bytes (expected {}), deleting corrupt partial", item.name,
                       length, *item.expected_size);
            remove_quietly(task.temp);
            return 0;
        }
        return length;
    }

    void start_transfer(Task& task, std::uint64_t resume_from, bool after_range_refused) {
        auto transfer = std::make_unique<Transfer>();
        transfer->resume_from = resume_from;
        transfer->after_range_refused = after_range_refused;
        transfer->easy = curl_easy_init();
        if (!transfer->easy) {
            attempt_failed(task, after_range_refused ? "Network error on retry without range: out of memory"
                                                     : "Network error: out of memory");
            return;
        }
        CURL* easy = transfer->easy;
        apply_get_options(easy, task.item->url, m_.config.connect_timeout, m_.config.total_timeout);
        curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kPoolIdleSecs);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &BatchRun::write_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &task);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &task);
        if (resume_from > 0) {
            // Sent as a plain header so that a server ignoring it is answered
            // by the status rules here, not by a libcurl range error.
            const std::string range = fmt::format("Range: bytes={}-", resume_from);
            transfer->headers.reset(curl_slist_append(nullptr, range.c_str()));
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get());
        }
        task.transfer = std::move(transfer);
        task.phase = Phase::Transferring;
        if (curl_multi_add_handle(m_.multi, easy) != CURLM_OK) {
            task.transfer.reset();
            attempt_failed(task, "Request failed: the transfer could not be started");
            return;
        }
        ++running_transfers_;
    }

    void drop_transfer(Task& task) {
        if (!task.transfer) return;
        curl_multi_remove_handle(m_.multi, task.transfer->easy);
        task.transfer.reset();
        --running_transfers_;
    }

    // The first body bytes (or the end of an empty body) of a response:
    // decides by the status where the body goes.
    static bool start_body(Task& task) {
        Transfer& t = *task.transfer;
        t.body_started = true;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        t.status = status;
        const DownloadItem& item = *task.item;

        if (status == 206 && t.resume_from > 0 && !t.after_range_refused) {
            curl_off_t length = -1;
            curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            log::debug(kLogTarget, "Resuming download of {} from byte {} (content-length: {})", item.name,
                       t.resume_from,
                       optional_number(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                                   : std::nullopt));
            int fd = ::open(task.temp.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0) {
                const int code = errno;
                t.local_error_repeats = disk_failure::repeats_on_retry(code);
                t.local_error =
                    fmt::format("Failed to open temp file for resume: {}", disk_failure::in_folder_of(code, task.temp));
                return false;
            }
            t.file.reset(fd);
            t.count = t.resume_from;
            t.writing = true;
            // The kept bytes go into the running SHA-1 first; if they cannot
            // be read back, the finished file is hashed from disk instead.
            t.hasher.emplace(digest::Algorithm::Sha1);
            int in = ::open(task.temp.c_str(), O_RDONLY | O_CLOEXEC);
            bool primed = in >= 0;
            if (primed) {
                char buffer[kHashPieceSize];
                for (;;) {
                    ssize_t n = ::read(in, buffer, sizeof buffer);
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) {
                        primed = false;
                        break;
                    }
                    if (n == 0) break;
                    t.hasher->update(buffer, static_cast<std::size_t>(n));
                }
                ::close(in);
            }
            if (!primed) t.hasher.reset();
            return true;
        }
        if (status == 416 && !t.after_range_refused) return true;  // body discarded; a plain GET follows
        if (status >= 200 && status < 300) {
            if (t.resume_from > 0) remove_quietly(task.temp);
            int fd = ::open(task.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) {
                const int code = errno;
                t.local_error_repeats = disk_failure::repeats_on_retry(code);
                t.local_error =
                    fmt::format("Failed to create temp file: {}", disk_failure::in_folder_of(code, task.temp));
                return false;
            }
            t.file.reset(fd);
            t.count = 0;
            t.writing = true;
            t.hasher.emplace(digest::Algorithm::Sha1);
            return true;
        }
        return true;  // an error status: its body is read and dropped so the connection stays usable
    }

    void drain_messages() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_.multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Task* task = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&task));
            if (!task || !task->transfer) continue;
            transfer_done(*task, message->data.result);
        }
    }

    void transfer_done(Task& task, CURLcode result) {
        // Take the transfer off the multi handle; its easy handle is freed
        // with it, its pooled connection stays in the multi handle's cache.
        std::unique_ptr<Transfer> owned = std::move(task.transfer);
        curl_multi_remove_handle(m_.multi, owned->easy);
        --running_transfers_;
        Transfer& t = *owned;
        const DownloadItem& item = *task.item;

        if (result == CURLE_OK && !t.body_started) {
            if (!start_body(task)) result = CURLE_WRITE_ERROR;
        }
        if (!t.local_error.empty()) {
            attempt_failed(task, t.local_error, !t.local_error_repeats);
            return;
        }
        if (!t.head_complete) {
            // No response at all.
            auto error = classify_transfer_error(result, t.error_buffer);
            if (t.after_range_refused) {
                attempt_failed(task, fmt::format("Network error on retry without range: {}", error.message));
                return;
            }
            switch (error.kind) {
                case TransferErrorKind::Timeout: attempt_failed(task, "Connection timed out"); return;
                case TransferErrorKind::Connect: attempt_failed(task, "Failed to connect"); return;
                case TransferErrorKind::Request:
                    attempt_failed(task, fmt::format("Request failed: {}", error.message));
                    return;
                default: attempt_failed(task, fmt::format("Network error: {}", error.message)); return;
            }
        }

        const long status = t.status;
        if (!t.after_range_refused && status == 429) {
            const std::uint64_t seconds = retry_after_seconds(t.retry_after);
            log::warn(kLogTarget, "HTTP 429 for {}, backing off {}s", item.name, seconds);
            task.phase = Phase::Waiting;
            ++waiting_;
            task.wake = now() + std::chrono::seconds(seconds);
            task.fail_on_wake = fmt::format("Rate limited (HTTP 429), retry after {}s", seconds);
            return;
        }
        if (!t.after_range_refused && status == 416) {
            remove_quietly(task.temp);
            owned.reset();
            start_transfer(task, 0, true);
            return;
        }
        if (status < 200 || status >= 300) {
            attempt_failed(task, fmt::format("HTTP {}", status_text(static_cast<int>(status))));
            return;
        }
        if (result != CURLE_OK) {
            auto error = classify_transfer_error(result, t.error_buffer);
            if (t.after_range_refused) {
                attempt_failed(task, fmt::format("Stream interrupted: {}", error.message));
            } else if (error.kind == TransferErrorKind::Timeout) {
                attempt_failed(task, "Download timed out - connection may be unstable");
            } else if (error.kind == TransferErrorKind::Decode) {
                attempt_failed(task, "Failed to decode response - connection dropped");
            } else {
                attempt_failed(task, fmt::format("Stream interrupted: {}", error.message));
            }
            return;
        }

        if (!m_.config.skip_sync && ::fsync(t.file.get()) != 0) {
            const int code = errno;
            attempt_failed(task, fmt::format("Sync error: {}", disk_failure::in_folder_of(code, task.temp)),
                           !disk_failure::repeats_on_retry(code));
            return;
        }
        t.file.reset();
        std::optional<std::string> streamed;
        if (t.hasher) streamed = t.hasher->finish_hex();
        const std::uint64_t written = t.count;
        owned.reset();
        if (auto verified = m_.verify_and_rename(item, task.temp, written, task.attempt_start, streamed); !verified) {
            attempt_failed(task, verified.error());
            return;
        }
        finish(task, Result<std::uint64_t>(written));
    }

    // `curable`: another attempt may fare better. A file this computer
    // cannot write (a full or read-only disk, a refused folder) fails at
    // once with its own text: retrying would only cost the player minutes.
    void attempt_failed(Task& task, std::string error, bool curable = true) {
        const DownloadItem& item = *task.item;
        const std::uint32_t max_retries = m_.config.max_retries;
        log::debug(kLogTarget, "Download attempt {}/{} failed for {}: {}", task.attempt + 1,
                   static_cast<std::uint64_t>(max_retries) + 1, item.name, error);
        if (!curable) {
            log::info(kLogTarget, "No retry for {}: another attempt would fail the same way", item.name);
            task.failed_locally = true;
            finish(task, fail(std::move(error)));
            return;
        }
        task.last_error = std::move(error);
        if (task.attempt >= max_retries) {
            finish(task, fail(fmt::format("Failed after {} attempts: {}", static_cast<std::uint64_t>(max_retries) + 1,
                                          task.last_error)));
            return;
        }
        ++task.attempt;
        for (auto marker : kIntegrityErrorMarkers) {
            if (task.last_error.find(marker) != std::string::npos) {
                remove_quietly(task.temp);
                log::info(kLogTarget, "Cleared temp file for {} after integrity error, will download fresh", item.name);
                break;
            }
        }
        const milliseconds delay = retry_backoff(task.attempt, m_.effects.rng_or_default());
        log::info(kLogTarget, "Retry {}/{} for {} after {}", task.attempt, max_retries, item.name,
                  format_duration(delay));
        task.phase = Phase::Waiting;
        ++waiting_;
        task.wake = now() + delay;
        if (on_retry_) on_retry_(task);
    }

    void finish(Task& task, Result<std::uint64_t> outcome) {
        task.phase = Phase::Finished;
        task.outcome.emplace(std::move(outcome));
        --active_;
        --in_flight_;
        ++finished_;
        on_finished_(task);
    }

public:
    // libcurl's body callback: the transfer is found through the handle's
    // private pointer, since one loop serves every transfer.
    static std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* task = static_cast<Task*>(user);
        const std::size_t bytes = size * count;
        Transfer& t = *task->transfer;
        if (!t.body_started && !start_body(*task)) return CURL_WRITEFUNC_ERROR;
        if (!t.writing) return bytes;
        if (int code = task->effects->write_file(t.file.get(), std::string_view(data, bytes), task->temp); code != 0) {
            t.local_error_repeats = disk_failure::repeats_on_retry(code);
            t.local_error = fmt::format("Write error: {}", disk_failure::in_folder_of(code, task->temp));
            return CURL_WRITEFUNC_ERROR;
        }
        if (t.hasher) t.hasher->update(data, bytes);
        t.count += bytes;
        return bytes;
    }

private:
    DownloadManager::Impl& m_;
    std::vector<Task>& tasks_;
    FinishedFn on_finished_;
    RetryFn on_retry_;
    std::size_t running_transfers_ = 0;
    std::size_t waiting_ = 0;  // tasks in Phase::Waiting
    std::size_t active_ = 0;
    std::size_t finished_ = 0;
    std::size_t in_flight_ = 0;
};

}  // namespace

// --- Checks -------------------------------------------------------------------

bool DownloadManager::Impl::is_already_downloaded(const DownloadItem& item) const {
    std::error_code ec;
    const auto first = std::filesystem::status(item.destination, ec);
    if (ec || !std::filesystem::exists(first)) return false;
    if (item.expected_size) {
        const auto length = file_length(item.destination);
        if (!length || *length != *item.expected_size) return false;
        if (config.trust_size) return true;
    }
    if (!item.expected_sha1) return item.expected_size.has_value();
    auto hash = digest::hash_file(item.destination, digest::Algorithm::Sha1, kHashPieceSize);
    return hash.ok() && digest::hex_equal(hash.hex, *item.expected_sha1);
}

Status DownloadManager::Impl::verify_and_rename(const DownloadItem& item, const std::filesystem::path& temp,
                                                std::uint64_t written, Steady::time_point start,
                                                const std::optional<std::string>& streamed_sha1) const {
    if (item.expected_size && *item.expected_size != written) {
        remove_quietly(temp);
        return fail(fmt::format("Size mismatch: expected {} bytes, got {} bytes (download took {}s)",
                                *item.expected_size, written, took_text(effects, start)));
    }

    if (item.expected_sha1) {
        const std::string& expected = *item.expected_sha1;
        std::string computed;
        std::error_code hash_error;
        if (streamed_sha1) {
            // The digest came with the bytes; the file must still be there.
            std::error_code ec;
            auto status = std::filesystem::status(temp, ec);
            if (!ec && !std::filesystem::exists(status)) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            if (ec && is_gone_or_denied(ec)) {
                hash_error = ec;
            } else {
                computed = *streamed_sha1;
            }
        } else {
            auto hash = digest::hash_file(temp, digest::Algorithm::Sha1, kHashPieceSize);
            if (hash.ok()) {
                computed = hash.hex;
            } else {
                hash_error = hash.error;
            }
        }

        if (hash_error && is_gone_or_denied(hash_error)) {
            if (destination_has_sha1(item.destination, expected)) {
                log::debug(kLogTarget, "Temp file gone but final file already valid for {}", item.name);
                remove_quietly(temp);
                return {};
            }
            return fail(fmt::format(
                "SHA1 compute error: temp file disappeared after download (wrote {} bytes in {}s, path: {}). "
                "This may be caused by antivirus software quarantining the file.",
                written, took_text(effects, start), paths::quoted_path(temp)));
        }
        if (hash_error) {
            std::error_code ec;
            const bool exists = std::filesystem::exists(temp, ec);
            return fail(fmt::format(
                "SHA1 compute error: {} (file exists: {}, actual size on disk: {}, wrote: {} bytes, expected: {} bytes, "
                "path: {})",
                digest::io_error_text(hash_error), exists ? "true" : "false", optional_number(file_length(temp)),
                written, optional_number(item.expected_size), paths::quoted_path(temp)));
        }
        if (!digest::hex_equal(computed, expected)) {
            const auto length = file_length(temp);
            remove_quietly(temp);
            return fail(fmt::format(
                "SHA1 mismatch: expected {}, got {} (file size: {}, expected size: {}, download took {}s)", expected,
                computed, optional_number(length), optional_number(item.expected_size), took_text(effects, start)));
        }
    }

    const std::error_code first_error = effects.rename_file(temp, item.destination);
    if (!first_error) return {};
    if (is_access_denied(first_error)) {
        // Another process (a virus scanner, a second launcher) may hold the
        // destination for a moment.
        for (int i = 0; i < kRenameExtraTries; ++i) {
            effects.sleeper_or_default().sleep_for(kRenameRetryWait);
            if (!effects.rename_file(temp, item.destination)) return {};
        }
    }
    if (item.expected_sha1 && destination_has_sha1(item.destination, *item.expected_sha1)) {
        remove_quietly(temp);
        return {};
    }
    return fail(fmt::format("Rename error: {}", digest::io_error_text(first_error)));
}

// --- Public interface -----------------------------------------------------------

DownloadManager::DownloadManager(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DownloadManager::DownloadManager(DownloadManager&&) noexcept = default;
DownloadManager& DownloadManager::operator=(DownloadManager&&) noexcept = default;
DownloadManager::~DownloadManager() = default;

Result<DownloadManager> DownloadManager::create(DownloadConfig config, Effects effects) {
    if (auto ready = net::http::global_init(); !ready) return ready.failure();
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    impl->effects = std::move(effects);
    impl->multi = curl_multi_init();
    if (!impl->multi) return fail("Failed to create HTTP client: the transfer pool could not be set up");
    curl_multi_setopt(impl->multi, CURLMOPT_MAXCONNECTS, static_cast<long>(std::max<std::uint32_t>(config.max_idle_per_host, 1)));
    curl_multi_setopt(impl->multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    return DownloadManager(std::move(impl));
}

const DownloadConfig& DownloadManager::config() const { return impl_->config; }

bool DownloadManager::is_already_downloaded(const DownloadItem& item) const {
    return impl_->is_already_downloaded(item);
}

Status DownloadManager::verify_and_rename(const DownloadItem& item, const std::filesystem::path& temp,
                                          std::uint64_t written, Steady::time_point start) const {
    return impl_->verify_and_rename(item, temp, written, start, std::nullopt);
}

Result<std::string> DownloadManager::compute_sha1(const std::filesystem::path& path) {
    auto hash = digest::hash_file(path, digest::Algorithm::Sha1, kHashPieceSize);
    if (!hash.ok()) return fail(digest::io_error_text(hash.error));
    return hash.hex;
}

Result<std::uint64_t> DownloadManager::download_with_retry(const DownloadItem& item) {
    std::vector<Task> tasks(1);
    tasks[0].item = &item;
    BatchRun(*impl_, tasks, [](Task&) {}).run();
    return std::move(*tasks[0].outcome);
}

DownloadSummary DownloadManager::download_all(const std::vector<DownloadItem>& items,
                                              const ProgressCallback& progress) {
    DownloadSummary summary;
    if (items.empty()) return summary;
    const std::size_t total = items.size();

    std::size_t completed = 0;
    std::size_t skipped = 0;
    std::uint64_t bytes_downloaded = 0;
    std::vector<DownloadFailure> failures;
    const auto interval = milliseconds(static_cast<milliseconds::rep>(
        std::min<std::uint64_t>(impl_->config.progress_interval_ms, std::numeric_limits<std::int64_t>::max())));
    auto last_progress = impl_->effects.clock_or_default().steady_now();

    // Keep the first item of every destination.
    std::vector<const DownloadItem*> kept;
    kept.reserve(items.size());
    {
        std::unordered_set<std::string> seen;
        for (const auto& item : items) {
            if (seen.insert(item.destination.native()).second) kept.push_back(&item);
        }
    }
    const std::size_t duplicates = items.size() - kept.size();
    if (duplicates > 0) log::debug(kLogTarget, "Deduplicated {} items sharing the same file path", duplicates);

    std::uint64_t total_bytes = 0;
    for (const auto* item : kept) total_bytes += item->expected_size.value_or(0);

    std::vector<Task> tasks;
    for (const auto* item : kept) {
        if (impl_->is_already_downloaded(*item)) {
            ++completed;
            ++skipped;
            bytes_downloaded += item->expected_size.value_or(0);
            continue;
        }
        Task task;
        task.item = item;
        tasks.push_back(std::move(task));
    }
    completed += duplicates;
    skipped += duplicates;

    auto report = [&](std::string current_file, std::size_t active, std::uint32_t retry_attempt = 0) {
        if (!progress) return;
        progress(BatchProgress{std::move(current_file), completed, total, bytes_downloaded, total_bytes, active,
                               retry_attempt});
    };
    if (skipped > 0) report(fmt::format(fmt::runtime(kSkippedFormat), skipped), 0);

    if (!tasks.empty()) {
        BatchRun* running = nullptr;
        const auto interval_passed = [&] {
            const auto current = impl_->effects.clock_or_default().steady_now();
            const auto since = current > last_progress ? current - last_progress : Steady::duration::zero();
            if (since < interval) return false;
            last_progress = current;
            return true;
        };
        BatchRun run(
            *impl_, tasks,
            [&](Task& task) {
                ++completed;
                if (task.outcome->ok()) {
                    bytes_downloaded += task.outcome->value();
                } else {
                    failures.push_back({task.item->name, task.outcome->error(), task.failed_locally});
                }
                if (interval_passed()) report(task.item->name, running->active());
            },
            [&](Task& task) {
                if (interval_passed()) report(task.item->name, running->active(), task.attempt);
            });
        running = &run;
        run.run();
    }

    report(std::string(kCompleteText), 0);

    summary.total = total;
    summary.skipped = skipped;
    summary.failures = std::move(failures);
    summary.succeeded = total - skipped - summary.failures.size();
    return summary;
}

}  // namespace orvalis::downloading::download_manager
