#include "commands/directories.hpp"

#include <system_error>

#include "platform/platform.hpp"

namespace orvalis::commands {

std::filesystem::path get_data_dir() {
    auto base = platform::user_data_dir();
    return (base ? *base : std::filesystem::path(".")) / "Orvalis";
}

std::filesystem::path get_game_dir() {
    auto home = platform::home_dir();
    return (home ? *home : std::filesystem::path(".")) / ".orvalis";
}

std::filesystem::path get_settings_path() {
    auto dir = get_data_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir / "settings.json";
}

std::string path_text(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool ok = len > 0 && i + len <= raw.size();
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(raw[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && len > 1) {
            ok = !((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF));
        }
        if (ok) {
            out.append(raw, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        }
    }
    return out;
}

}  // namespace orvalis::commands
