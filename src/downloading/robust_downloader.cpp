#include "downloading/robust_downloader.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <variant>

#include "lib/logging.hpp"
#include "net/http/client.hpp"
#include "util/digest.hpp"
#include "util/disk_failure.hpp"
#include "util/http_status.hpp"

namespace orvalis::downloading::robust_downloader {

namespace log = orvalis::logging;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr std::uint32_t kBackoffMaxExponent = 10;
constexpr long kMaxIdleConnections = 10;
constexpr long kPoolIdleSecs = 90;
constexpr std::size_t kHashPieceSize = 65536;
// The most libcurl hands over in one piece. Large files arrive in fewer,
// bigger pieces: fewer writes and fewer progress calls (callers send one
// event per piece) than with libcurl's 16 KiB default.
constexpr long kReceivePieceSize = 512 * 1024;

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// What went wrong in one attempt, and whether another attempt can fare
// better. A failure that would repeat exactly (the same address refused, the
// same bytes, the same path) ends the download at once instead of costing
// the user the whole back-off.
struct AttemptFailure {
    std::string text;
    bool curable = true;
};

using AttemptResult = std::variant<std::uint64_t, AttemptFailure>;

// Lowercase hex digest of a file, with the open and read failures told apart.
Result<std::string> hash_file_text(const std::filesystem::path& path, digest::Algorithm algorithm) {
    auto hash = digest::hash_file(path, algorithm, kHashPieceSize);
    switch (hash.failed_at) {
        case digest::FileHash::Stage::Open:
            return fail(fmt::format("Failed to open file: {}", digest::io_error_text(hash.error)));
        case digest::FileHash::Stage::Read:
            return fail(fmt::format("Failed to read file: {}", digest::io_error_text(hash.error)));
        case digest::FileHash::Stage::None: break;
    }
    return hash.hex;
}

// The state of one attempt, shared with libcurl's callbacks.
struct Attempt {
    CURL* easy = nullptr;
    const std::filesystem::path* temp = nullptr;
    std::uint32_t number = 0;
    const ProgressCallback* progress = nullptr;
    const Clock* clock = nullptr;
    const RobustDownloadConfig* config = nullptr;
    const Effects* effects = nullptr;

    long status = 0;
    bool has_location = false;
    bool head_complete = false;

    int fd = -1;
    std::optional<std::uint64_t> total;
    std::uint64_t downloaded = 0;
    std::optional<StallWatchdog> watchdog;

    // Set when this side stopped the transfer; it is the attempt's error.
    std::string stop_reason;
    bool stop_curable = true;

    ~Attempt() {
        if (fd >= 0) ::close(fd);
    }

    // The final response head has arrived: a 2xx opens the partial file,
    // anything else ends the attempt.
    bool on_head_complete() {
        if (status < 200 || status >= 300) {
            stop_reason = fmt::format("HTTP error: {}", status_text(static_cast<int>(status)));
            return false;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) total = static_cast<std::uint64_t>(length);
        fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int code = errno;
            stop_curable = curable_file_error(code);
            stop_reason = fmt::format("Failed to create temp file: {}", disk_failure::in_folder_of(code, *temp));
            return false;
        }
        watchdog.emplace(config->stall_window, config->min_speed, clock->steady_now());
        return true;
    }

    bool on_piece(const char* data, std::size_t size) {
        if (int code = effects->write_file(fd, std::string_view(data, size), *temp); code != 0) {
            stop_curable = curable_file_error(code);
            stop_reason = fmt::format("Failed to write chunk: {}", disk_failure::in_folder_of(code, *temp));
            return false;
        }
        downloaded += size;
        return true;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* attempt = static_cast<Attempt*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line = header_line(data, bytes);
    if (auto code = status_line_code(line)) {
        attempt->status = *code;
        attempt->has_location = false;
        return bytes;
    }
    if (line.empty()) {
        if (!ends_final_head(attempt->status, attempt->has_location)) return bytes;
        attempt->head_complete = true;
        return attempt->on_head_complete() ? bytes : 0;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos && digest::to_lower_ascii(line.substr(0, colon)) == "location") {
        attempt->has_location = true;
    }
    return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* attempt = static_cast<Attempt*>(user);
    const std::size_t bytes = size * count;
    if (attempt->fd < 0) return bytes;
    if (!attempt->on_piece(data, bytes)) return CURL_WRITEFUNC_ERROR;
    if (*attempt->progress) (*attempt->progress)(attempt->downloaded, attempt->total, attempt->number);
    if (attempt->effects->cancelled()) {
        attempt->stop_reason = std::string(kCancelledText);
        return CURL_WRITEFUNC_ERROR;
    }
    if (auto stalled = attempt->watchdog->on_piece(bytes, attempt->clock->steady_now())) {
        attempt->stop_reason = std::move(*stalled);
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// Called by libcurl about once a second even while nothing arrives (a
// connect that hangs, a silent server), so a cancel is seen within a second.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* attempt = static_cast<Attempt*>(user);
    if (!attempt->effects->cancelled()) return 0;
    attempt->stop_reason = std::string(kCancelledText);
    return 1;
}

// Nothing when the file has the expected digest (or none is expected). A
// file that could not be read back may read on another attempt; a wrong
// digest would only come again: the address serves the same bytes.
std::optional<AttemptFailure> hash_failure(const std::filesystem::path& path,
                                           const std::optional<ExpectedHash>& expected) {
    if (!expected) return std::nullopt;
    digest::Algorithm algorithm = digest::Algorithm::Sha1;
    std::string_view label = "SHA1";
    switch (expected->kind) {
        case ExpectedHash::Kind::Sha1: break;
        case ExpectedHash::Kind::Sha256:
            algorithm = digest::Algorithm::Sha256;
            label = "SHA256";
            break;
        case ExpectedHash::Kind::Sha512:
            algorithm = digest::Algorithm::Sha512;
            label = "SHA512";
            break;
    }
    auto computed = hash_file_text(path, algorithm);
    if (!computed) return AttemptFailure{computed.error(), true};
    if (!digest::hex_equal(*computed, expected->hex)) {
        return AttemptFailure{fmt::format("{} mismatch: expected {}, got {}", label, expected->hex, *computed), false};
    }
    return std::nullopt;
}

}  // namespace

// --- Configuration and pure parts ------------------------------------------------

RobustDownloadConfig RobustDownloadConfig::large_file() {
    using std::chrono::seconds;
    return RobustDownloadConfig{seconds(1), seconds(60), seconds(60), seconds(1800), seconds(60), 512, 8};
}

RobustDownloadConfig RobustDownloadConfig::small_file() {
    using std::chrono::seconds;
    return RobustDownloadConfig{milliseconds(500), seconds(15), seconds(30), seconds(120), seconds(30), 1024, 5};
}

StallWatchdog::StallWatchdog(milliseconds stall_window, std::uint64_t min_speed, Steady::time_point start)
    : stall_window_(stall_window), min_speed_(min_speed), window_start_(start) {}

std::optional<std::string> StallWatchdog::on_piece(std::uint64_t bytes, Steady::time_point now) {
    window_bytes_ += bytes;
    const auto elapsed = now > window_start_ ? now - window_start_ : Steady::duration::zero();
    if (elapsed < kMinCheckWindow) return std::nullopt;
    const auto whole_seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    const std::uint64_t speed = window_bytes_ / whole_seconds;
    if (speed < min_speed_ && elapsed >= stall_window_) {
        return fmt::format("Connection stalled: {} bytes/sec (minimum: {})", speed, min_speed_);
    }
    window_start_ = now;
    window_bytes_ = 0;
    return std::nullopt;
}

std::filesystem::path temp_path_for(const std::filesystem::path& destination) {
    std::filesystem::path temp = destination;
    temp.replace_extension("download.tmp");
    return temp;
}

bool is_temp_name(std::string_view file_name) {
    constexpr std::string_view kSuffix = ".download.tmp";
    return file_name.size() > kSuffix.size() && file_name.ends_with(kSuffix);
}

Result<std::string> compute_sha1(const std::filesystem::path& path) {
    return hash_file_text(path, digest::Algorithm::Sha1);
}

bool curable_file_error(int error_number) { return !disk_failure::repeats_on_retry(error_number); }

bool curable_transfer_failure(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_UNSUPPORTED_PROTOCOL:  // a scheme we refuse, also at the end of a redirect
        case CURLE_URL_MALFORMAT:
        case CURLE_TOO_MANY_REDIRECTS:  // a redirect loop loops again
        case CURLE_NOT_BUILT_IN:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_FILESIZE_EXCEEDED:
            return false;
        default:
            return true;
    }
}

// --- The downloader ----------------------------------------------------------------

struct RobustDownloader::Impl {
    RobustDownloadConfig config;
    Effects effects;
    CURL* easy = nullptr;  // one handle for every request: its idle connections are reused

    ~Impl() {
        if (easy) curl_easy_cleanup(easy);
    }

    AttemptResult attempt(const std::string& url, const std::filesystem::path& destination,
                          const std::filesystem::path& temp, std::uint32_t number, const ProgressCallback& progress);
};

RobustDownloader::RobustDownloader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RobustDownloader::RobustDownloader(RobustDownloader&&) noexcept = default;
RobustDownloader& RobustDownloader::operator=(RobustDownloader&&) noexcept = default;
RobustDownloader::~RobustDownloader() = default;

Result<RobustDownloader> RobustDownloader::create(RobustDownloadConfig config, Effects effects) {
    if (auto ready = net::http::global_init(); !ready) return ready.failure();
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    impl->effects = std::move(effects);
    impl->easy = curl_easy_init();
    if (!impl->easy) return fail("Failed to create HTTP client: the transfer handle could not be set up");
    return RobustDownloader(std::move(impl));
}

const RobustDownloadConfig& RobustDownloader::config() const { return impl_->config; }

AttemptResult RobustDownloader::Impl::attempt(const std::string& url, const std::filesystem::path& destination,
                                              const std::filesystem::path& temp, std::uint32_t number,
                                              const ProgressCallback& progress) {
    if (destination.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(destination.parent_path(), ec);
        if (ec) {
            return AttemptFailure{
                fmt::format("Failed to create directory: {}", disk_failure::directory_failure(ec, destination.parent_path())),
                curable_file_error(ec.value())};
        }
    }

    Attempt state;
    state.easy = easy;
    state.temp = &temp;
    state.number = number;
    state.progress = &progress;
    state.clock = &effects.clock_or_default();
    state.config = &config;
    state.effects = &effects;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_reset(easy);  // keeps the handle's idle connections
    apply_get_options(easy, url, config.connect_timeout, config.total_timeout);
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kPoolIdleSecs);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceivePieceSize);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    if (effects.cancel) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_transfer_info);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode result = curl_easy_perform(easy);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

    if (!state.stop_reason.empty()) return AttemptFailure{state.stop_reason, state.stop_curable};
    if (!state.head_complete) {
        return AttemptFailure{RobustDownloader::format_request_error(classify_transfer_error(result, error_buffer)),
                              curable_transfer_failure(result)};
    }
    if (result != CURLE_OK) {
        return AttemptFailure{RobustDownloader::format_stream_error(classify_transfer_error(result, error_buffer)),
                              curable_transfer_failure(result)};
    }
    if (state.fd < 0) {
        // A 2xx head always opens the file; reaching here means it did not arrive.
        return AttemptFailure{RobustDownloader::format_stream_error(classify_transfer_error(CURLE_GOT_NOTHING, ""))};
    }
    if (::fsync(state.fd) != 0) {
        const int code = errno;
        return AttemptFailure{fmt::format("Failed to sync file: {}", disk_failure::in_folder_of(code, temp)),
                              curable_file_error(code)};
    }
    const int fd = state.fd;
    state.fd = -1;
    if (::close(fd) != 0) {
        const int code = errno;
        return AttemptFailure{fmt::format("Failed to sync file: {}", disk_failure::in_folder_of(code, temp)),
                              curable_file_error(code)};
    }
    return state.downloaded;
}

Result<std::uint64_t> RobustDownloader::download(const std::string& url, const std::filesystem::path& destination,
                                                 const std::optional<ExpectedHash>& expected,
                                                 const ProgressCallback& progress, const RetryCallback& on_retry) {
    const auto temp = temp_path_for(destination);
    remove_quietly(temp);
    const std::uint32_t max_retries = impl_->config.max_retries;
    const std::uint64_t attempts = static_cast<std::uint64_t>(max_retries) + 1;
    const Effects& effects = impl_->effects;
    std::string last_error;
    const auto cancelled = [&] {
        remove_quietly(temp);
        log::info(kLogTarget, "Download of {} cancelled", url);
        return fail(std::string(kCancelledText));
    };

    for (std::uint32_t attempt = 0;; ++attempt) {
        if (attempt >= 1) {
            if (on_retry) on_retry(attempt, last_error);
            const auto delay = calculate_backoff_delay(attempt);
            log::info(kLogTarget, "Retry attempt {}/{} for {} after {}", attempt, max_retries, url,
                      format_duration(delay));
            if (effects.wait_or_cancelled(delay)) return cancelled();
        }
        if (effects.cancelled()) return cancelled();

        bool curable = true;
        auto outcome = impl_->attempt(url, destination, temp, attempt, progress);
        if (effects.cancelled()) return cancelled();
        if (const auto* failure = std::get_if<AttemptFailure>(&outcome)) {
            last_error = failure->text;
            curable = failure->curable;
            log::warn(kLogTarget, "Download attempt {}/{} failed for {}: {}", attempt + 1, attempts, url, last_error);
            remove_quietly(temp);
        } else if (auto wrong = hash_failure(temp, expected)) {
            log::warn(kLogTarget, "Hash verification failed for {}: {}", url, wrong->text);
            remove_quietly(temp);
            last_error = std::move(wrong->text);
            curable = wrong->curable;
        } else if (auto ec = impl_->effects.rename_file(temp, destination); ec) {
            last_error = fmt::format("Failed to rename temp file: {}", disk_failure::in_folder(ec, destination.parent_path()));
            curable = curable_file_error(ec.value());
        } else {
            return std::get<std::uint64_t>(outcome);
        }
        if (attempt >= max_retries) break;
        if (!curable) {
            log::info(kLogTarget, "No retry for {}: another attempt would fail the same way", url);
            break;
        }
    }
    return fail(last_error);
}

Status RobustDownloader::verify_hash(const std::filesystem::path& path, const std::optional<ExpectedHash>& expected) {
    if (auto failure = hash_failure(path, expected)) return fail(std::move(failure->text));
    return {};
}

milliseconds RobustDownloader::calculate_backoff_delay(std::uint32_t attempt) const {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const auto base = static_cast<std::uint64_t>(std::max<milliseconds::rep>(impl_->config.base_delay.count(), 0));
    const auto ceiling = static_cast<std::uint64_t>(std::max<milliseconds::rep>(impl_->config.max_delay.count(), 0));
    const std::uint32_t exponent = std::min(attempt, kBackoffMaxExponent);
    const unsigned __int128 scaled = static_cast<unsigned __int128>(base) << exponent;
    std::uint64_t delay = scaled > kMax ? kMax : static_cast<std::uint64_t>(scaled);
    delay = std::min(delay, ceiling);
    const std::uint64_t quarter = delay / 4;
    if (quarter > 0) {
        const std::uint64_t random = impl_->effects.rng_or_default().next_u64();
        const unsigned __int128 modulus = static_cast<unsigned __int128>(quarter) * 2;
        const auto drawn = static_cast<std::uint64_t>(random % modulus);
        const std::uint64_t jitter = drawn >= quarter ? drawn - quarter : 0;
        delay = delay > kMax - jitter ? kMax : delay + jitter;
    }
    // Durations beyond what milliseconds can hold are cut to its maximum.
    constexpr auto kRepMax = static_cast<std::uint64_t>(std::numeric_limits<milliseconds::rep>::max());
    return milliseconds(static_cast<milliseconds::rep>(std::min(delay, kRepMax)));
}

std::string RobustDownloader::format_request_error(const TransferError& error) {
    switch (error.kind) {
        case TransferErrorKind::Timeout: return "Connection timed out - server may be slow or unreachable";
        case TransferErrorKind::Connect: return "Failed to connect - check your internet connection";
        case TransferErrorKind::Request: return fmt::format("Request failed: {}", error.message);
        default: return fmt::format("Network error: {}", error.message);
    }
}

std::string RobustDownloader::format_stream_error(const TransferError& error) {
    switch (error.kind) {
        case TransferErrorKind::Timeout: return "Download timed out - connection may be unstable";
        case TransferErrorKind::Decode: return "Failed to decode response - connection may have dropped";
        default: return fmt::format("Download interrupted: {}", error.message);
    }
}

}  // namespace orvalis::downloading::robust_downloader
