#include "updater_version.hpp"

#include <fmt/format.h>

#include <charconv>

namespace orvalis::shell::updater {
namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool identifier_chars(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

bool read_number(std::string_view s, std::uint64_t& out) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

int compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_num = all_digits(a), b_num = all_digits(b);
    if (a_num && b_num) {
        // Numeric identifiers have no leading zeros, so length orders them.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (a_num != b_num) return a_num ? -1 : 1;  // numbers sort before words
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    auto invalid = [&](std::string_view reason) {
        return fail(fmt::format("Invalid version {}: {}", text, reason));
    };
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);

    SemVer version;
    if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        for (auto part : split_dots(build)) {
            if (!identifier_chars(part)) return invalid("bad build metadata");
        }
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : split_dots(rest.substr(dash + 1))) {
            if (!identifier_chars(part)) return invalid("bad pre-release");
            if (all_digits(part) && part.size() > 1 && part[0] == '0') return invalid("bad pre-release");
            version.prerelease.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    auto core = split_dots(rest);
    if (core.size() != 3) return invalid("expected MAJOR.MINOR.PATCH");
    if (!read_number(core[0], version.major) || !read_number(core[1], version.minor) ||
        !read_number(core[2], version.patch)) {
        return invalid("expected MAJOR.MINOR.PATCH");
    }
    return version;
}

int compare(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    if (a.prerelease.empty() || b.prerelease.empty()) {
        if (a.prerelease.empty() == b.prerelease.empty()) return 0;
        return a.prerelease.empty() ? 1 : -1;
    }
    const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (int c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c;
    }
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

std::string to_string(const SemVer& version) {
    std::string out = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    for (std::size_t i = 0; i < version.prerelease.size(); ++i) {
        out += (i == 0 ? '-' : '.');
        out += version.prerelease[i];
    }
    if (!version.build.empty()) out += "+" + version.build;
    return out;
}

}  // namespace orvalis::shell::updater
