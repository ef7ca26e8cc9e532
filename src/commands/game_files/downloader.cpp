// The downloader commands' shared pieces: the effects they use, URL parts,
// the "download-progress" event, and the command bindings.
#include "commands/game_files/downloader.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "commands/diagnostics/network.hpp"
#include "lib/registry.hpp"
#include "util/json_reader.hpp"

namespace orvalis::commands::downloader {

std::string Environment::run_diagnose(const std::string& host, const std::string& url) const {
    if (diagnose) return diagnose(host, url);
    return network::quick_diagnose(host, url);
}

Json Environment::run_snapshot(const std::string& url) const {
    if (snapshot) return snapshot(url);
    return network::connectivity_snapshot(url);
}

std::string url_authority(std::string_view url) {
    const auto rest = network::after_http_scheme(url);
    if (!rest) return std::string(url);
    return std::string(rest->substr(0, rest->find_first_of("/?#")));
}

std::string url_host_name(std::string_view url) {
    std::string authority = url_authority(url);
    if (authority.size() == url.size()) return authority;  // not an http(s) URL
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        return close == std::string::npos ? authority : authority.substr(1, close - 1);
    }
    if (const auto colon = authority.rfind(':'); colon != std::string::npos) authority.erase(colon);
    return authority;
}

// ---------------------------------------------------------------------------
// Download progress event

float progress_percentage(std::uint64_t current, std::uint64_t total) {
    if (total == 0) return 0.0f;
    const float quotient = static_cast<float>(current) / static_cast<float>(total);
    return quotient * 100.0f;
}

DownloadProgress make_download_progress(std::string status, std::uint64_t current, std::uint64_t total,
                                        std::string file_name, std::optional<std::string> error) {
    DownloadProgress progress;
    progress.status = std::move(status);
    progress.current = current;
    progress.total = total;
    progress.file_name = std::move(file_name);
    progress.percentage = progress_percentage(current, total);
    progress.error = std::move(error);
    return progress;
}

namespace {

// The 32-bit value as a JSON number in its own shortest form: the double
// nearest to the float's shortest decimal text, which the writer then prints
// as that text ("33.333332", "25.0"). Not finite: null.
OJson float_number(float value) {
    if (!std::isfinite(value)) return OJson(nullptr);
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return OJson(static_cast<double>(value));
    double shortest = 0;
    std::from_chars(buffer, end, shortest);
    return OJson(shortest);
}

}  // namespace

OJson to_json(const DownloadProgress& progress) {
    OJson out = OJson::object();
    out["status"] = progress.status;
    out["current"] = progress.current;
    out["total"] = progress.total;
    out["file_name"] = progress.file_name;
    out["percentage"] = float_number(progress.percentage);
    if (progress.attempt) out["attempt"] = *progress.attempt;
    if (progress.error) out["error"] = *progress.error;
    return out;
}

void emit_download_progress(AppHandle& app, std::string status, std::uint64_t current, std::uint64_t total,
                            std::string file_name, std::optional<std::string> error,
                            std::optional<std::uint32_t> attempt) {
    auto progress = make_download_progress(std::move(status), current, total, std::move(file_name), std::move(error));
    progress.attempt = attempt;
    // The page only loses one progress line when the emit fails; the
    // download itself must not notice.
    try {
        app.emit(std::string(kProgressEvent), to_json(progress));
    } catch (...) {
    }
}

DownloadProgress idle_download_progress() { return make_download_progress("idle", 0, 0, "", std::nullopt); }

// ---------------------------------------------------------------------------
// Bindings

void register_downloader_commands() {
    lib::bind("get_version_manifest", [](const lib::Args&) -> Result<OJson> {
        auto manifest = get_version_manifest();
        if (!manifest) return manifest.failure();
        return jr::to_ojson(*manifest);
    });
    lib::bind("get_download_progress",
              [](const lib::Args&) -> Result<OJson> { return to_json(idle_download_progress()); });
    lib::bind("get_installed_versions", [](const lib::Args&) -> Result<OJson> {
        OJson list = OJson::array();
        for (const auto& version : get_installed_versions()) list.push_back(to_json(version));
        return list;
    });
    lib::bind("clear_partial_downloads",
              [](const lib::Args&) -> Result<OJson> { return to_json(clear_partial_downloads()); });
    lib::bind("download_version", [](const lib::Args& args) -> Result<OJson> {
        auto installed = download_version(args.app(), args.str(0));
        if (!installed) return installed.failure();
        return OJson(nullptr);
    });
    lib::bind("cancel_download", [](const lib::Args&) -> Result<OJson> { return OJson(cancel_download()); });
}

}  // namespace orvalis::commands::downloader
