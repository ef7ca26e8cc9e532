// What the Forge and NeoForge installs share: their own HTTP client, a GET
// that only takes a successful answer, a private scratch directory, and the
// installer download itself: streamed to a file there, bounded in size, its
// digest computed on the way and compared with the digest the launcher
// trusts for it before a single byte of it is read or run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "net/http/client.hpp"
#include "util/digest.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr std::string_view kModsTarget = "orvalis_lib::commands::mods";

// Installers weigh a few megabytes (Forge 1.8.9's about 5 MB, NeoForge's
// under 10 MB): an answer past this is no installer, and is cut off.
inline constexpr std::uint64_t kInstallerSizeLimit = std::uint64_t(256) << 20;

// Whether the path's metadata can be read (following links): a dangling
// link does not exist, a directory does.
bool path_exists(const std::filesystem::path& path);

// The client of a loader install: two minutes for a whole request.
Result<net::http::HttpClient> installer_client();

// GETs the metadata at `url` and answers the body of a 2xx answer, at most
// net::http::kMaxJsonAnswerSize bytes and kMaxJsonValues values. The
// failure names why: the client's error text ("response body exceeds {}
// bytes", "response body holds more than {} values"), or the status ("404
// Not Found").
Result<std::string> get_body(const net::http::HttpClient& client, const std::string& url);

// A digest an installer must have.
struct TrustedDigest {
    digest::Algorithm algorithm = digest::Algorithm::Sha256;
    std::string hex;  // lower case
    // Where it comes from, as a mismatch names it: "the forge_installer_sha1
    // setting", "the .sha256 file published beside it".
    std::string source;
};

// A setting that may pin the installer's digest; empty means not pinned.
struct DigestPin {
    digest::Algorithm algorithm;
    std::string setting;
};

// The digest the installer at `url` must have: the first pin whose setting
// is set, else the SHA-256 the repository publishes beside the installer
// ("<url>.sha256", its first word), else, when it publishes none (old
// Forge builds have only ".sha1" and ".md5"), its SHA-1 ("<url>.sha1").
// Fails when a pinned value is no digest of its kind, or when neither
// digest can be had ("No SHA-256 or SHA-1 of the installer is published:
// .sha256: {}; .sha1: {}").
Result<TrustedDigest> trusted_installer_digest(const net::http::HttpClient& client, const std::string& url,
                                               const std::vector<DigestPin>& pins);

// "SHA-256", "SHA-1", ...
std::string_view algorithm_name(digest::Algorithm algorithm);

// GETs the installer at `url` into the new file `destination`, hashing it
// as it arrives, and checks it against `trusted`. Fails, leaving no file:
// "{failure_prefix}: {cause}" when the answer is not a 2xx ("HTTP 404 Not
// Found"), breaks off, grows past `size_limit` ("the answer exceeds {}
// bytes, more than any installer") or cannot be written; "Failed to verify
// {what}: it does not match its trusted SHA-256 from {source} (expected {},
// got {})" when it is not the one.
Status download_installer(const net::http::HttpClient& client, const std::string& url,
                          const std::filesystem::path& destination, const TrustedDigest& trusted, std::string_view what,
                          std::string_view failure_prefix, std::uint64_t size_limit = kInstallerSizeLimit);

// A scratch directory of one install alone: created owner-only in the
// system's temporary directory as "<prefix>-XXXXXX" and removed with
// everything in it when the install ends, whichever way it ends.
class ScratchDir {
public:
    static Result<ScratchDir> create(std::string_view prefix);
    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ScratchDir& operator=(ScratchDir&&) = delete;
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace orvalis::commands::mods
