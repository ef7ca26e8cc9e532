// Progress of loader and mod installs, as the page sees it.
//
// Every loader installer (Fabric, Forge, NeoForge) and every mod or preset
// install reports on the one event "mod-install-progress", one
// `InstallProgress` record per report: a status line, how far the whole
// operation has come in percent, always 100 as the total, and a short tag of
// the step or the thing being handled. Reports carry no operation id, so
// installs running at once reach the page interleaved.
//
// A loader installer holds an optional application handle: the install
// commands pass one, the launch's silent reinstall of a missing loader
// version passes none, and then nothing is built or sent at all. A report
// the page cannot take is dropped without changing the install.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "downloading/download_manager.hpp"
#include "lib/app_handle.hpp"
#include "util/json.hpp"

namespace orvalis::commands::mods {

inline constexpr const char* kInstallProgressEvent = "mod-install-progress";
// Every report's `total`: `current` is a percentage.
inline constexpr std::uint32_t kInstallProgressTotal = 100;
// The item tag of the last report of a successful loader install.
inline constexpr std::string_view kCompleteItem = "complete";

struct InstallProgress {
    std::string status;
    std::uint32_t current = 0;
    std::uint32_t total = kInstallProgressTotal;
    std::string item;

    bool operator==(const InstallProgress&) const = default;
};

// {"status", "current", "total", "item"}, in that order.
OJson to_json(const InstallProgress& progress);

// The progress function of one install. Without a handle it does nothing.
class LoaderProgress {
public:
    explicit LoaderProgress(AppHandle* app) : app_(app) {}

    bool enabled() const { return app_ != nullptr; }
    // Sends one report with `total` 100; a failed emission is ignored.
    void report(std::string_view status, std::uint32_t current, std::string_view item) const;

    // The batch download's progress as reports "Downloading libraries
    // ({finished}/{total})" at `base` + finished x `span` / total (`base`
    // when the total is 0), with the batch's item text as the item. The
    // batch counts finished items, so the percentage never goes down.
    downloading::download_manager::ProgressCallback library_batch(std::uint32_t base, std::uint32_t span) const;

private:
    AppHandle* app_;
};

// base + finished x span / total in unsigned 32-bit arithmetic; base when
// total is 0.
std::uint32_t batch_percent(std::uint32_t base, std::uint32_t span, std::size_t finished, std::size_t total);

}  // namespace orvalis::commands::mods
