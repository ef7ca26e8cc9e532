// The launcher's built-in application configuration: product identity, the
// one window, and the content security policy the embedded page runs under.
// Everything here is fixed when the program is built; no user setting
// changes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::config {

struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowConfig {
    std::string label;    // the shell looks the window up by it ("main")
    std::string page;     // document of the embedded page it shows
    std::string title;
    int width = 0, height = 0;          // inner size, logical pixels
    int min_width = 0, min_height = 0;  // no maximum
    bool centered = false;
    Rgba background;
};

// Hosts the page may load images, fonts and data from. Each is a setting
// with its public default; all are HTTPS.
struct PolicyHosts {
    std::vector<std::string> avatar_services;  // player-head images
    std::string texture_host;                  // the game's skin and cape textures
    std::string maker_files;                   // our file host
    std::string maker_api;                     // our web service
    std::string mod_cdn;                       // mod repository's CDN
    std::string mod_site;                      // mod repository's site
    std::string mod_api;                       // mod repository's API
    std::string community_images;              // game-community site's image host
    std::string font_service;                  // web-font style sheets
    std::string font_files;                    // web-font files
    std::string vendor_meta;                   // game vendor: version metadata
    std::string vendor_download;               // game vendor: downloads
    std::string vendor_legacy_meta;            // game vendor: older metadata host
    std::string vendor_launcher;               // game vendor: launcher files
    std::string library_host;                  // the game's libraries
    std::string asset_host;                    // the game's assets
};

const PolicyHosts& default_policy_hosts();

struct PolicyOptions {
    // Origins added to img-src and connect-src after 'self'. Test builds put
    // the loopback fixture server here; release builds leave it empty.
    std::vector<std::string> extra_origins;
    // "sha256-<base64>" digests of the embedded scripts.
    std::vector<std::string> script_digests;
};

// The page's policy: default-src, img-src, style-src, font-src and
// connect-src in that order, then script-src with 'self' and the script
// digests, so scripts served with the page run and inline scripts do not.
// Directives are separated by "; ", sources by one space.
std::string build_content_security_policy(const PolicyHosts& hosts, const PolicyOptions& options);

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    WindowConfig window;
    std::string content_security_policy;
};

// True when this program was built for the end-to-end tests, whose policy
// also admits the loopback fixture origin.
bool is_test_build();

// The loopback origin a test build admits ("http://127.0.0.1:*" unless the
// build chose another); empty in a release build.
std::string_view test_fixture_origin();

// The configuration of this build, its policy carrying `script_digests`.
AppConfig built_in(const std::vector<std::string>& script_digests);

}  // namespace orvalis::config
