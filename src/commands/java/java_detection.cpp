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

// A u32 written in decimal with at most one leading '+'.
std::optional<std::uint32_t> read_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Finds the "-version" banner in a Java's standard error as it streams:
// its first line ("openjdk version \"17.0.2\" 2022-01-18") and the line
// naming the runtime after it. Whatever comes before the banner is passed
// over, however much: the notices of the Java option variables ("Picked up
// JAVA_TOOL_OPTIONS: ..."), VM warnings, and the JVM's own log lines that
// a player's -Xlog option sends there (tens of kilobytes). Only the line
// being read is held, cut at kMaxLine bytes (no banner line is that long).
class BannerReader {
public:
    void feed(std::string_view piece) {
        while (!piece.empty() && !done()) {
            const std::size_t end = piece.find('\n');
            const std::string_view part = piece.substr(0, end);
            line_.append(part.substr(0, kMaxLine - std::min(kMaxLine, line_.size())));
            if (end == std::string_view::npos) return;
            take_line();
            piece.remove_prefix(end + 1);
        }
    }

    // The last line, when the output did not end with a line feed.
    void finish() {
        if (!line_.empty()) take_line();
    }

    // The banner's first line and the runtime line ("" when none came).
    std::optional<std::pair<std::string, std::string>> banner() const {
        if (!first_) return std::nullopt;
        return std::pair{*first_, runtime_.value_or("")};
    }

private:
    static constexpr std::size_t kMaxLine = 1024;

    bool done() const { return first_ && runtime_; }

    void take_line() {
        std::string_view line = line_;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!first_) {
            if (is_banner_line(line)) first_ = std::string(line);
        } else if (!is_interjection(line)) {
            runtime_ = std::string(line);
        }
        line_.clear();
    }

    // "<name> version \"<version>\"...": a name of letters, digits and
    // '-', '_' or '.', then the version in double quotes on the same line.
    static bool is_banner_line(std::string_view line) {
        constexpr std::string_view kVersion = " version \"";
        const std::size_t at = line.find(kVersion);
        if (at == 0 || at == std::string_view::npos) return false;
        const bool name = std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(at), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
        });
        return name && line.find('"', at + kVersion.size()) != std::string_view::npos;
    }

    // What the JVM may write between the banner's lines: its log lines
    // ("[0.012s][info][gc] ...") and its warnings.
    static bool is_interjection(std::string_view line) {
        return line.starts_with('[') || line.find(" VM warning: ") != std::string_view::npos;
    }

    std::string line_;
    std::optional<std::string> first_;
    std::optional<std::string> runtime_;
};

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

// The banner `<program> -version` wrote on its standard error (its two
// lines, decoded); none when it could not be run. Everything the program
// writes is looked through as it streams, not only the part a probe keeps.
// An unchanged executable is not started again.
std::optional<std::string> version_banner(const std::string& program, const Clock& clock) {
    auto before = identify(program);
    if (before) {
        std::lock_guard lock(g_banner_mutex);
        if (auto it = banners().find(*before); it != banners().end()) return it->second;
    }
    BannerReader reader;
    java::ProbeOptions options;
    options.observe = [&reader](platform::process::OutputStream stream, std::string_view piece) {
        if (stream == platform::process::OutputStream::Stderr) reader.feed(piece);
    };
    std::error_code error;
    auto run = java::run_program(program, {"-version"}, error, options);
    if (!run) return std::nullopt;
    reader.finish();
    const auto banner = reader.banner();
    std::string text = banner ? java::utf8_lossy(banner->first + "\n" + banner->second) : std::string();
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
    BannerReader reader;
    reader.feed(stderr_text);
    reader.finish();
    const auto banner = reader.banner();
    if (!banner) return std::nullopt;
    const std::string_view first = banner->first;
    const auto open = first.find('"');
    const auto close = first.find('"', open + 1);

    JavaInstallation out;
    out.path = path;
    out.version = std::string(first.substr(open + 1, close - open - 1));
    out.major_version = parse_major_version(out.version);
    out.vendor = banner->second.empty() ? "Java" : vendor_from_line(banner->second);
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
