// The maker's file host as the HUD commands see it: each build's JAR and
// its MD5 file under one prefix of a fixture server, with switches for a
// wrong published checksum, a withdrawn build and a build that is too small.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "fixture_server.hpp"

namespace orvalis::testing {

class HudHost {
public:
    explicit HudHost(FixtureServer& server, std::string prefix = "/orvalis-hud");

    // What ORVALIS_FILES_URL names: the server and the prefix, no final slash.
    std::string base_url() const;
    std::string jar_path(std::string_view build) const;
    std::string md5_path(std::string_view build) const;

    // Publishes a build: its JAR and an MD5 file in the usual
    // "HASH  file name" form, the hash in upper case.
    void publish(std::string_view build, std::string bytes);
    // A build of `size` bytes whose content names the build and a revision.
    static std::string build_bytes(std::string_view build, int revision = 1, std::size_t size = 4096);
    // The MD5 file answers `text` instead of the JAR's checksum.
    void set_md5_text(std::string_view build, std::string text);
    // Both files answer 404.
    void withdraw(std::string_view build);

    const std::string& published(std::string_view build) const;

private:
    FixtureServer& server_;
    std::string prefix_;
    std::map<std::string, std::string, std::less<>> builds_;
};

}  // namespace orvalis::testing
