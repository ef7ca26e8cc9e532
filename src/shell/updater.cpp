#include "updater.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>

#include "lib/logging.hpp"
#include "net/http/client.hpp"
#include "updater_signature.hpp"
#include "updater_version.hpp"
#include "util/paths.hpp"
#include "util/json_parse.hpp"

namespace orvalis::shell::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "orvalis_lib::shell::updater";
constexpr std::uint64_t kMaxManifestSize = 1024 * 1024;
constexpr std::uint64_t kMaxArchiveSize = 2ull * 1024 * 1024 * 1024;
constexpr std::chrono::milliseconds kDownloadTimeout = 30min;
constexpr std::chrono::milliseconds kStallTimeout = 60s;
// Progress goes to the page in pieces of at least this many bytes (and
// whatever is left at the end), not once per network read.
constexpr std::uint64_t kProgressStep = 256 * 1024;
constexpr std::string_view kArchiveName = "update.tar.gz";

std::string http_failure(std::string_view what, const net::http::HttpError& error) {
    return fmt::format("Failed to fetch {}: {}", what, error.message);
}

}  // namespace

Result<std::optional<UpdateInfo>> Updater::check() const {
    const std::string url = endpoint_url(settings_.endpoint, settings_.target, settings_.arch);
    if (!is_allowed_update_url(url, settings_.allow_loopback_http)) {
        return fail(fmt::format("The update endpoint must be an https URL: {}", url));
    }
    auto current = parse_semver(settings_.current_version);
    if (!current) return current.failure();

    auto client = net::http::build_client(net::http::presets::kStandard);
    if (!client) return client.failure();
    net::http::Request request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.max_body_size = kMaxManifestSize;
    logging::info(kTarget, "Checking for updates at {}", url);
    auto response = client->send(request);
    if (!response) return fail(http_failure("the update manifest", response.error()));
    if (!is_allowed_update_url(response->url, settings_.allow_loopback_http)) {
        return fail(fmt::format("The update endpoint redirected to a URL that is not https: {}", response->url));
    }
    if (response->status == 204) return std::optional<UpdateInfo>{};
    if (response->status < 200 || response->status > 299) {
        return fail(fmt::format("The update endpoint answered with status {}", response->status));
    }

    auto manifest = parse_update_manifest(response->body);
    if (!manifest) return manifest.failure();
    auto offered = parse_semver(manifest->version);
    if (!offered) return fail("Invalid update manifest: " + offered.error());
    if (compare(*offered, *current) <= 0) {
        logging::info(kTarget, "No newer launcher than {} (the endpoint offers {})", settings_.current_version,
                      manifest->version);
        return std::optional<UpdateInfo>{};
    }
    const std::string key = platform_key(settings_.target, settings_.arch);
    auto platform = manifest->platforms.find(key);
    if (platform == manifest->platforms.end()) {
        return fail(fmt::format("The update manifest has no download for {}", key));
    }
    if (!is_allowed_update_url(platform->second.url, settings_.allow_loopback_http)) {
        return fail(fmt::format("The update download must be an https URL: {}", platform->second.url));
    }
    UpdateInfo info{
        .version = manifest->version,
        .current_version = settings_.current_version,
        .notes = manifest->notes,
        .pub_date = manifest->pub_date,
        .download = platform->second,
        .raw = try_parse_json(response->body).value_or(Json(Json::value_t::discarded)),
    };
    logging::info(kTarget, "Launcher {} is available (running {})", info.version, info.current_version);
    return std::optional<UpdateInfo>(std::move(info));
}

Result<VerifiedUpdate> Updater::download(const UpdateInfo& update, const DownloadProgress& progress) const {
    // Refuse a bad key before spending a download on it.
    auto key = parse_public_key(settings_.public_key);
    if (!key) return key.failure();
    if (!is_allowed_update_url(update.download.url, settings_.allow_loopback_http)) {
        return fail(fmt::format("The update download must be an https URL: {}", update.download.url));
    }

    auto staging = StagingDir::create_beside(settings_.program);
    if (!staging) return staging.failure();
    const fs::path archive = staging->path() / kArchiveName;
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) return fail(fmt::format("Failed to create {}", paths::quoted_path(archive)));

    auto client = net::http::build_client(net::http::presets::kStandard);
    if (!client) return client.failure();
    net::http::Request request;
    request.url = update.download.url;
    request.total_timeout = kDownloadTimeout;
    request.stall_timeout = kStallTimeout;
    request.max_body_size = kMaxArchiveSize;

    std::optional<std::string> refused;  // why a callback stopped the transfer
    std::uint64_t received = 0, unreported = 0;
    auto report = [&](DownloadEvent event) {
        if (progress) progress(event);
    };
    logging::info(kTarget, "Downloading launcher {} from {}", update.version, update.download.url);
    auto head = client->stream(
        request, net::http::StreamHandlers{
                     .on_head =
                         [&](const net::http::ResponseHead& head) {
                             if (head.status != 200) {
                                 refused = fmt::format("The update download answered with status {}", head.status);
                                 return false;
                             }
                             DownloadEvent started;
                             if (auto length = head.header("content-length")) {
                                 try {
                                     started.content_length = std::stoull(std::string(*length));
                                 } catch (const std::exception&) {
                                 }
                             }
                             report(started);
                             return true;
                         },
                     .on_chunk =
                         [&](std::string_view chunk) {
                             out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                             if (!out) {
                                 refused = fmt::format("Failed to write {}", paths::quoted_path(archive));
                                 return false;
                             }
                             received += chunk.size();
                             unreported += chunk.size();
                             if (unreported >= kProgressStep) {
                                 report({.kind = DownloadEvent::Kind::Progress, .content_length = std::nullopt, .chunk_length = unreported});
                                 unreported = 0;
                             }
                             return true;
                         },
                 });
    if (refused) return fail(*refused);
    if (!head) return fail(http_failure("the update", head.error()));
    // The bytes of a redirect off https are never used (the download is
    // refused whatever its signature says).
    if (!is_allowed_update_url(head->url, settings_.allow_loopback_http)) {
        return fail(fmt::format("The update download redirected to a URL that is not https: {}", head->url));
    }
    out.close();
    if (!out) return fail(fmt::format("Failed to write {}", paths::quoted_path(archive)));
    if (unreported > 0) report({.kind = DownloadEvent::Kind::Progress, .content_length = std::nullopt, .chunk_length = unreported});
    report({.kind = DownloadEvent::Kind::Finished, .content_length = std::nullopt, .chunk_length = 0});

    if (auto verified = verify_file_signature(*key, update.download.signature, archive); !verified) {
        logging::error(kTarget, "Refused launcher {}: {}", update.version, verified.error());
        return verified.failure();
    }
    logging::info(kTarget, "Downloaded launcher {} ({} bytes); its signature verified", update.version, received);
    return VerifiedUpdate(update, std::move(staging.value()), archive);
}

Status Updater::install(const VerifiedUpdate& update) const {
    const fs::path program = settings_.program;
    auto staged = extract_program(update.archive(), program.filename().string(), update.archive().parent_path());
    if (!staged) {
        logging::error(kTarget, "Failed to install launcher {}: {}", update.info().version, staged.error());
        return staged.failure();
    }
    if (auto swapped = swap_into_place(*staged, program); !swapped) {
        logging::error(kTarget, "Failed to install launcher {}: {}", update.info().version, swapped.error());
        return swapped;
    }
    logging::info(kTarget, "Installed launcher {} at {}", update.info().version, paths::quoted_path(program));
    return {};
}

OJson update_metadata(const UpdateInfo& update, std::uint64_t rid) {
    OJson out = OJson::object();
    out["rid"] = rid;
    out["currentVersion"] = update.current_version;
    out["version"] = update.version;
    out["date"] = update.pub_date ? OJson(*update.pub_date) : OJson(nullptr);
    out["body"] = update.notes ? OJson(*update.notes) : OJson(nullptr);
    out["rawJson"] = parse_ordered_json(to_compact(update.raw));
    return out;
}

OJson download_event_payload(const DownloadEvent& event) {
    OJson out = OJson::object();
    switch (event.kind) {
        case DownloadEvent::Kind::Started: {
            out["event"] = "Started";
            OJson data = OJson::object();
            data["contentLength"] = event.content_length ? OJson(*event.content_length) : OJson(nullptr);
            out["data"] = data;
            break;
        }
        case DownloadEvent::Kind::Progress:
            out["event"] = "Progress";
            out["data"] = OJson{{"chunkLength", event.chunk_length}};
            break;
        case DownloadEvent::Kind::Finished: out["event"] = "Finished"; break;
    }
    return out;
}

}  // namespace orvalis::shell::updater
