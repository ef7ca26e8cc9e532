// Small URL helpers for addresses the launcher builds from outside values.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::url {

// `text` as one URL path segment or query value: every byte except the
// unreserved ones (letters, digits, "-", ".", "_", "~") as "%XX" with
// upper-case hex digits. Version numbers pass unchanged.
std::string percent_encode(std::string_view text);

// A relative path ("a/b c/d+e.jar") as the path of a URL: each
// "/"-separated segment keeps what a path segment may hold as it is
// (unreserved bytes, "!$&'()*+,;=:@") and has every other byte (a blank,
// "%", "?", "#", non-ASCII, control bytes) as "%XX"; the slashes stay.
std::string percent_encode_path(std::string_view path);

// Whether `address` is an absolute http or https URL (scheme in any letter
// case) with something after "://".
bool is_http_url(std::string_view address);

}  // namespace orvalis::url
