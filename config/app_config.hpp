// The launcher's built-in application configuration: product identity, the
// one window, the content security policy the embedded page runs under, and
// where the self-updater looks for updates and which key it trusts.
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

// The self-updater's settings.
struct UpdaterConfig {
    // Where the update manifest lives; "{{target}}" and "{{arch}}" become
    // the running program's OS and processor ("linux", "x86_64"). The
    // endpoint setting "update_endpoint" (lib/endpoints).
    std::string endpoint;
    // Base64 of the minisign public key text (a comment line with the
    // 16-hex-digit key id, then the key) that update archives must be
    // signed with. Fixed when the program is built.
    std::string public_key;
    // Plain http to 127.0.0.1 is accepted besides https: test builds only.
    bool allow_loopback_http = false;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    WindowConfig window;
    std::string content_security_policy;
    UpdaterConfig updater;
};

// The public key release builds trust unless the build names another
// (ORVALIS_UPDATE_PUBLIC_KEY at configure time).
std::string_view built_in_update_public_key();

// The variable a test build reads the updater's public key from, so the
// end-to-end tests can sign updates with a key made at test time.
inline constexpr const char* kTestUpdateKeyVariable = "ORVALIS_TEST_UPDATE_PUBLIC_KEY";

// The running program's version: the one it was built with, or in a test
// build the one written into its version slot (see test_version_slot.hpp).
std::string program_version();

// True when this program was built for the end-to-end tests, whose policy
// also admits the loopback fixture origin.
bool is_test_build();

// The loopback origin a test build admits ("http://127.0.0.1:*" unless the
// build chose another); empty in a release build.
std::string_view test_fixture_origin();

// The configuration of this build, its policy carrying `script_digests`.
AppConfig built_in(const std::vector<std::string>& script_digests);

}  // namespace orvalis::config
