#include "commands/mods/mod_download.hpp"

#include <fmt/format.h>

#include <mutex>
#include <set>

#include "commands/diagnostics/exceptions.hpp"
#include "commands/mods/response_cache.hpp"
#include "commands/diagnostics/network.hpp"
#include "downloading/robust_downloader.hpp"
#include "lib/logging.hpp"
#include "util/paths.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
namespace rd = downloading::robust_downloader;

constexpr std::string_view kReportComponent = "Mods";
constexpr std::string_view kReportAction = "downloadMod";

// ACTIVE_DOWNLOADS: the destinations (as text) of the mod downloads in
// flight. Written by download_mod_file when it claims a destination and by
// DownloadGuard when it gives one back; the mutex is held for one insertion
// or removal, never across a wait or a download.
std::mutex ACTIVE_DOWNLOADS_MUTEX;
std::set<std::string> ACTIVE_DOWNLOADS;

bool claim(const std::string& key) {
    std::lock_guard lock(ACTIVE_DOWNLOADS_MUTEX);
    return ACTIVE_DOWNLOADS.insert(key).second;
}

std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

std::optional<rd::ExpectedHash> expected_hash(const std::optional<ModrinthHashes>& hashes) {
    if (hashes && hashes->sha512) return rd::ExpectedHash::sha512(*hashes->sha512);
    if (hashes && hashes->sha1) return rd::ExpectedHash::sha1(*hashes->sha1);
    return std::nullopt;
}

void report_failure(const std::string& message, const std::string& url, const Environment& env) {
    Json snapshot = env.snapshot ? env.snapshot(url) : network::connectivity_snapshot(url);
    exceptions::ExceptionContext context;
    context.metadata = Json{{"connectivity", std::move(snapshot)}, {"download_url", url}};
    if (env.report) {
        env.report(message, kReportComponent, kReportAction, std::move(context));
    } else {
        exceptions::report_exception(message, kReportComponent, kReportAction, std::move(context));
    }
}

}  // namespace

DownloadGuard::~DownloadGuard() {
    std::lock_guard lock(ACTIVE_DOWNLOADS_MUTEX);
    ACTIVE_DOWNLOADS.erase(key_);
}

std::optional<std::string> repository_file_name(std::string_view filename) {
    const std::string_view last = filename.substr(filename.rfind('/') + 1);
    auto plain = paths::plain_component(last);
    if (!plain || has_control_character(last) || last.starts_with('-')) return std::nullopt;
    return std::move(plain).value();
}

bool has_control_character(std::string_view file_name) {
    for (std::size_t i = 0; i < file_name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(file_name[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        // U+0080-U+009F: 0xC2 followed by 0x80-0x9F.
        if (byte == 0xc2 && i + 1 < file_name.size()) {
            const auto next = static_cast<unsigned char>(file_name[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return true;
        }
    }
    return false;
}

bool has_published_checksum(const std::optional<ModrinthHashes>& hashes) { return expected_hash(hashes).has_value(); }

bool is_download_active(const fs::path& destination) {
    std::lock_guard lock(ACTIVE_DOWNLOADS_MUTEX);
    return ACTIVE_DOWNLOADS.count(destination.string()) > 0;
}

Status download_mod_file(const std::string& url, const fs::path& destination,
                         const std::optional<ModrinthHashes>& hashes, const Environment& env) {
    if (!url::is_http_url(url)) return fail(fmt::format("Mod download address is not http(s): {}", url));
    const auto expected = expected_hash(hashes);
    if (!expected) {
        logging::warn(kModsLogTarget, "No hash available for mod download: {}", url);
        return fail(fmt::format("{}: {}", utf8::lossy(destination.filename().native()), kNoChecksumReason));
    }

    const std::string key = destination.string();
    while (!claim(key)) {
        env.downloads.sleeper_or_default().sleep_for(kBusyDestinationWait);
        if (size_or_zero(destination) > kMinModFileSize) {
            logging::info(kModsLogTarget, "Skipping download, another task already completed: {}",
                          paths::quoted_path(destination));
            return {};
        }
    }
    const DownloadGuard guard(key);
    // Another task may have finished this very file between our caller's
    // look at the folder and our claim: a file that already matches its
    // digest is not fetched a second time.
    if (size_or_zero(destination) > kMinModFileSize && rd::RobustDownloader::verify_hash(destination, expected)) {
        logging::info(kModsLogTarget, "Skipping download, another task already completed: {}",
                      paths::quoted_path(destination));
        return {};
    }

    auto downloader = rd::RobustDownloader::create(rd::RobustDownloadConfig::small_file(), env.downloads);
    if (!downloader) return fail(fmt::format("Failed to create downloader: {}", downloader.error()));
    auto downloaded = downloader->download(url, destination, expected, {});
    if (!downloaded) {
        std::error_code ec;
        fs::remove(destination, ec);
        fs::remove(rd::temp_path_for(destination), ec);
        const std::string message = fmt::format("Download failed after retries: {}", downloaded.error());
        report_failure(message, url, env);
        return fail(message);
    }

    std::error_code ec;
    if (!fs::exists(destination, ec)) return fail("File was not created");
    if (size_or_zero(destination) < kMinModFileSize) {
        fs::remove(destination, ec);
        return fail("Downloaded file too small, possibly corrupted");
    }
    return {};
}

}  // namespace orvalis::commands::mods
