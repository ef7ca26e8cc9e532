#include "app_config.hpp"

#include <cstdlib>
#include <utility>

#include "lib/endpoints.hpp"
#include "test_version_slot.hpp"

#ifndef ORVALIS_VERSION
#error "ORVALIS_VERSION must be defined by the build"
#endif
#ifndef ORVALIS_UPDATE_PUBLIC_KEY
#error "ORVALIS_UPDATE_PUBLIC_KEY must be defined by the build"
#endif

#ifdef ORVALIS_TEST_BUILD
// Read through a volatile object so the compiler cannot fold the built-in
// text in: the end-to-end tests rewrite it in a copy of the program.
extern "C" __attribute__((used)) volatile const char orvalis_test_version_slot[ORVALIS_TEST_VERSION_SLOT_SIZE] =
    ORVALIS_TEST_VERSION_MARKER ORVALIS_VERSION;
#endif

namespace orvalis::config {
namespace {

void append_sources(std::string& out, const std::vector<std::string>& sources) {
    for (const auto& source : sources) {
        if (source.empty()) continue;
        out += ' ';
        out += source;
    }
}

std::string directive(std::string_view name, const std::vector<std::string>& sources) {
    std::string out(name);
    append_sources(out, sources);
    return out;
}

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Hash sources are keywords and take single quotes: 'sha256-...'.
std::vector<std::string> quoted_digests(const std::vector<std::string>& digests) {
    std::vector<std::string> out;
    out.reserve(digests.size());
    for (const auto& digest : digests) {
        if (!digest.empty()) out.push_back("'" + digest + "'");
    }
    return out;
}

}  // namespace

const PolicyHosts& default_policy_hosts() {
    static const PolicyHosts hosts{
        .avatar_services = {"https://mc-heads.net", "https://crafatar.com"},
        .texture_host = "https://textures.minecraft.net",
        .maker_files = "https://files.orvalis.app",
        .maker_api = "https://api.orvalis.app",
        .mod_cdn = "https://cdn.modrinth.com",
        .mod_site = "https://modrinth.com",
        .mod_api = "https://api.modrinth.com",
        .community_images = "https://static.planetminecraft.com",
        .font_service = "https://fonts.googleapis.com",
        .font_files = "https://fonts.gstatic.com",
        .vendor_meta = "https://piston-meta.mojang.com",
        .vendor_download = "https://piston-data.mojang.com",
        .vendor_legacy_meta = "https://launchermeta.mojang.com",
        .vendor_launcher = "https://launcher.mojang.com",
        .library_host = "https://libraries.minecraft.net",
        .asset_host = "https://resources.download.minecraft.net",
    };
    return hosts;
}

std::string build_content_security_policy(const PolicyHosts& hosts, const PolicyOptions& options) {
    // The page is only ever served from the embedded table, so the local
    // development server never appears here.
    const std::vector<std::string> self_and_extra = joined({"'self'"}, options.extra_origins);

    std::vector<std::string> img = joined(self_and_extra, {"blob:"});
    img = joined(std::move(img), hosts.avatar_services);
    img = joined(std::move(img), {hosts.texture_host, hosts.maker_files, hosts.mod_cdn, hosts.mod_site,
                                  hosts.community_images, "data:"});

    std::vector<std::string> connect = joined(
        self_and_extra, {hosts.maker_api, hosts.maker_files, hosts.texture_host, hosts.mod_api, hosts.mod_cdn,
                         hosts.vendor_meta, hosts.vendor_download, hosts.vendor_legacy_meta, hosts.vendor_launcher,
                         hosts.library_host, hosts.asset_host, hosts.font_service, hosts.font_files,
                         hosts.community_images});

    const std::vector<std::string> parts = {
        directive("default-src", {"'self'"}),
        directive("img-src", img),
        directive("style-src", {"'self'", "'unsafe-inline'"}),
        directive("font-src", {"'self'", hosts.font_files}),
        directive("connect-src", connect),
        directive("script-src", joined({"'self'"}, quoted_digests(options.script_digests))),
    };
    std::string policy;
    for (const auto& part : parts) {
        if (!policy.empty()) policy += "; ";
        policy += part;
    }
    return policy;
}

bool is_test_build() {
#ifdef ORVALIS_TEST_BUILD
    return true;
#else
    return false;
#endif
}

std::string_view test_fixture_origin() {
#if defined(ORVALIS_TEST_BUILD) && defined(ORVALIS_TEST_FIXTURE_ORIGIN)
    return ORVALIS_TEST_FIXTURE_ORIGIN;
#elif defined(ORVALIS_TEST_BUILD)
    return "http://127.0.0.1:*";
#else
    return {};
#endif
}

std::string_view built_in_update_public_key() { return ORVALIS_UPDATE_PUBLIC_KEY; }

std::string program_version() {
#ifdef ORVALIS_TEST_BUILD
    constexpr std::size_t start = sizeof(ORVALIS_TEST_VERSION_MARKER) - 1;
    std::string version;
    for (std::size_t i = start; i < ORVALIS_TEST_VERSION_SLOT_SIZE && orvalis_test_version_slot[i] != '\0'; ++i) {
        version += orvalis_test_version_slot[i];
    }
    if (!version.empty()) return version;
#endif
    return ORVALIS_VERSION;
}

namespace {

UpdaterConfig updater_config() {
    UpdaterConfig updater{
        .endpoint = endpoints::get("update_endpoint"),
        .public_key = std::string(built_in_update_public_key()),
        .allow_loopback_http = is_test_build(),
    };
    if (is_test_build()) {
        if (const char* key = std::getenv(kTestUpdateKeyVariable); key && *key) updater.public_key = key;
    }
    return updater;
}

}  // namespace

AppConfig built_in(const std::vector<std::string>& script_digests) {
    PolicyOptions policy;
    policy.script_digests = script_digests;
    if (is_test_build()) policy.extra_origins.emplace_back(test_fixture_origin());

    return AppConfig{
        .product_name = "Orvalis",
        .version = program_version(),
        .identifier = "app.orvalis.launcher",
        .description = "A custom Minecraft launcher with offline support",
        .window =
            WindowConfig{
                .label = "main",
                .page = "index.html",
                .title = "Orvalis Launcher",
                .width = 1248,
                .height = 810,
                .min_width = 1024,
                .min_height = 650,
                .centered = true,
                .background = Rgba{0, 0, 0, 255},
            },
        .content_security_policy = build_content_security_policy(default_policy_hosts(), policy),
        .updater = updater_config(),
    };
}

}  // namespace orvalis::config
