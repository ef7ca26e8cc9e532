// What the Forge and NeoForge installs share: their own HTTP client, a GET
// that only takes a successful answer, and the check of an installer
// against the SHA-256 the launcher trusts for it, made before a single byte
// of the installer is read or written anywhere.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "net/http/client.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

inline constexpr std::string_view kModsTarget = "orvalis_lib::commands::mods";

// Whether the path's metadata can be read (following links): a dangling
// link does not exist, a directory does.
bool path_exists(const std::filesystem::path& path);

// The client of a loader install: two minutes for a whole request.
Result<net::http::HttpClient> installer_client();

// GETs `url` and answers the body of a 2xx answer. The failure names why:
// the client's error text, or the status ("404 Not Found").
Result<std::string> get_body(const net::http::HttpClient& client, const std::string& url);

// The SHA-256 (lower-case hex) that the installer at `url` must have: the
// setting `pin_setting` when it is set, else the digest the repository
// publishes beside the installer ("<url>.sha256", its first word).
Result<std::string> trusted_installer_sha256(const net::http::HttpClient& client, const std::string& url,
                                             const std::string& pin_setting);

// Whether `bytes` are the installer the launcher trusts; the failure says
// "{what} does not match its trusted SHA-256 (expected {}, got {})".
Status check_installer_digest(std::string_view bytes, const std::string& trusted_sha256, std::string_view what);

}  // namespace orvalis::commands::mods
