#include "platform/platform.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace orvalis::platform {

const PlatformRow& macos_row() {
    static const PlatformRow row{
        Os::MacOs,
        "macos",
        "osx",
        "osx",
        ":",
        {".dylib", ".jnilib"},
        {"-XstartOnFirstThread"},
        "Contents/Home/bin/java",
        "open",
        "Library/Application Support",
        "Library/Application Support/minecraft",
    };
    return row;
}

const PlatformRow& linux_row() {
    static const PlatformRow row{
        Os::Linux,
        "linux",
        "linux",
        "linux",
        ":",
        {".so"},
        {},
        "bin/java",
        "xdg-open",
        ".local/share",
        ".minecraft",
    };
    return row;
}

const PlatformRow& current() {
#if defined(__APPLE__)
    return macos_row();
#else
    return linux_row();
#endif
}

std::string_view arch_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        return std::filesystem::path(pw->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> user_data_dir() {
#if !defined(__APPLE__)
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        std::filesystem::path p(xdg);
        if (p.is_absolute()) return p;
    }
#endif
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / current().data_dir_relative;
}

}  // namespace orvalis::platform
