#include "downloading/parallel_downloader.hpp"

#include <fmt/format.h>

#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "minecraft/assets.hpp"
#include "util/paths.hpp"

namespace orvalis::downloading::parallel_downloader {

namespace log = orvalis::logging;
using minecraft::version::Artifact;

namespace {

// The endpoint setting that names the game vendor's asset host.
constexpr std::string_view kAssetHostSetting = "resources";

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One library file, or the reason it gets no download.
void add_artifact(DownloadPlan& plan, const std::filesystem::path& libraries_dir, const Artifact& artifact,
                  std::string name) {
    auto destination = paths::contained_join(libraries_dir, artifact.path);
    if (!destination) {
        plan.refused.push_back({std::move(name), fmt::format("Refused library path outside the libraries directory: {}",
                                                             destination.error())});
        return;
    }
    plan.items.push_back(DownloadItem{artifact.url, std::move(destination.value()), std::move(name), artifact.size,
                                      artifact.sha1});
}

// Runs a plan: refused entries join the failures (after the batch's own,
// which keeps the summary's arithmetic: they count in `total` and are
// neither skipped nor succeeded).
DownloadSummary run_plan(DownloadManager& manager, DownloadPlan plan, const ProgressCallback& progress) {
    DownloadSummary summary = manager.download_all(plan.items, progress);
    if (plan.refused.empty()) return summary;
    summary.total += plan.refused.size();
    for (auto& refused : plan.refused) {
        log::error(kLogTarget, "{}: {}", refused.name, refused.error);
        summary.failures.push_back(std::move(refused));
    }
    summary.succeeded = summary.total - summary.skipped - summary.failures.size();
    return summary;
}

}  // namespace

DownloadPlan plan_library_downloads(const std::filesystem::path& libraries_dir,
                                    const minecraft::version::VersionDetails& version) {
    DownloadPlan plan;
    for (const auto& library : version.libraries) {
        if (!library.is_allowed()) continue;
        if (!library.downloads) continue;
        if (library.downloads->artifact) add_artifact(plan, libraries_dir, *library.downloads->artifact, library.name);
        if (library.downloads->classifiers) {
            for (const auto& [classifier, artifact] : *library.downloads->classifiers) {
                add_artifact(plan, libraries_dir, artifact, fmt::format("{} ({})", library.name, classifier));
            }
        }
    }
    return plan;
}

DownloadPlan plan_asset_downloads(const std::filesystem::path& objects_dir, std::string_view asset_base_url,
                                  const minecraft::version::AssetIndexFile& index) {
    DownloadPlan plan;
    for (const auto& [name, object] : index.objects) {
        const std::string& hash = object.hash;
        // The hash names a file and its two-character folder: it must be one
        // plain component that starts with two ASCII letters or digits.
        if (hash.size() < 2 || !is_ascii_alnum(hash[0]) || !is_ascii_alnum(hash[1])) {
            plan.refused.push_back({name, fmt::format("Refused asset hash {:?}: it does not name an object file", hash)});
            continue;
        }
        if (auto plain = paths::plain_component(hash); !plain) {
            plan.refused.push_back(
                {name, fmt::format("Refused asset path outside the objects directory: {}", plain.error())});
            continue;
        }
        const std::string folder = hash.substr(0, 2);
        auto destination = paths::contained_join(objects_dir, folder + "/" + hash);
        if (!destination) {
            plan.refused.push_back(
                {name, fmt::format("Refused asset path outside the objects directory: {}", destination.error())});
            continue;
        }
        plan.items.push_back(DownloadItem{fmt::format("{}/{}/{}", asset_base_url, folder, hash),
                                          std::move(destination.value()), name, object.size, hash});
    }
    return plan;
}

ParallelDownloader::ParallelDownloader(std::filesystem::path base_dir, DownloadManager manager,
                                       std::string asset_base_url)
    : base_dir_(std::move(base_dir)), manager_(std::move(manager)), asset_base_url_(std::move(asset_base_url)) {}

Result<ParallelDownloader> ParallelDownloader::with_concurrency(std::filesystem::path base_dir,
                                                                std::uint32_t concurrency) {
    return create(std::move(base_dir), DownloadConfig::standard(concurrency),
                  endpoints::get(kAssetHostSetting));
}

Result<ParallelDownloader> ParallelDownloader::create(std::filesystem::path base_dir, DownloadConfig config,
                                                      std::string asset_base_url, Effects effects) {
    auto manager = DownloadManager::create(config, std::move(effects));
    if (!manager) return manager.failure();
    return ParallelDownloader(std::move(base_dir), std::move(manager.value()), std::move(asset_base_url));
}

DownloadSummary ParallelDownloader::download_libraries(const minecraft::version::VersionDetails& version,
                                                       const ProgressCallback& progress) {
    DownloadPlan plan = plan_library_downloads(base_dir_ / "libraries", version);
    log::info(kLogTarget, "Downloading {} library files in parallel", plan.items.size());
    return run_plan(manager_, std::move(plan), progress);
}

DownloadSummary ParallelDownloader::download_assets(const minecraft::version::AssetIndexFile& index,
                                                    const ProgressCallback& progress) {
    minecraft::assets::AssetManager assets(base_dir_);
    (void)assets.ensure_directories();  // each download creates its own folder anyway
    DownloadPlan plan = plan_asset_downloads(assets.get_objects_dir(), asset_base_url_, index);
    log::info(kLogTarget, "Downloading {} asset files in parallel", plan.items.size());
    return run_plan(manager_, std::move(plan), progress);
}

}  // namespace orvalis::downloading::parallel_downloader
