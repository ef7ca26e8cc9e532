// The library and asset download front-end of a version install: turns the
// libraries of a version description and the objects of an asset index into
// batches for the batch downloader.
//
// Artifact paths and asset hashes come from downloaded metadata. Each one
// goes through the containment helper before it becomes a destination; one
// that would place a file outside "libraries" or "assets/objects" gets no
// download and is reported in the summary's failure list instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "downloading/download_manager.hpp"
#include "minecraft/version.hpp"
#include "util/result.hpp"

namespace orvalis::downloading::parallel_downloader {

inline constexpr std::string_view kLogTarget = "orvalis_lib::downloading::parallel_downloader";

using download_manager::BatchProgress;
using download_manager::DownloadConfig;
using download_manager::DownloadFailure;
using download_manager::DownloadItem;
using download_manager::DownloadManager;
using download_manager::DownloadSummary;
using download_manager::ProgressCallback;

// What a file list turns into: the items to download and the entries refused
// because their destination would leave their directory.
struct DownloadPlan {
    std::vector<DownloadItem> items;
    std::vector<DownloadFailure> refused;
};

// Items for the libraries of `version` allowed on this system: the main
// artifact (named after the library) and every classifier JAR (named
// "{library} ({classifier})"), each below `libraries_dir` at its artifact path.
DownloadPlan plan_library_downloads(const std::filesystem::path& libraries_dir,
                                    const minecraft::version::VersionDetails& version);

// Items for the objects of `index`: each at objects_dir/HH/HASH, fetched from
// asset_base_url + "/HH/HASH", where HH is the first two characters of HASH.
DownloadPlan plan_asset_downloads(const std::filesystem::path& objects_dir, std::string_view asset_base_url,
                                  const minecraft::version::AssetIndexFile& index);

class ParallelDownloader {
public:
    // The standard batch configuration with `concurrency` over the game
    // directory `base_dir`, assets from the "resources" endpoint; or
    // "Failed to create HTTP client: {}".
    static Result<ParallelDownloader> with_concurrency(std::filesystem::path base_dir, std::uint32_t concurrency);
    // The same with every part chosen by the caller.
    static Result<ParallelDownloader> create(std::filesystem::path base_dir, DownloadConfig config,
                                             std::string asset_base_url, Effects effects = {});

    // Downloads the version's library files below base_dir/libraries. Never
    // fails: per-file problems are in the summary.
    DownloadSummary download_libraries(const minecraft::version::VersionDetails& version,
                                       const ProgressCallback& progress);
    // Downloads the index's objects below base_dir/assets/objects. Never fails.
    DownloadSummary download_assets(const minecraft::version::AssetIndexFile& index,
                                    const ProgressCallback& progress);

    const std::filesystem::path& base_dir() const { return base_dir_; }

private:
    ParallelDownloader(std::filesystem::path base_dir, DownloadManager manager, std::string asset_base_url);

    std::filesystem::path base_dir_;
    DownloadManager manager_;
    std::string asset_base_url_;
};

}  // namespace orvalis::downloading::parallel_downloader
