#include "lib/endpoints.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "util/json.hpp"
#include "util/json_parse.hpp"

namespace orvalis::endpoints {
namespace {

using Map = std::map<std::string, std::string, std::less<>>;

// The publisher's release asset of one Temurin build for this system.
#if defined(__APPLE__)
#define JAVA_ARCHIVE_OS "mac"
#else
#define JAVA_ARCHIVE_OS "linux"
#endif
#define JAVA_ARCHIVE(repository, tag, file_start, file_end) \
    "https://github.com/adoptium/" repository "/releases/download/" tag "/" file_start JAVA_ARCHIVE_OS file_end

// Public defaults. Keys are grouped by service. The table is never
// destroyed: a detached worker may still look a setting up while the process
// runs its exit-time destructors.
const Map& kDefaults = *new Map{
    // Game vendor: metadata, libraries and assets.
    {"version_manifest", "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json"},
    {"version_manifest_fallback", "https://launchermeta.mojang.com/mc/game/version_manifest_v2.json"},
    {"libraries", "https://libraries.minecraft.net"},
    {"resources", "https://resources.download.minecraft.net"},
    // Fabric: the metadata service's version-2 API (loader lists and
    // launcher profiles) and the Maven repository of its libraries.
    {"fabric_meta", "https://meta.fabricmc.net/v2"},
    {"fabric_maven", "https://maven.fabricmc.net/"},
    // Forge and NeoForge Maven repositories (roots, no final slash), and
    // the digest every installer must have before it is read or run: a
    // pinned SHA-256, else a pinned SHA-1, else the one the repository
    // publishes beside the installer ("<installer>.sha256", or
    // "<installer>.sha1" where it publishes no SHA-256). Forge's one build
    // is pinned to the SHA-1 its repository has published for it since 2016.
    {"forge_maven", "https://maven.minecraftforge.net"},
    {"forge_installer_sha256", ""},
    {"forge_installer_sha1", "ec0293ff0776b8831f2ed90511bab76e635dda0c"},
    {"neoforge_maven", "https://maven.neoforged.net"},
    {"neoforge_installer_sha256_21.1.233", ""},
    {"neoforge_installer_sha256_21.4.157", ""},
    {"neoforge_installer_sha256_21.11.42", ""},
    {"neoforge_installer_sha256_26.1.2.68-beta", ""},
    // Skin and cape images the page fetches through the backend: the hosts
    // allowed (comma-separated, "host" or "host:port"), and whether plain
    // http is allowed for 127.0.0.1 (the loopback fixture server of tests).
    {"texture_hosts", "textures.minecraft.net"},
    {"texture_allow_loopback_http", "false"},
    // Operating-system credential store: the service name the account tokens
    // are kept under.
    {"credential_service", "orvalis-launcher"},
    // Network diagnostics: the probed hosts (the web service is probed too)
    // and the public resolver whose port 53 tells whether there is internet.
    {"diagnostics_game_metadata", "https://piston-meta.mojang.com"},
    {"diagnostics_fabric_meta", "https://meta.fabricmc.net"},
    {"diagnostics_modrinth_cdn", "https://cdn.modrinth.com"},
    {"diagnostics_modrinth_api", "https://api.modrinth.com"},
    {"public_dns_resolver", "1.1.1.1"},
    {"public_dns_resolver_name", "Cloudflare"},
    // Microsoft sign-in: the account service (a public desktop client), Xbox
    // Live user authentication, XSTS and the game services. The relying
    // parties and the site name are identifiers the services expect, not
    // addresses; the loopback port is where `perform_microsoft_oauth` listens.
    {"microsoft_client_id", "00000000402b5328"},
    {"microsoft_authorize", "https://login.live.com/oauth20_authorize.srf"},
    {"microsoft_desktop_redirect", "https://login.live.com/oauth20_desktop.srf"},
    {"microsoft_token", "https://login.live.com/oauth20_token.srf"},
    {"xbox_user_authenticate", "https://user.auth.xboxlive.com/user/authenticate"},
    {"xbox_site_name", "user.auth.xboxlive.com"},
    {"xbox_relying_party", "http://auth.xboxlive.com"},
    {"xsts_authorize", "https://xsts.auth.xboxlive.com/xsts/authorize"},
    {"game_services_relying_party", "rp://api.minecraftservices.com/"},
    {"game_login", "https://api.minecraftservices.com/authentication/login_with_xbox"},
    {"game_profile", "https://api.minecraftservices.com/minecraft/profile"},
    {"oauth_loopback_port", "80"},
    // The maker's web service: error reports, heartbeats, health probe, pass-through.
    {"web_service", "https://api.orvalis.app"},
    // The launcher's application registered with Discord, for rich presence.
    {"discord_application_id", "1317430226470584320"},
    // The four managed Java runtimes: the archive of each for this system,
    // and its expected SHA-256 (64 hex digits). An empty digest means the
    // publisher's checksum file beside the archive ("<archive>.sha256.txt").
    {"java_runtime_java27", JAVA_ARCHIVE("temurin27-binaries", "jdk-27%2B9-ea-beta", "OpenJDK-jre_x64_", "_hotspot_27_9-ea.tar.gz")},
    {"java_runtime_java27_sha256", ""},
    {"java_runtime_java8", JAVA_ARCHIVE("temurin8-binaries", "jdk8u492-b09", "OpenJDK8U-jre_x64_", "_hotspot_8u492b09.tar.gz")},
    {"java_runtime_java8_sha256", ""},
    {"java_runtime_neoforge_jdk", JAVA_ARCHIVE("temurin25-binaries", "jdk-25.0.3%2B9", "OpenJDK25U-jdk_x64_", "_hotspot_25.0.3_9.tar.gz")},
    {"java_runtime_neoforge_jdk_sha256", ""},
    {"java_runtime_neoforge_jdk21", JAVA_ARCHIVE("temurin21-binaries", "jdk-21.0.11%2B10", "OpenJDK21U-jdk_x64_", "_hotspot_21.0.11_10.tar.gz")},
    {"java_runtime_neoforge_jdk21_sha256", ""},
    // The maker's file host (its origin): texture images the skin-loader mod
    // fetches in the game.
    {"file_host", "https://files.orvalis.app"},
    // The mod repository's API, version 2 (projects, versions, search).
    {"modrinth_api", "https://api.modrinth.com/v2"},
    // The game vendor's account API and session server roots, named in the
    // skin-loader configuration.
    {"game_account_api", "https://api.mojang.com/"},
    {"game_session_server", "https://sessionserver.mojang.com/"},
    // Server-list ping: the resolver configuration whose name servers are
    // asked for SRV records (empty: none), then these resolvers
    // ("address:port", comma-separated; Google's, then Cloudflare's).
    {"server_ping_resolv_conf", "/etc/resolv.conf"},
    {"server_ping_dns_resolvers", "8.8.8.8:53,1.1.1.1:53"},
    // The launcher's self-update manifest on the maker's file host; the
    // updater fills in "{{target}}" (OS) and "{{arch}}" (processor).
    {"update_endpoint", "https://files.orvalis.app/updates/{{target}}-{{arch}}/latest.json"},
};

struct State {
    std::mutex mutex;  // guards the rest; written by reset/set/apply, read by get
    Map values;
    bool loaded = false;
    // Why the endpoints file could not be used. Every later look-up fails
    // with it: a setting must never fall back to the public service
    // silently when the file meant to replace it was unusable.
    std::optional<std::string> load_error;
};

// Never destroyed, like the defaults.
State& state() {
    static State* s = new State();
    return *s;
}

Status overlay(Map& values, const std::string& text) {
    Json doc;
    try {
        doc = parse_json(text);
    } catch (const std::exception& e) {
        return fail(std::string("Invalid endpoints file: ") + e.what());
    }
    if (!doc.is_object()) return fail("Invalid endpoints file: expected a JSON object");
    for (auto& [key, value] : doc.items()) {
        if (!kDefaults.count(key)) return fail("Invalid endpoints file: unknown key " + key);
        if (!value.is_string()) return fail("Invalid endpoints file: " + key + " must be a string");
        values[key] = value.get<std::string>();
    }
    return {};
}

Status read_endpoints_file(Map& values) {
    const char* file = std::getenv("ORVALIS_ENDPOINTS_FILE");
    if (!file || !*file) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(std::string("Cannot read ORVALIS_ENDPOINTS_FILE ") + file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return overlay(values, buffer.str());
}

// Loads the defaults and the file; a failure is kept for every later
// look-up and thrown.
void load_locked(State& s) {
    Map values = kDefaults;
    auto read = read_endpoints_file(values);
    s.loaded = true;
    if (!read) {
        s.values.clear();
        s.load_error = read.error();
        throw std::runtime_error(read.error());
    }
    s.values = std::move(values);
    s.load_error.reset();
}

void ensure_loaded_locked(State& s) {
    if (!s.loaded) load_locked(s);
    if (s.load_error) throw std::runtime_error(*s.load_error);
}

}  // namespace

const Map& defaults() { return kDefaults; }

std::string get(std::string_view key) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    ensure_loaded_locked(s);
    auto it = s.values.find(key);
    if (it == s.values.end()) throw std::out_of_range("unknown endpoint setting " + std::string(key));
    return it->second;
}

Status apply_overrides_json(const std::string& json_text) {
    Map values = kDefaults;
    if (auto st = overlay(values, json_text); !st) return st;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.values = std::move(values);
    s.loaded = true;
    s.load_error.reset();
    return {};
}

void set(std::string_view key, std::string value) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    ensure_loaded_locked(s);
    if (!kDefaults.count(key)) throw std::out_of_range("unknown endpoint setting " + std::string(key));
    s.values[std::string(key)] = std::move(value);
}

void reset() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    load_locked(s);
}

}  // namespace orvalis::endpoints
