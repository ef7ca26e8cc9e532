#include "minecraft/launch.hpp"

#include <cstdlib>
#include <system_error>

#include "lib/logging.hpp"
#include "minecraft/assets.hpp"
#include "util/json_errors.hpp"
#include "util/utf8.hpp"

namespace orvalis::minecraft::launch {
namespace {

constexpr std::string_view kTarget = "orvalis_lib::minecraft::launch";
constexpr std::uint16_t kDefaultPort = 25565;
constexpr const char* kInterferingEnv[] = {"_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS"};

std::string text(const std::filesystem::path& p) { return utf8::lossy(p.native()); }

std::string quoted(const std::filesystem::path& p) { return json_errors::debug_quoted(text(p)); }

bool file_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// Reads "+123" / "123" as an unsigned 32-bit number.
std::optional<std::uint32_t> read_u32(std::string_view piece) {
    if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}


}  // namespace

std::optional<std::string> real_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::filesystem::path LaunchConfig::natives_dir() const { return base_dir / "versions" / minecraft_version / "natives"; }
std::filesystem::path LaunchConfig::client_jar() const {
    return base_dir / "versions" / minecraft_version / (minecraft_version + ".jar");
}
std::filesystem::path LaunchConfig::assets_root() const { return base_dir / "assets"; }
std::filesystem::path LaunchConfig::library_root() const { return base_dir / "libraries"; }

std::string LaunchConfig::resolve_argument_string(const std::string& input) const {
    std::string s = input;
    const std::pair<std::string_view, std::string> steps[] = {
        {"${auth_player_name}", username},
        {"${version_name}", version_id},
        {"${game_directory}", text(game_dir)},
        {"${assets_root}", text(assets_root())},
        {"${assets_index_name}", version_details.assets},
        {"${auth_uuid}", uuid},
        {"${auth_access_token}", access_token},
        {"${user_type}", offline ? "mojang" : "msa"},
        {"${version_type}", version_details.type},
        {"${user_properties}", "{}"},
        {"${resolution_width}", "854"},
        {"${resolution_height}", "480"},
        {"${natives_directory}", text(natives_dir())},
        {"${launcher_name}", "Orvalis"},
        {"${launcher_version}", "1.0"},
        {"${classpath}", ""},
        {"${library_directory}", text(library_root())},
        {"${classpath_separator}", ":"},
        {"${clientid}", ""},
        {"${auth_xuid}", ""},
    };
    for (const auto& [placeholder, value] : steps) replace_all(s, placeholder, value);
    return s;
}

bool version_at_least(const std::string& minecraft_version, std::uint32_t minor) {
    std::vector<std::string_view> pieces;
    std::string_view rest = minecraft_version;
    for (;;) {
        auto dot = rest.find('.');
        pieces.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (pieces.size() < 2) return false;
    auto major = read_u32(pieces[0]);
    auto second = read_u32(pieces[1]);
    return major && *major == 1 && second && *second >= minor;
}

std::vector<std::string> build_classpath(const LaunchConfig& config, const platform::PlatformRow& row) {
    std::vector<std::string> entries;
    const auto lib_root = config.library_root();
    for (const auto& lib : config.version_details.libraries) {
        if (!lib.is_allowed(row)) continue;
        if (lib.downloads && lib.downloads->artifact) {
            auto path = lib_root / lib.downloads->artifact->path;
            if (file_exists(path)) {
                entries.push_back(text(path));
                continue;
            }
        }
        std::vector<std::string_view> parts;
        std::string_view rest = lib.name;
        for (;;) {
            auto colon = rest.find(':');
            parts.push_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        if (parts.size() < 3) continue;
        std::string group(parts[0]);
        for (auto& c : group) {
            if (c == '.') c = '/';
        }
        std::string relative = group + "/" + std::string(parts[1]) + "/" + std::string(parts[2]) + "/" +
                               std::string(parts[1]) + "-" + std::string(parts[2]);
        if (parts.size() >= 4) relative += "-" + std::string(parts[3]);
        relative += ".jar";
        auto path = lib_root / relative;
        if (file_exists(path)) {
            entries.push_back(text(path));
        } else {
            logging::warn(kTarget, "Library not found: {} (tried {})", lib.name, quoted(path));
        }
    }
    if (config.version_id.find("neoforge") == std::string::npos) {
        auto jar = config.client_jar();
        if (file_exists(jar)) {
            entries.push_back(text(jar));
        } else {
            logging::error(kTarget, "Client JAR not found: {}", quoted(jar));
        }
    }
    return entries;
}

namespace {

// The logging configuration's JVM option with "${path}" resolved; none when
// the description names no configuration, or its file is missing (the
// integrity repair or a new install brings it back).
std::optional<std::string> logging_config_option(const LaunchConfig& config) {
    const auto* client = config.version_details.logging_client();
    if (!client) return std::nullopt;
    auto path = assets::log_config_path(config.base_dir, client->file.id);
    if (!path) {
        logging::warn(kTarget, "Logging configuration left out: {}", path.error());
        return std::nullopt;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) {
        logging::warn(kTarget, "Logging configuration not found: {}", quoted(*path));
        return std::nullopt;
    }
    constexpr std::string_view kPathPlaceholder = "${path}";
    const std::string value = text(*path);
    std::string option = client->argument;
    for (auto at = option.find(kPathPlaceholder); at != std::string::npos;
         at = option.find(kPathPlaceholder, at + value.size())) {
        option.replace(at, kPathPlaceholder.size(), value);
    }
    return option;
}

}  // namespace

ProcessDescription build_command(const LaunchConfig& config, const platform::PlatformRow& row, const EnvLookup& env) {
    ProcessDescription p;
    p.program = config.java_path;
    p.working_dir = config.game_dir;

    for (const char* name : kInterferingEnv) {
        if (auto value = env(name)) {
            // The value often carries proxy credentials: log only its size.
            logging::warn(kTarget, "Clearing interfering env var {}={}", name,
                          fmt::format("<{} bytes>", value->size()));
            p.env_remove.emplace_back(name);
        }
    }

    auto& a = p.args;
    for (auto opt : row.extra_jvm_options) a.emplace_back(opt);
    a.emplace_back("-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
    a.emplace_back("-Xms512m");
    a.push_back("-Xmx" + std::to_string(config.memory_mb) + "m");
    a.emplace_back("-Duser.language=en");
    if (version_at_least(config.minecraft_version, 17)) {
        for (const char* opt : {"--add-opens", "java.base/java.lang=ALL-UNNAMED", "--add-opens",
                                "java.base/java.util=ALL-UNNAMED", "--add-opens", "java.base/java.io=ALL-UNNAMED",
                                "--add-opens", "java.base/java.nio=ALL-UNNAMED", "--add-opens",
                                "java.base/sun.nio.ch=ALL-UNNAMED", "--add-exports", "java.base/sun.nio.ch=ALL-UNNAMED",
                                "--enable-native-access=ALL-UNNAMED"}) {
            a.emplace_back(opt);
        }
        if (config.mod_loader && *config.mod_loader == "neoforge") {
            a.emplace_back("--add-modules");
            a.emplace_back("jdk.crypto.ec");
        }
    }
    logging::info(kTarget, "Setting java.library.path to: {}", quoted(config.natives_dir()));
    a.push_back("-Djava.library.path=" + text(config.natives_dir()));
    for (const auto& extra : config.extra_jvm_args) a.push_back(extra);
    const auto& details = config.version_details;
    if (details.arguments) {
        for (const auto& entry : details.arguments->jvm) {
            if (entry.is_string()) a.push_back(config.resolve_argument_string(entry.get<std::string>()));
        }
    }
    if (auto option = logging_config_option(config)) a.push_back(std::move(*option));
    auto classpath = build_classpath(config, row);
    logging::info(kTarget, "Classpath has {} entries", classpath.size());
    std::string joined;
    for (std::size_t i = 0; i < classpath.size(); ++i) {
        if (i) joined += row.classpath_separator;
        joined += classpath[i];
    }
    a.emplace_back("-cp");
    a.push_back(std::move(joined));
    a.push_back(details.main_class);
    if (details.minecraft_arguments) {
        for (auto& piece : utf8::split_whitespace(config.resolve_argument_string(*details.minecraft_arguments))) {
            a.push_back(std::move(piece));
        }
    } else if (details.arguments) {
        for (const auto& entry : details.arguments->game) {
            if (entry.is_string()) a.push_back(config.resolve_argument_string(entry.get<std::string>()));
        }
    }
    if (config.server_address) {
        std::uint16_t port = config.server_port.value_or(kDefaultPort);
        if (version_at_least(config.minecraft_version, 20)) {
            a.emplace_back("--quickPlayMultiplayer");
            a.push_back(*config.server_address + ":" + std::to_string(port));
        } else {
            a.emplace_back("--server");
            a.push_back(*config.server_address);
            a.emplace_back("--port");
            a.push_back(std::to_string(port));
        }
    }
    return p;
}

std::string render_command(const ProcessDescription& process) {
    auto quote = [](const std::string& s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"') out += '\\';
            out += c;
        }
        out += '"';
        return out;
    };
    std::string out = quote(process.program);
    for (const auto& arg : process.args) {
        out += ' ';
        out += quote(arg);
    }
    return out;
}

}  // namespace orvalis::minecraft::launch
