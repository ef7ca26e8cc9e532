#include "updater_manifest.hpp"

#include <QUrl>

namespace orvalis::shell::updater {

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
    auto manifest = jr::from_text<UpdateManifest>(text);
    if (!manifest) return fail("Invalid update manifest: " + manifest.error());
    return manifest;
}

std::string_view current_target() {
#if defined(__APPLE__)
    return "darwin";
#elif defined(_WIN32)
    return "windows";
#else
    return "linux";
#endif
}

std::string_view current_arch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
    return "unknown";
#endif
}

std::string platform_key(std::string_view target, std::string_view arch) {
    return std::string(target) + "-" + std::string(arch);
}

std::string endpoint_url(std::string_view endpoint_template, std::string_view target, std::string_view arch) {
    std::string out;
    out.reserve(endpoint_template.size());
    constexpr std::string_view kTarget = "{{target}}", kArch = "{{arch}}";
    for (std::size_t i = 0; i < endpoint_template.size();) {
        std::string_view rest = endpoint_template.substr(i);
        if (rest.starts_with(kTarget)) {
            out += target;
            i += kTarget.size();
        } else if (rest.starts_with(kArch)) {
            out += arch;
            i += kArch.size();
        } else {
            out += endpoint_template[i++];
        }
    }
    return out;
}

bool is_allowed_update_url(std::string_view url, bool allow_loopback_http) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) return false;
    if (parsed.scheme() == QLatin1String("https")) return true;
    return allow_loopback_http && parsed.scheme() == QLatin1String("http") &&
           parsed.host() == QLatin1String("127.0.0.1");
}

}  // namespace orvalis::shell::updater
