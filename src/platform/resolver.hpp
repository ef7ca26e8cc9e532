// Name resolution for the network probes.
//
// The probes resolve names through a `Resolver` so that tests can answer
// them without asking the machine's resolver (and so without any traffic off
// the machine). The system resolver asks getaddrinfo.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace orvalis::platform {

class Resolver {
public:
    virtual ~Resolver() = default;
    // Every IPv4 and IPv6 address of a host name, as text, in the order the
    // resolver gives them (duplicates kept). May block; called from any
    // thread. A failure carries the resolver's own error text.
    virtual Result<std::vector<std::string>> lookup(const std::string& host) const = 0;
};

// getaddrinfo (stream sockets, any address family).
std::shared_ptr<const Resolver> system_resolver();

// Resolves a socket address text "host:port" the way the probes need it:
//  - "a.b.c.d:port" and "[v6]:port" are used directly;
//  - otherwise the text is split at its last ":"; the port must be a decimal
//    number of at most 65535 ("invalid port value") and the host part is an
//    IP literal (used directly) or a name handed to `resolver`;
//  - a text without ":" fails with "invalid socket address".
// Answers the addresses as text: IPv4 dotted quads, IPv6 in the compressed
// lower-case form.
Result<std::vector<std::string>> resolve_socket_address(std::string_view text, const Resolver& resolver);

// The textual form of an IP literal (IPv4, or IPv6 without brackets), or
// nothing when `text` is not one.
std::optional<std::string> canonical_ip(std::string_view text);

}  // namespace orvalis::platform
