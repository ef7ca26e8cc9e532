#include "commands/mods/hud_cache.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>

#include "commands/diagnostics/exceptions.hpp"
#include "commands/mods/hud_helpers.hpp"
#include "commands/profiles/directories.hpp"
#include "commands/diagnostics/network.hpp"
#include "downloading/robust_downloader.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "util/digest.hpp"
#include "util/http_status.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
namespace rd = downloading::robust_downloader;
using namespace std::chrono_literals;
constexpr std::string_view kTarget = kHudLogTarget;
constexpr std::chrono::seconds kMd5Timeout{10};
constexpr std::uint64_t kMinBuildBytes = 1000;
constexpr std::size_t kMd5HexLength = 32;

// The body without its leading and trailing white space, and its first word.
struct Md5Body {
    std::string_view trimmed;
    std::string first;
};

Md5Body read_md5_body(std::string_view body) {
    const auto words = utf8::split_whitespace(body);
    if (words.empty()) return {};
    const std::size_t begin = body.find(words.front());
    const std::size_t end = body.rfind(words.back()) + words.back().size();
    return {body.substr(begin, end - begin), words.front()};
}

std::string build_url(std::string_view build, std::string_view extension) {
    return fmt::format("{}/orvalis-hud-{}-latest.{}?v={}", hud_files_base_url(), build, extension, uuid::v4());
}

constexpr std::string_view kStagingSuffix = ".new.jar";

// The staging sibling a new build is downloaded to before it is verified.
fs::path staging_path(const fs::path& cache_file) {
    return cache_file.parent_path() / (cache_file.stem().string() + std::string(kStagingSuffix));
}

// The build's lock file, waited for while another refresh holds it. The
// refresh goes on without it (and says so) when the file cannot be had.
std::optional<file_lock::FileLock> lock_build(std::string_view build) {
    auto name = paths::plain_component(build);
    if (!name) return std::nullopt;
    auto lock = file_lock::FileLock::lock(get_lock_path("hud-" + *name));
    if (!lock) {
        logging::warn(kTarget, "Refreshing HUD mod {} without its lock file: {}", build, lock.error());
        return std::nullopt;
    }
    return std::move(lock).value();
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

std::string hud_files_base_url() {
    if (const char* value = std::getenv("ORVALIS_FILES_URL"); value && utf8::valid(value)) return value;
    std::string origin = endpoints::get("file_host");
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin + "/orvalis-hud";
}

Result<net::http::HttpClient> build_hud_client() {
    static constexpr net::http::HttpClientConfig kHudClient{30s, 30s, 60s, 10, true};
    return net::http::build_client(kHudClient);
}

Result<std::string> fetch_remote_md5(const net::http::HttpClient& client, std::string_view build) {
    const std::string url = build_url(build, "md5");
    logging::info(kTarget, "[HUD Debug] Fetching MD5 from: {}", url);
    net::http::Request request;
    request.url = url;
    request.headers = {{"User-Agent", std::string(net::http::kUserAgent)}};
    request.total_timeout = kMd5Timeout;
    request.max_body_size = 64 * 1024;
    auto response = client.send(request);
    if (!response) {
        if (response.error().head) {
            return fail("Failed to read MD5 response: " + response.error().message);
        }
        return fail("Failed to fetch MD5: " + response.error().message);
    }
    const std::string status = status_text(static_cast<int>(response->status));
    logging::info(kTarget, "[HUD Debug] MD5 response status: {}", status);
    if (response->status < 200 || response->status > 299) return fail("MD5 fetch failed with status: " + status);
    const std::string& body = response->body;
    const Md5Body md5_body = read_md5_body(body);
    logging::info(kTarget, "[HUD Debug] MD5 file content: '{}'", utf8::lossy(md5_body.trimmed));
    const std::string& word = md5_body.first;
    if (word.empty()) return fail("Invalid MD5 file format");
    if (word.size() != kMd5HexLength) return fail(fmt::format("Invalid MD5 hash length: {}", word.size()));
    std::string hash = digest::to_lower_ascii(word);
    logging::info(kTarget, "[HUD Debug] Remote MD5 hash: {}", utf8::lossy(hash));
    return hash;
}

bool is_staging_name(std::string_view file_name) {
    return file_name.starts_with(kHudPrefix) && file_name.size() > kHudPrefix.size() + kStagingSuffix.size() &&
           file_name[kHudPrefix.size()] == '-' && file_name.ends_with(kStagingSuffix);
}

Status download_hud_mod(std::string_view build, const fs::path& destination, const downloading::Effects& effects) {
    const std::string url = build_url(build, "jar");
    logging::info(kTarget, "Downloading HUD mod from: {}", url);
    if (destination.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return fail("Failed to create cache directory: " + digest::io_error_text(ec));
    }
    auto downloader = rd::RobustDownloader::create(rd::RobustDownloadConfig::small_file(), effects);
    if (!downloader) return fail("Failed to create downloader: " + downloader.error());
    auto written = downloader.value().download(url, destination, std::nullopt, {});
    if (!written) {
        remove_quietly(destination);
        const std::string message = "Failed to download HUD mod after retries: " + written.error();
        exceptions::ExceptionContext context;
        context.minecraft_version = std::string(build);
        context.metadata = Json{{"connectivity", network::connectivity_snapshot(url)}, {"download_url", url}};
        exceptions::report_exception(message, "Mods", "downloadHudMod", context);
        return fail(message);
    }
    if (written.value() < kMinBuildBytes) {
        remove_quietly(destination);
        return fail("Downloaded HUD mod too small, possibly corrupted");
    }
    logging::info(kTarget, "HUD mod downloaded to cache: {} ({} bytes)", paths::quoted_path(destination),
                  written.value());
    return {};
}

Result<HudRefresh> refresh_hud_cache(const net::http::HttpClient& client, std::string_view build, HudRefreshFor who,
                                     const downloading::Effects& effects) {
    const bool sync = who == HudRefreshFor::Sync;
    auto remote = fetch_remote_md5(client, build);
    if (!remote) {
        if (!sync) return remote.failure();
        logging::error(kTarget, "[HUD Debug] Failed to fetch remote MD5: {}", remote.error());
        return fail("Failed to check for updates: " + remote.error());
    }
    HudRefresh refresh{remote.value(), false, lock_build(build)};

    const fs::path cache_file = hud_cache_file(build);
    std::error_code ec;
    bool needs_download = true;
    if (!fs::exists(cache_file, ec)) {
        if (sync) logging::info(kTarget, "[HUD Debug] No cached file, will download");
    } else if (auto local = compute_md5(cache_file); !local) {
        if (sync) logging::warn(kTarget, "[HUD Debug] Failed to compute local MD5: {}", local.error());
    } else {
        needs_download = local.value() != refresh.remote_md5;
        if (sync) {
            logging::info(kTarget, "[HUD Debug] Local MD5: {}, Remote MD5: {}, Needs update: {}", local.value(),
                          refresh.remote_md5, needs_download);
            if (needs_download) {
                logging::info(kTarget, "HUD mod {} needs update: local={} remote={}", build, local.value(),
                              refresh.remote_md5);
            }
        }
    }
    if (sync) logging::info(kTarget, "[HUD Debug] Needs download: {}", needs_download);
    if (!needs_download) return refresh;

    const fs::path staged = staging_path(cache_file);
    if (auto downloaded = download_hud_mod(build, staged, effects); !downloaded) return downloaded.failure();
    auto local = compute_md5(staged);
    if (!local) {
        remove_quietly(staged);
        if (sync) return fail("Failed to verify download: " + local.error());
        return local.failure();
    }
    if (local.value() != refresh.remote_md5) {
        remove_quietly(staged);
        return fail(fmt::format("Downloaded file hash mismatch: {} != {}", local.value(), refresh.remote_md5));
    }
    fs::rename(staged, cache_file, ec);
    if (ec) {
        remove_quietly(staged);
        return fail("Failed to save HUD mod to cache: " + digest::io_error_text(ec));
    }
    if (sync) {
        logging::info(kTarget, "HUD mod {} updated successfully", build);
    } else {
        logging::info(kTarget, "HUD mod {} downloaded and verified", build);
    }
    refresh.downloaded = true;
    return refresh;
}

}  // namespace orvalis::commands::mods
