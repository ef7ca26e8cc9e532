#include "hud_host.hpp"

#include "util/digest.hpp"

namespace orvalis::testing {

HudHost::HudHost(FixtureServer& server, std::string prefix) : server_(server), prefix_(std::move(prefix)) {}

std::string HudHost::base_url() const { return server_.url(prefix_); }

std::string HudHost::jar_path(std::string_view build) const {
    return prefix_ + "/orvalis-hud-" + std::string(build) + "-latest.jar";
}

std::string HudHost::md5_path(std::string_view build) const {
    return prefix_ + "/orvalis-hud-" + std::string(build) + "-latest.md5";
}

std::string HudHost::build_bytes(std::string_view build, int revision, std::size_t size) {
    std::string bytes = "PK\x03\x04 orvalis-hud " + std::string(build) + " revision " + std::to_string(revision) + "\n";
    while (bytes.size() < size) bytes += static_cast<char>('a' + bytes.size() % 26);
    bytes.resize(size);
    return bytes;
}

void HudHost::publish(std::string_view build, std::string bytes) {
    std::string hash = digest::hex_digest(digest::Algorithm::Md5, bytes);
    for (char& c : hash) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    server_.serve_file(md5_path(build), hash + "  orvalis-hud-" + std::string(build) + "-latest.jar\n", "text/plain");
    server_.serve_file(jar_path(build), bytes, "application/java-archive");
    builds_[std::string(build)] = std::move(bytes);
}

void HudHost::set_md5_text(std::string_view build, std::string text) {
    server_.serve_file(md5_path(build), std::move(text), "text/plain");
}

void HudHost::withdraw(std::string_view build) {
    server_.remove(md5_path(build));
    server_.remove(jar_path(build));
}

const std::string& HudHost::published(std::string_view build) const { return builds_.find(build)->second; }

}  // namespace orvalis::testing
