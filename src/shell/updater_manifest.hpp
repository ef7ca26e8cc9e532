// The update manifest the self-updater fetches from its endpoint, and the
// endpoint's address for the running program.
//
// Manifest ("latest.json"), one file per platform directory on the file
// host:
//
//   {
//     "version": "2.2.0",                       semantic version, required
//     "notes": "What changed",                  optional
//     "pub_date": "2026-12-01T10:00:00Z",       optional, RFC 3339
//     "platforms": {                            required
//       "linux-x86_64": {
//         "url": "https://.../orvalis-2.2.0-linux-x86_64.tar.gz",
//         "signature": "<Base64 of the signature file's text>"
//       }
//     }
//   }
//
// The archive at `url` is a gzip-compressed tar holding the launcher's
// program under its installed file name. `signature` is the Base64 of a
// minisign signature file (see updater_signature.hpp) made over the archive's
// bytes by the key the launcher was built to trust. Unknown keys are skipped.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_reader.hpp"
#include "util/result.hpp"

namespace orvalis::shell::updater {

struct PlatformUpdate {
    std::string url;
    std::string signature;

    static constexpr std::string_view json_name = "PlatformUpdate";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("url", &PlatformUpdate::url),
                               jr::field("signature", &PlatformUpdate::signature));
    }
};

struct UpdateManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::map<std::string, PlatformUpdate> platforms;

    static constexpr std::string_view json_name = "UpdateManifest";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("version", &UpdateManifest::version),
                               jr::field("notes", &UpdateManifest::notes),
                               jr::field("pub_date", &UpdateManifest::pub_date),
                               jr::field("platforms", &UpdateManifest::platforms));
    }
};

// "Invalid update manifest: {reader's message}" when the text is not one.
Result<UpdateManifest> parse_update_manifest(std::string_view text);

// The operating system and processor names of this build, as the endpoint
// and the manifest's platform keys spell them: "linux" / "darwin" /
// "windows", "x86_64" / "aarch64" / ...
std::string_view current_target();
std::string_view current_arch();

// "{target}-{arch}", the manifest's key for a platform.
std::string platform_key(std::string_view target, std::string_view arch);

// The endpoint template with "{{target}}" and "{{arch}}" replaced.
std::string endpoint_url(std::string_view endpoint_template, std::string_view target, std::string_view arch);

// Whether the updater may fetch from `url`: https always; plain http only
// to 127.0.0.1 and only when `allow_loopback_http` (test builds, whose
// update server is the loopback fixture server).
bool is_allowed_update_url(std::string_view url, bool allow_loopback_http);

}  // namespace orvalis::shell::updater
