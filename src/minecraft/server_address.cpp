#include "minecraft/server_address.hpp"

#include <arpa/inet.h>

#include <string>

#include <fmt/format.h>

#include "util/json_errors.hpp"

namespace orvalis::minecraft {
namespace {

constexpr std::size_t kMaxHostName = 253;
constexpr std::size_t kMaxLabel = 63;
constexpr std::uint64_t kMaxPort = 65535;

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_all_digits_and_dots(std::string_view host) {
    for (char c : host) {
        if (c != '.' && (c < '0' || c > '9')) return false;
    }
    return true;
}

bool is_ipv4(std::string_view host) {
    in_addr out{};
    return ::inet_pton(AF_INET, std::string(host).c_str(), &out) == 1;
}

bool is_bracketed_ipv6(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
    in6_addr out{};
    return ::inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &out) == 1;
}

bool is_host_name(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty() || host.size() > kMaxHostName) return false;
    while (true) {
        const auto dot = host.find('.');
        const std::string_view label = host.substr(0, dot);
        if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
        }
        if (dot == std::string_view::npos) return true;
        host.remove_prefix(dot + 1);
    }
}

}  // namespace

bool is_valid_server_host(std::string_view host) {
    if (is_bracketed_ipv6(host)) return true;
    // Numbers and dots only: an IPv4 address or nothing ("999.1.1.1" and
    // "1.2.3" are not host names either).
    if (is_all_digits_and_dots(host)) return is_ipv4(host);
    return is_host_name(host);
}

Status check_server_address(std::string_view host, std::uint64_t port) {
    if (!is_valid_server_host(host)) {
        return fail(fmt::format("Invalid server address {}: expected a host name, an IPv4 address or a bracketed "
                                "IPv6 address",
                                json_errors::debug_quoted(host)));
    }
    if (port == 0 || port > kMaxPort) {
        return fail(fmt::format("Invalid server port {} for {}: expected 1 to 65535", port, host));
    }
    return {};
}

}  // namespace orvalis::minecraft
