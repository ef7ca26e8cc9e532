// What an install tells the user and the maker when libraries or assets are
// missing at its end: the message with the failed files, and the breakdown
// of failure causes that goes with the report.
#include <fmt/format.h>

#include <array>

#include "commands/game_files/downloader.hpp"

namespace orvalis::commands::downloader {

using downloading::download_manager::DownloadFailure;
using downloading::download_manager::DownloadSummary;

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (auto needle : needles) {
        if (text.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

// The first cause whose markers the failure text holds; the order matters: a
// time-out that also mentions a mismatch counts as a time-out.
std::string_view failure_cause(std::string_view error) {
    if (contains_any(error, {"timed out", "timeout"})) return "timeout";
    if (contains_any(error, {"SHA1 mismatch"})) return "sha1_mismatch";
    if (contains_any(error, {"Size mismatch"})) return "size_mismatch";
    if (contains_any(error, {"Failed to connect", "Connection"})) return "connection_failed";
    if (contains_any(error, {"temp file disappeared", "os error 2", "os error 5", "cannot find the file",
                             "PermissionDenied"})) {
        return "file_disappeared";
    }
    return "other";
}

// Asset failures named one by one in the message; the rest are counted.
constexpr std::size_t kListedAssetFailures = 5;

}  // namespace

Json error_breakdown(const DownloadSummary& libraries, const DownloadSummary& assets) {
    Json counts = Json::object();
    for (const char* key : {"timeout", "sha1_mismatch", "size_mismatch", "connection_failed", "file_disappeared", "other"}) {
        counts[key] = std::uint64_t{0};
    }
    for (const auto* summary : {&libraries, &assets}) {
        for (const auto& failure : summary->failures) {
            auto& slot = counts[std::string(failure_cause(failure.error))];
            slot = slot.get<std::uint64_t>() + 1;
        }
    }
    return counts;
}

namespace {

// The first file that could not be written on this computer, if any.
const DownloadFailure* first_local_failure(const DownloadSummary& libraries, const DownloadSummary& assets) {
    for (const auto* summary : {&libraries, &assets}) {
        for (const auto& failure : summary->failures) {
            if (failure.local) return &failure;
        }
    }
    return nullptr;
}

}  // namespace

std::string incomplete_download_message(const DownloadSummary& libraries, const DownloadSummary& assets) {
    // A disk that cannot take the files is the cause to tell: the network
    // is not to blame, and the same disk fails every file after it.
    const DownloadFailure* local = first_local_failure(libraries, assets);
    std::string text =
        local ? fmt::format("Download incomplete: {} libraries and {} assets failed to download. They could not be "
                            "saved on this computer: {}",
                            libraries.failures.size(), assets.failures.size(), local->error)
              : fmt::format("Download incomplete: {} libraries and {} assets failed to download. Check your internet "
                            "connection and try again.",
                            libraries.failures.size(), assets.failures.size());
    std::vector<std::string> details;
    for (const auto& failure : libraries.failures) {
        details.push_back(fmt::format("  Library '{}': {}", failure.name, failure.error));
    }
    for (std::size_t i = 0; i < assets.failures.size() && i < kListedAssetFailures; ++i) {
        details.push_back(fmt::format("  Asset '{}': {}", assets.failures[i].name, assets.failures[i].error));
    }
    if (assets.failures.size() > kListedAssetFailures) {
        details.push_back(fmt::format("  ...and {} more assets", assets.failures.size() - kListedAssetFailures));
    }
    text += '\n';
    for (std::size_t i = 0; i < details.size(); ++i) {
        if (i) text += '\n';
        text += details[i];
    }
    return text;
}

Json incomplete_download_metadata(const DownloadSummary& libraries, const DownloadSummary& assets,
                                  const std::string& network_diag) {
    Json metadata = Json::object();
    metadata["network_diag"] = network_diag;
    metadata["failed_libs"] = static_cast<std::uint64_t>(libraries.failures.size());
    metadata["failed_assets"] = static_cast<std::uint64_t>(assets.failures.size());
    metadata["succeeded_libs"] = static_cast<std::uint64_t>(libraries.succeeded);
    metadata["succeeded_assets"] = static_cast<std::uint64_t>(assets.succeeded);
    metadata["skipped_libs"] = static_cast<std::uint64_t>(libraries.skipped);
    metadata["skipped_assets"] = static_cast<std::uint64_t>(assets.skipped);
    metadata["error_breakdown"] = error_breakdown(libraries, assets);
    return metadata;
}

}  // namespace orvalis::commands::downloader
