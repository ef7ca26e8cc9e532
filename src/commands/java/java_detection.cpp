#include "commands/java/java_detection.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include <sys/stat.h>

#include "commands/profiles/directories.hpp"
#include "commands/java/java_probe.hpp"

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

// "Picked up JAVA_TOOL_OPTIONS: ...", as a Java starts its standard error
// when the variable is set ("NOTE: Picked up JDK_JAVA_OPTIONS: ..." for the
// launcher's own).
bool is_option_variable_notice(std::string_view line) {
    constexpr std::string_view kNotices[] = {"Picked up _JAVA_OPTIONS: ", "Picked up JAVA_TOOL_OPTIONS: ",
                                             "Picked up JDK_JAVA_OPTIONS: ", "NOTE: Picked up JDK_JAVA_OPTIONS: "};
    return std::any_of(std::begin(kNotices), std::end(kNotices),
                       [&](std::string_view notice) { return line.starts_with(notice); });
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

// What identifies one executable file: where it really lives and what it is
// now. A Java replaced in place (an update, a changed link) differs in at
// least one of these.
struct ExecutableIdentity {
    std::string real_path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;

    auto operator<=>(const ExecutableIdentity&) const = default;
};

std::int64_t nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// File times tick coarsely: a file changed within this window of its probe
// could change again with the same times, so its answer is not kept.
constexpr std::int64_t kSettledNs = 2'000'000'000;

std::optional<ExecutableIdentity> identify(const std::string& program) {
    fs::path path(program);
    if (program.find('/') == std::string::npos) {
        auto found = java::find_in_path(program);
        if (!found) return std::nullopt;
        path = *found;
    }
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) return std::nullopt;
    return ExecutableIdentity{real.string(), st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim),
                              nanoseconds(st.st_ctim)};
}

bool settled(const ExecutableIdentity& id, const Clock& clock) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
    return now - std::max(id.mtime_ns, id.ctime_ns) > kSettledNs;
}

// What each executable printed for "-version", by identity. Written and read
// by every probe (probes run in parallel).
std::mutex g_banner_mutex;
std::map<ExecutableIdentity, std::string>& banners() {
    static auto* map = new std::map<ExecutableIdentity, std::string>();
    return *map;
}

// The decoded standard error of `<program> -version`; none when it could
// not be run. An unchanged executable is not started again.
std::optional<std::string> version_banner(const std::string& program, const Clock& clock) {
    auto before = identify(program);
    if (before) {
        std::lock_guard lock(g_banner_mutex);
        if (auto it = banners().find(*before); it != banners().end()) return it->second;
    }
    auto run = java::run_program(program, {"-version"});
    if (!run) return std::nullopt;
    std::string text = java::utf8_lossy(run->stderr_text);
    // Kept only when the same file answered from start to end.
    if (before && settled(*before, clock) && identify(program) == before) {
        std::lock_guard lock(g_banner_mutex);
        banners()[*before] = text;
    }
    return text;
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
    // The notices a Java prints before its banner when the player's
    // environment sets one of its option variables are not the banner.
    const auto notices = std::find_if_not(lines.begin(), lines.end(), is_option_variable_notice);
    lines.erase(lines.begin(), notices);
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

std::optional<JavaInstallation> get_java_info(const std::string& path, const Clock& clock) {
    auto banner = version_banner(path, clock);
    if (!banner) return std::nullopt;
    return parse_java_version_output(path, *banner);
}

std::vector<JavaInstallation> detect_java_installations(const platform::JavaLocations& locations) {
    // Every distinct path text, in discovery order: the search-path Java first.
    std::vector<std::string> paths{std::string(kSearchPathJava)};
    if (locations.java_home_variable) {
        const char* home = std::getenv(locations.java_home_variable->c_str());
        if (home && *home) {
            auto java = fs::path(home) / locations.java_in_java_home;
            if (path_exists(java)) paths.push_back(java.string());
        }
    }
    for (auto& candidate : jvm_directory_candidates(locations)) {
        if (std::find(paths.begin(), paths.end(), candidate) == paths.end()) paths.push_back(std::move(candidate));
    }

    // Each probe starts a JVM, which takes a good part of a second: run them
    // side by side and read the answers back in discovery order.
    std::vector<std::future<std::optional<JavaInstallation>>> probes;
    probes.reserve(paths.size());
    for (const auto& path : paths) probes.push_back(std::async(std::launch::async, [&path] { return get_java_info(path); }));
    // One Java reached by several paths (the search path's link, JAVA_HOME,
    // a linked JVM directory entry) is one installation: it is listed once,
    // under the path found first.
    std::vector<JavaInstallation> found;
    std::set<std::string> real_paths;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        auto info = probes[i].get();
        if (!info) continue;
        const auto identity = identify(paths[i]);
        if (!real_paths.insert(identity ? identity->real_path : paths[i]).second) continue;
        found.push_back(std::move(*info));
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
