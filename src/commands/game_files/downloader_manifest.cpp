// The vendor's version manifest: fetched from the primary address, then the
// legacy one, each with four attempts; every good answer is kept as received
// in the game directory's cache so the launcher still lists versions when
// the vendor cannot be reached.
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "commands/profiles/directories.hpp"
#include "commands/game_files/downloader.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "net/http/client.hpp"
#include "util/digest.hpp"
#include "util/file_read.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"
#include "util/text.hpp"

namespace orvalis::commands::downloader {

namespace fs = std::filesystem;
using minecraft::version::VersionManifest;

namespace {

using text::join;

}  // namespace

std::vector<ManifestEndpoint> manifest_endpoints() {
    return {{endpoints::get("version_manifest"), std::string(kManifestLabel)},
            {endpoints::get("version_manifest_fallback"), std::string(kManifestFallbackLabel)}};
}

fs::path get_manifest_cache_path() { return get_game_dir() / "cache" / "version_manifest_v2.json"; }

void cache_manifest(std::string_view text) {
    const fs::path path = get_manifest_cache_path();
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);

    // Written to a temporary sibling and renamed, so two installs caching at
    // once never leave a torn file.
    std::string error;
    if (auto written = store_file::replace(path, text, 0666); !written) error = written.error();
    if (!error.empty()) {
        logging::warn(kLogTarget, "Failed to cache version manifest: {}", error);
        return;
    }
    logging::debug(kLogTarget, "Cached version manifest to {}", paths::quoted_path(path));
}

std::optional<VersionManifest> load_cached_manifest(const Clock& clock) {
    const fs::path path = get_manifest_cache_path();
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;

    const auto modified = fs::last_write_time(path, ec);
    if (!ec) {
        const auto modified_at = std::chrono::file_clock::to_sys(modified);
        const auto now = clock.now();
        if (modified_at < now - kManifestStaleAge) {
            // In whole seconds on both sides: a time centuries away must not
            // overflow the difference.
            const auto age = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()) -
                             std::chrono::floor<std::chrono::seconds>(modified_at.time_since_epoch());
            logging::debug(kLogTarget, "Cached manifest is {} hours old, will try fresh fetch first",
                           age.count() / 3600);
        }
    }

    // The cache is only read when the network failed: whatever sits there
    // (a FIFO, a link, a huge file) must not stall or flood the launcher.
    auto text = file_read::read_all(path, file_read::kMaxJsonFileBytes, file_read::Links::Refuse);
    if (!text) {
        logging::warn(kLogTarget, "Failed to read cached manifest: {}", text.error());
        return std::nullopt;
    }
    auto manifest = minecraft::version::read_manifest(*text);
    if (!manifest) {
        logging::warn(kLogTarget, "Failed to parse cached manifest: {}", manifest.error());
        return std::nullopt;
    }
    logging::info(kLogTarget, "Loaded version manifest from cache");
    return std::move(manifest).value();
}

Result<VersionManifest> get_version_manifest(const Environment& environment, const net::http::OnRetry& on_retry) {
    auto client = net::http::build_client(net::http::presets::kVersionMetadata);
    if (!client) return client.failure();

    const auto endpoints = manifest_endpoints();
    std::vector<std::string> errors;
    for (const auto& endpoint : endpoints) {
        auto fetched = net::http::fetch_record_with_retry<VersionManifest>(
            *client, endpoint.url, endpoint.label, kMetadataMaxRetries, /*long_backoff=*/true,
            /*check_html=*/true, minecraft::version::read_manifest, on_retry, environment.fetch);
        if (fetched) {
            cache_manifest(fetched->body);
            return std::move(fetched->record);
        }
        if (environment.fetch.cancel && environment.fetch.cancel->cancelled()) {
            return fail(std::string(kDownloadCancelledText));
        }
        logging::warn(kLogTarget, "{} failed: {}", endpoint.label, fetched.error());
        errors.push_back(fmt::format("{}: {}", endpoint.label, fetched.error()));
    }

    logging::warn(kLogTarget, "Failed to fetch version manifest from all endpoints after retries. Trying cached manifest...");
    const std::string& primary = endpoints.front().url;
    const std::string diagnosis = environment.run_diagnose(url_host_name(primary), primary);
    logging::warn(kLogTarget, "Network diagnostics for manifest failure: {}", diagnosis);

    if (auto cached = load_cached_manifest(environment.clock_or_default())) {
        logging::info(kLogTarget, "Using cached version manifest as fallback after network failure");
        return std::move(*cached);
    }
    return fail(fmt::format("Failed to fetch version manifest: {}. Check your internet connection.", join(errors, " | ")));
}

}  // namespace orvalis::commands::downloader
