#include "minecraft/server_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvalis::minecraft {
namespace {

TEST(ServerHost, OnlyHostNamesIpv4AndBracketedIpv6Pass) {
    const std::pair<std::string, bool> cases[] = {
        {"mc.hypixel.net", true},
        {"play.example.org.", true},
        {"localhost", true},
        {"my-server_1.example", true},
        {"xn--bcher-kva.example", true},
        {"203.0.113.7", true},
        {"[2001:db8::1]", true},
        {"[::1]", true},
        {"", false},
        {"--demo", false},
        {"-server.example", false},
        {"server-.example", false},
        {"a..b", false},
        {".example", false},
        {"play.example --demo", false},
        {"play.example\t", false},
        {std::string("play\0.example", 13), false},
        {"play.example:25565", false},
        {"::1", false},
        {"[::1", false},
        {"[not-ipv6]", false},
        {"[2001:db8::1]:25565", false},
        {"999.1.1.1", false},
        {"1.2.3", false},
        {"bücher.example", false},
        {"a/b", false},
        {std::string(64, 'a') + ".example", false},
        {std::string(63, 'a') + ".example", true},
        // 253 bytes at most.
        {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd'), true},
        {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd'), false},
    };
    for (const auto& [host, valid] : cases) EXPECT_EQ(is_valid_server_host(host), valid) << host;
}

TEST(ServerHost, PortsOutsideOneTo65535AreRefused) {
    EXPECT_TRUE(check_server_address("play.example", 1).ok());
    EXPECT_TRUE(check_server_address("play.example", 65535).ok());
    for (std::uint64_t port : {0ull, 65536ull}) {
        const auto st = check_server_address("play.example", port);
        ASSERT_FALSE(st.ok()) << port;
        EXPECT_EQ(st.error(), "Invalid server port " + std::to_string(port) + " for play.example: expected 1 to 65535");
    }
}

}  // namespace
}  // namespace orvalis::minecraft
