#include "commands/game_files/log_config.hpp"

#include <fmt/format.h>

#include "downloading/robust_downloader.hpp"
#include "lib/logging.hpp"
#include "minecraft/assets.hpp"
#include "util/digest.hpp"
#include "util/disk_failure.hpp"

namespace orvalis::commands::log_config {
namespace {

namespace fs = std::filesystem;
namespace rd = downloading::robust_downloader;
constexpr std::string_view kTarget = "orvalis_lib::commands::downloader";

bool verifies(const fs::path& path, const std::string& sha1) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    auto actual = rd::compute_sha1(path);
    return actual && digest::hex_equal(*actual, sha1);
}

}  // namespace

bool needs_download(const fs::path& game_dir, const minecraft::version::VersionDetails& details) {
    const auto* client = details.logging_client();
    if (!client) return false;
    auto path = minecraft::assets::log_config_path(game_dir, client->file.id);
    return !path || !verifies(*path, client->file.sha1);
}

Status ensure_present(const fs::path& game_dir, const minecraft::version::VersionDetails& details,
                      const downloading::Effects& effects) {
    const auto* client = details.logging_client();
    if (!client) return {};
    auto path = minecraft::assets::log_config_path(game_dir, client->file.id);
    if (!path) return fail(fmt::format("Invalid logging configuration id: {}", path.error()));
    if (verifies(*path, client->file.sha1)) {
        logging::debug(kTarget, "Logging configuration {} verified, using cached file", client->file.id);
        return {};
    }
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) {
        return fail(fmt::format("Failed to download logging configuration: {}",
                                disk_failure::directory_failure(ec, path->parent_path())));
    }
    auto downloader = rd::RobustDownloader::create(rd::RobustDownloadConfig::small_file(), effects);
    if (!downloader) return fail(fmt::format("Failed to create robust downloader: {}", downloader.error()));
    logging::info(kTarget, "Downloading logging configuration {} (sha1: {})", client->file.id, client->file.sha1);
    auto written = downloader->download(client->file.url, *path, rd::ExpectedHash::sha1(client->file.sha1),
                                        [](std::uint64_t, std::optional<std::uint64_t>, std::uint32_t) {});
    if (!written) {
        fs::remove(*path, ec);
        fs::remove(rd::temp_path_for(*path), ec);
        return fail(fmt::format("Failed to download logging configuration: {}", written.error()));
    }
    return {};
}

}  // namespace orvalis::commands::log_config
