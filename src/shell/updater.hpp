// The launcher's self-updater: asks the update endpoint whether a newer
// launcher exists, downloads its archive beside the installed program,
// checks the archive's signature against the trusted key, and only then
// swaps the program in place. The caller restarts the launcher afterwards.
//
// Everything here blocks; the bridge runs it on a worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "updater_install.hpp"
#include "updater_manifest.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::shell::updater {

struct UpdaterSettings {
    std::string endpoint;         // template with "{{target}}" and "{{arch}}"
    std::string public_key;       // Base64 of the minisign public key text
    std::string current_version;  // the running launcher's
    std::filesystem::path program;  // the installed program, as it was when the launcher started
    bool allow_loopback_http = false;  // test builds: http://127.0.0.1 is accepted too
    std::string target{current_target()};
    std::string arch{current_arch()};
};

struct UpdateInfo {
    std::string version;
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    PlatformUpdate download;  // this platform's archive and signature
    Json raw;                 // the whole manifest as served
};

// Download progress as the page sees it: Started (with the length when the
// server sent one), Progress with each piece's length, Finished.
struct DownloadEvent {
    enum class Kind { Started, Progress, Finished } kind = Kind::Started;
    std::optional<std::uint64_t> content_length{};  // Started
    std::uint64_t chunk_length = 0;               // Progress
};
using DownloadProgress = std::function<void(const DownloadEvent&)>;

// A downloaded archive whose signature has verified, waiting in its
// staging directory (removed with this object).
class VerifiedUpdate {
public:
    const UpdateInfo& info() const { return info_; }
    const std::filesystem::path& archive() const { return archive_; }

private:
    friend class Updater;
    VerifiedUpdate(UpdateInfo info, StagingDir staging, std::filesystem::path archive)
        : info_(std::move(info)), staging_(std::move(staging)), archive_(std::move(archive)) {}
    UpdateInfo info_;
    StagingDir staging_;
    std::filesystem::path archive_;
};

class Updater {
public:
    explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

    const UpdaterSettings& settings() const { return settings_; }

    // The newer launcher the endpoint offers for this platform, none when the
    // running one is current (or the endpoint answers 204 No Content).
    Result<std::optional<UpdateInfo>> check() const;

    // Downloads the archive into a staging directory beside the program,
    // reporting progress, and verifies its signature. Nothing is installed.
    Result<VerifiedUpdate> download(const UpdateInfo& update, const DownloadProgress& progress) const;

    // Unpacks the program from a verified archive and renames it over the
    // installed one. On failure the installed program is unchanged.
    Status install(const VerifiedUpdate& update) const;

private:
    UpdaterSettings settings_;
};

// The answer the page gets from a check: {rid, currentVersion, version,
// date, body, rawJson}.
OJson update_metadata(const UpdateInfo& update, std::uint64_t rid);

// The payload of one download event: {"event": "Started", "data":
// {"contentLength": n}}, {"event": "Progress", "data": {"chunkLength": n}},
// {"event": "Finished"}.
OJson download_event_payload(const DownloadEvent& event);

}  // namespace orvalis::shell::updater
