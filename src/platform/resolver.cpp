#include "platform/resolver.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace orvalis::platform {
namespace {

class SystemResolver final : public Resolver {
public:
    Result<std::vector<std::string>> lookup(const std::string& host) const override {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (rc != 0) {
            if (rc == EAI_SYSTEM) return fail(std::strerror(errno));
            return fail(::gai_strerror(rc));
        }
        std::vector<std::string> addresses;
        for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
            char text[INET6_ADDRSTRLEN] = {0};
            const void* raw = nullptr;
            if (entry->ai_family == AF_INET) {
                raw = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            } else if (entry->ai_family == AF_INET6) {
                raw = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
            } else {
                continue;
            }
            if (::inet_ntop(entry->ai_family, raw, text, sizeof text)) addresses.emplace_back(text);
        }
        ::freeaddrinfo(list);
        return addresses;
    }
};

// A decimal port, 0 to 65535, digits only.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::shared_ptr<const Resolver> system_resolver() {
    static const auto resolver = std::make_shared<const SystemResolver>();
    return resolver;
}

std::optional<std::string> canonical_ip(std::string_view text) {
    const std::string literal(text);
    char out[INET6_ADDRSTRLEN] = {0};
    unsigned char raw[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, literal.c_str(), raw) == 1) {
        if (::inet_ntop(AF_INET, raw, out, sizeof out)) return std::string(out);
    }
    if (::inet_pton(AF_INET6, literal.c_str(), raw) == 1) {
        if (::inet_ntop(AF_INET6, raw, out, sizeof out)) return std::string(out);
    }
    return std::nullopt;
}

Result<std::vector<std::string>> resolve_socket_address(std::string_view text, const Resolver& resolver) {
    // "[v6]:port": a literal socket address, never looked up.
    if (text.size() > 2 && text.front() == '[') {
        const auto close = text.find("]:");
        if (close != std::string_view::npos && parse_port(text.substr(close + 2))) {
            if (auto ip = canonical_ip(text.substr(1, close - 1)); ip && ip->find(':') != std::string::npos) {
                return std::vector<std::string>{*ip};
            }
        }
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return fail("invalid socket address");
    const std::string_view host = text.substr(0, colon);
    if (!parse_port(text.substr(colon + 1))) return fail("invalid port value");
    if (auto ip = canonical_ip(host)) return std::vector<std::string>{*ip};
    return resolver.lookup(std::string(host));
}

}  // namespace orvalis::platform
