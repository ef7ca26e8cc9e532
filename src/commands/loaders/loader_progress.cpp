#include "commands/loaders/loader_progress.hpp"

#include <fmt/format.h>

namespace orvalis::commands::mods {

OJson to_json(const InstallProgress& progress) {
    OJson out = OJson::object();
    out["status"] = progress.status;
    out["current"] = progress.current;
    out["total"] = progress.total;
    out["item"] = progress.item;
    return out;
}

void LoaderProgress::report(std::string_view status, std::uint32_t current, std::string_view item) const {
    if (!app_) return;
    const InstallProgress progress{std::string(status), current, kInstallProgressTotal, std::string(item)};
    // A page that stopped listening must not end the install.
    try {
        app_->emit(kInstallProgressEvent, to_json(progress));
    } catch (...) {
    }
}

downloading::download_manager::ProgressCallback LoaderProgress::library_batch(std::uint32_t base,
                                                                              std::uint32_t span) const {
    return [progress = *this, base, span](const downloading::download_manager::BatchProgress& batch) {
        if (!progress.enabled()) return;
        progress.report(fmt::format("Downloading libraries ({}/{})", batch.completed, batch.total),
                        batch_percent(base, span, batch.completed, batch.total), batch.current_file);
    };
}

std::uint32_t batch_percent(std::uint32_t base, std::uint32_t span, std::size_t finished, std::size_t total) {
    if (total == 0) return base;
    const auto done = static_cast<std::uint32_t>(finished);
    return base + done * span / static_cast<std::uint32_t>(total);
}

}  // namespace orvalis::commands::mods
