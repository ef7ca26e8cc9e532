// Small URL helpers for addresses the launcher builds from outside values.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::url {

// `text` as one URL path segment or query value: every byte except the
// unreserved ones (letters, digits, "-", ".", "_", "~") as "%XX" with
// upper-case hex digits. Version numbers pass unchanged.
std::string percent_encode(std::string_view text);

// Whether `address` is an absolute http or https URL (scheme in any letter
// case) with something after "://".
bool is_http_url(std::string_view address);

}  // namespace orvalis::url
