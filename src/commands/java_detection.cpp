#include "commands/java_detection.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "commands/directories.hpp"
#include "commands/java_probe.hpp"

namespace orvalis::commands::settings {
namespace {

namespace fs = std::filesystem;

// The Java found through PATH is listed under this name, not its location.
constexpr std::string_view kSearchPathJava = "java";

// Lines as the banner is read: each ends at a line feed (a carriage return
// before it dropped); a final line feed opens no extra line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

// A u32 written in decimal with at most one leading '+'.
std::optional<std::uint32_t> read_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Installations in the JVM directories, in the order each lists them.
std::vector<std::string> jvm_directory_candidates(const platform::JavaLocations& locations) {
    std::vector<std::string> found;
    for (const auto& dir : locations.jvm_dirs) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code link_ec;
            if (locations.skip_linked_entries && it->is_symlink(link_ec)) continue;
            auto java = it->path() / locations.java_in_jvm_entry;
            if (path_exists(java)) found.push_back(java.string());
        }
    }
    return found;
}

}  // namespace

OJson to_json(const JavaInstallation& installation) {
    OJson out = OJson::object();
    out["path"] = installation.path;
    out["version"] = installation.version;
    out["majorVersion"] = installation.major_version;
    out["vendor"] = installation.vendor;
    out["displayName"] = installation.display_name;
    return out;
}

std::uint32_t parse_major_version(std::string_view version) {
    std::string_view piece;
    if (version.size() > 1 && version.substr(0, 2) == "1.") {
        auto rest = version.substr(2);
        piece = rest.substr(0, rest.find('.'));
    } else {
        piece = version.substr(0, version.find('.'));
    }
    return read_u32(piece).value_or(0);
}

std::string vendor_from_line(std::string_view line) {
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    if (has("openjdk") || has("adoptium") || has("temurin")) return "OpenJDK";
    if (has("oracle")) return "Oracle";
    if (has("graalvm")) return "GraalVM";
    if (has("zulu")) return "Azul Zulu";
    if (has("microsoft")) return "Microsoft";
    if (has("corretto")) return "Amazon Corretto";
    return "Java";
}

std::optional<JavaInstallation> parse_java_version_output(const std::string& path, const std::string& stderr_text) {
    if (stderr_text.find("version") == std::string::npos) return std::nullopt;
    auto lines = split_lines(stderr_text);
    if (lines.empty()) return std::nullopt;
    auto first = lines.front();
    auto open = first.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    auto close = first.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;

    JavaInstallation out;
    out.path = path;
    out.version = std::string(first.substr(open + 1, close - open - 1));
    out.major_version = parse_major_version(out.version);
    out.vendor = lines.size() > 1 ? vendor_from_line(lines[1]) : "Java";
    out.display_name = path == kSearchPathJava ? out.vendor + " " + out.version + " (System)"
                                                : out.vendor + " " + out.version;
    return out;
}

std::optional<JavaInstallation> get_java_info(const std::string& path) {
    auto run = java::run_program(path, {"-version"});
    if (!run) return std::nullopt;
    return parse_java_version_output(path, java::utf8_lossy(run->stderr_text));
}

std::vector<JavaInstallation> detect_java_installations(const platform::JavaLocations& locations) {
    std::vector<JavaInstallation> found;
    std::set<std::string> probed;

    if (auto system = get_java_info(std::string(kSearchPathJava))) {
        found.push_back(std::move(*system));
        probed.insert(std::string(kSearchPathJava));
    }

    std::vector<std::string> candidates;
    if (locations.java_home_variable) {
        const char* home = std::getenv(locations.java_home_variable->c_str());
        if (home && *home) {
            auto java = fs::path(home) / locations.java_in_java_home;
            if (path_exists(java)) candidates.push_back(java.string());
        }
    }
    auto in_jvm_dirs = jvm_directory_candidates(locations);
    candidates.insert(candidates.end(), in_jvm_dirs.begin(), in_jvm_dirs.end());

    for (const auto& candidate : candidates) {
        if (probed.count(candidate)) continue;
        if (auto info = get_java_info(candidate)) {
            found.push_back(std::move(*info));
            probed.insert(candidate);
        }
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const JavaInstallation& a, const JavaInstallation& b) { return a.major_version > b.major_version; });
    return found;
}

std::uint32_t get_required_java_version(std::string_view minecraft_version) {
    auto base = minecraft_version.substr(0, minecraft_version.find('-'));
    std::vector<std::uint32_t> numbers;
    std::size_t start = 0;
    while (start <= base.size()) {
        std::size_t end = base.find('.', start);
        if (end == std::string_view::npos) end = base.size();
        if (auto n = read_u32(base.substr(start, end - start))) numbers.push_back(*n);
        start = end + 1;
    }

    if (numbers.size() < 2) return 8;
    const auto first = numbers[0];
    const auto second = numbers[1];
    if (first > 25) return 25;
    if (first != 1) return 21;
    if (second > 20) return 21;
    if (second == 20 && numbers.size() > 2 && numbers[2] >= 5) return 21;
    if (second >= 18 && second <= 20) return 17;
    if (second == 17) return 16;
    return 8;
}

}  // namespace orvalis::commands::settings
