// Server addresses that reach the game's command line and server list.
//
// Quick-join and partner addresses come from the maker's web service, so
// they are checked before the game starts: a host name, an IPv4 address or
// a bracketed IPv6 address, nothing else. Anything else (white space, NUL,
// a leading "-" that the game would read as an option such as "--demo")
// is refused with a message naming the address.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/result.hpp"

namespace orvalis::minecraft {

// A host name (letters, digits, "-" and "_" in dot-separated labels of at
// most 63 bytes, no label beginning or ending with "-", at most 253 bytes,
// one trailing dot allowed), a dotted IPv4 address, or "[" IPv6 "]".
bool is_valid_server_host(std::string_view host);

// "Invalid server address {}: ..." or "Invalid server port {} for {}: ..."
// when the address or port (1 to 65535) cannot be used.
Status check_server_address(std::string_view host, std::uint64_t port);

}  // namespace orvalis::minecraft
