#include "game_world.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "minecraft/version.hpp"
#include "platform/platform.hpp"
#include "util/digest.hpp"
#include "util/json_reader.hpp"

namespace orvalis::testing {

namespace fs = std::filesystem;

namespace {

std::string sha1(std::string_view bytes) { return digest::hex_digest(digest::Algorithm::Sha1, bytes); }

std::uint32_t crc32(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string library_jar(const std::string& name) {
    return make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
                     {"orvalis/world/" + name + ".txt", "library " + name + "\n"}});
}

std::string native_jar(const std::string& name) {
    return make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
                     {"lib" + name + ".so", "native code of " + name + "\n"}});
}

std::string client_jar(const std::string& id) {
    return make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: net.minecraft.client.main.Main\r\n\r\n"},
                     {"version.json", "{\"id\":\"" + id + "\"}"}});
}

std::vector<WorldLibrary> standard_libraries() {
    const std::string native_key(platform::current().native_classifier);
    WorldLibrary alpha{"com.example:alpha:1.0", library_jar("alpha")};
    WorldLibrary beta{"com.example:beta:2.1", library_jar("beta")};
    WorldLibrary natives{"org.example:render-platform:3.2"};
    natives.classifiers["natives-" + native_key] = native_jar("render");
    natives.natives = Json{{native_key, "natives-" + native_key}};
    return {alpha, beta, natives};
}

Json library_json(const WorldLibrary& library, const std::string& base_url) {
    Json downloads = Json::object();
    if (library.artifact) {
        const std::string path = library.artifact_path();
        downloads["artifact"] = Json{{"path", path},
                                     {"sha1", sha1(*library.artifact)},
                                     {"size", library.artifact->size()},
                                     {"url", base_url + GameWorld::library_path(library)}};
    }
    if (!library.classifiers.empty()) {
        Json classifiers = Json::object();
        for (const auto& [classifier, bytes] : library.classifiers) {
            classifiers[classifier] = Json{{"path", library.artifact_path(classifier)},
                                           {"sha1", sha1(bytes)},
                                           {"size", bytes.size()},
                                           {"url", base_url + GameWorld::library_path(library, classifier)}};
        }
        downloads["classifiers"] = classifiers;
    }
    Json out{{"name", library.name}, {"downloads", downloads}};
    if (!library.natives.is_null()) out["natives"] = library.natives;
    if (!library.rules.is_null()) out["rules"] = library.rules;
    return out;
}

}  // namespace

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    std::string central;
    constexpr std::uint16_t kVersion = 20;
    constexpr std::uint16_t kDosDate = 0x21;  // 1980-01-01
    for (const auto& [name, data] : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        put32(out, 0x04034b50);
        put16(out, kVersion);
        put16(out, 0);  // flags
        put16(out, 0);  // stored
        put16(out, 0);  // time
        put16(out, kDosDate);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint16_t>(name.size()));
        put16(out, 0);
        out += name;
        out += data;

        put32(central, 0x02014b50);
        put16(central, kVersion);
        put16(central, kVersion);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, kDosDate);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<std::uint16_t>(name.size()));
        put16(central, 0);  // extra
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central += name;
    }
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

std::string WorldLibrary::artifact_path(const std::string& classifier) const {
    std::vector<std::string> parts;
    std::stringstream in(name);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    if (parts.size() < 3) throw std::invalid_argument("library name needs group:artifact:version: " + name);
    std::string group = parts[0];
    std::replace(group.begin(), group.end(), '.', '/');
    std::string file = parts[1] + "-" + parts[2];
    if (!classifier.empty()) file += "-" + classifier;
    return group + "/" + parts[1] + "/" + parts[2] + "/" + file + ".jar";
}

std::string WorldAsset::hash() const { return sha1(bytes); }

GameWorld GameWorld::synthetic() {
    GameWorld world;
    WorldVersion release;
    release.id = "1.20.1";
    release.client_jar = client_jar("1.20.1");
    release.libraries = standard_libraries();
    release.asset_index_id = "5";
    release.assets = {{"minecraft/sounds/ui/click.ogg", "OggS click sound bytes"},
                      {"minecraft/lang/en_us.json", "{\"menu.play\":\"Play\"}"},
                      {"icons/icon_16x16.png", std::string("\x89PNG\r\n\x1a\n tiny icon", 18)}};
    world.add_version(release);

    WorldVersion snapshot;
    snapshot.id = "23w31a";
    snapshot.type = "snapshot";
    snapshot.client_jar = client_jar("23w31a");
    snapshot.libraries = standard_libraries();
    snapshot.asset_index_id = "6";
    snapshot.assets = {{"minecraft/sounds/ui/click.ogg", "OggS click sound bytes"},
                       {"minecraft/lang/de_de.json", "{\"menu.play\":\"Spielen\"}"}};
    snapshot.release_time = "2023-08-02T10:21:09+00:00";
    snapshot.legacy_arguments = true;
    world.add_version(snapshot);

    world.latest_release = "1.20.1";
    world.latest_snapshot = "23w31a";
    return world;
}

WorldVersion GameWorld::fake_game_version(std::string id, std::optional<fs::path> jar) {
    if (!jar) {
#ifdef ORVALIS_FAKE_GAME_JAR
        jar = fs::path(ORVALIS_FAKE_GAME_JAR);
#else
        throw std::runtime_error("the fake game JAR was not built with the tests");
#endif
    }
    WorldVersion version = synthetic().version("1.20.1");
    version.id = std::move(id);
    version.client_jar = read_bytes(*jar);
    return version;
}

std::vector<WorldAsset> GameWorld::generated_assets(std::size_t count, std::size_t size) {
    std::vector<WorldAsset> assets;
    assets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string bytes = fmt::format("asset {:08}\n", i);
        std::uint32_t state = static_cast<std::uint32_t>(i) * 2654435761u + 1;
        while (bytes.size() < size) {
            state = state * 1664525u + 1013904223u;
            bytes.push_back(static_cast<char>('a' + (state >> 24) % 26));
        }
        bytes.resize(std::max(size, bytes.size()));
        assets.push_back({fmt::format("generated/{:03}/object_{:06}.bin", i % 100, i), std::move(bytes)});
    }
    return assets;
}

WorldVersion& GameWorld::add_version(WorldVersion version) {
    auto it = std::find_if(versions_.begin(), versions_.end(), [&](const WorldVersion& v) { return v.id == version.id; });
    if (it != versions_.end()) {
        *it = std::move(version);
        return *it;
    }
    versions_.push_back(std::move(version));
    return versions_.back();
}

WorldVersion& GameWorld::version(std::string_view id) {
    for (auto& v : versions_) {
        if (v.id == id) return v;
    }
    throw std::out_of_range("no version " + std::string(id) + " in the world");
}

const WorldVersion& GameWorld::version(std::string_view id) const {
    return const_cast<GameWorld*>(this)->version(id);
}

std::string GameWorld::manifest_json(const std::string& base_url) const {
    Json versions = Json::array();
    for (const auto& v : versions_) {
        versions.push_back(Json{{"id", v.id},
                                {"type", v.type},
                                {"url", base_url + version_path(v, base_url)},
                                {"time", v.release_time},
                                {"releaseTime", v.release_time},
                                {"sha1", sha1(version_json(v, base_url))},
                                {"complianceLevel", 1}});
    }
    return Json{{"latest", {{"release", latest_release}, {"snapshot", latest_snapshot}}}, {"versions", versions}}.dump();
}

std::string GameWorld::version_json(const WorldVersion& v, const std::string& base_url) const {
    Json libraries = Json::array();
    for (const auto& library : v.libraries) libraries.push_back(library_json(library, base_url));
    const std::string index = asset_index_json(v);
    std::size_t total_size = 0;
    for (const auto& asset : v.assets) total_size += asset.bytes.size();

    Json doc{{"id", v.id},
             {"type", v.type},
             {"mainClass", v.main_class},
             {"libraries", libraries},
             {"downloads",
              {{"client", {{"sha1", sha1(v.client_jar)}, {"size", v.client_jar.size()}, {"url", base_url + client_path(v)}}}}},
             {"assetIndex",
              {{"id", v.asset_index_id},
               {"sha1", sha1(index)},
               {"size", index.size()},
               {"totalSize", total_size},
               {"url", base_url + asset_index_path(v)}}},
             {"assets", v.asset_index_id},
             {"javaVersion", {{"component", v.java_component}, {"majorVersion", v.java_major}}},
             // Keys the launcher does not model; a saved description drops them.
             {"complianceLevel", 1},
             {"minimumLauncherVersion", 21},
             {"logging", {{"client", {{"argument", "-Dlog4j.configurationFile=${path}"}, {"type", "log4j2-xml"}}}}},
             {"releaseTime", v.release_time},
             {"time", v.release_time}};
    if (v.log_config) {
        doc["logging"]["client"]["file"] = Json{{"id", kLogConfigId},
                                                {"sha1", sha1(*v.log_config)},
                                                {"size", v.log_config->size()},
                                                {"url", base_url + log_config_path(v)}};
    }
    if (v.legacy_arguments) {
        doc["minecraftArguments"] =
            "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir "
            "${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
            "--userType ${user_type}";
    } else {
        doc["arguments"] = Json{
            {"game",
             {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
              "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
              "--accessToken", "${auth_access_token}",
              Json{{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}}, {"value", "--demo"}}}},
            {"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}};
    }
    return doc.dump();
}

std::string GameWorld::asset_index_json(const WorldVersion& v) const {
    Json objects = Json::object();
    for (const auto& asset : v.assets) objects[asset.name] = Json{{"hash", asset.hash()}, {"size", asset.bytes.size()}};
    return Json{{"objects", objects}}.dump();
}

std::string GameWorld::version_path(const WorldVersion& v, const std::string& base_url) const {
    return "/v1/packages/" + sha1(version_json(v, base_url)) + "/" + v.id + ".json";
}

std::string GameWorld::client_path(const WorldVersion& v) { return "/v1/objects/" + sha1(v.client_jar) + "/client.jar"; }

std::string GameWorld::asset_index_path(const WorldVersion& v) const {
    return "/v1/packages/" + sha1(asset_index_json(v)) + "/" + v.asset_index_id + ".json";
}

std::string GameWorld::library_path(const WorldLibrary& library, const std::string& classifier) {
    return std::string(kLibrariesPrefix) + "/" + library.artifact_path(classifier);
}

std::string GameWorld::log_config_path(const WorldVersion& v) {
    return "/v1/objects/" + sha1(v.log_config.value_or("")) + "/" + std::string(kLogConfigId);
}

std::string GameWorld::asset_path(const WorldAsset& asset) {
    const std::string hash = asset.hash();
    return std::string(kAssetsPrefix) + "/" + hash.substr(0, 2) + "/" + hash;
}

std::map<std::string, std::string> GameWorld::files(const std::string& base_url) const {
    std::map<std::string, std::string> out;
    const std::string manifest = manifest_json(base_url);
    out[std::string(kManifestPath)] = manifest;
    out[std::string(kFallbackManifestPath)] = manifest;
    for (const auto& v : versions_) {
        out[version_path(v, base_url)] = version_json(v, base_url);
        out[client_path(v)] = v.client_jar;
        out[asset_index_path(v)] = asset_index_json(v);
        if (v.log_config) out[log_config_path(v)] = *v.log_config;
        for (const auto& library : v.libraries) {
            if (library.artifact) out[library_path(library)] = *library.artifact;
            for (const auto& [classifier, bytes] : library.classifiers) out[library_path(library, classifier)] = bytes;
        }
        for (const auto& asset : v.assets) out[asset_path(asset)] = asset.bytes;
    }
    return out;
}

void GameWorld::serve(FixtureServer& server) const {
    for (const auto& [path, bytes] : files(server.base_url())) {
        const bool json = path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0 &&
                          path.rfind(std::string(kAssetsPrefix) + "/", 0) != 0;
        if (json) {
            server.serve_json(path, bytes);
        } else {
            server.serve_file(path, bytes);
        }
    }
}

void GameWorld::write_tree(const fs::path& root, const std::string& base_url) const {
    for (const auto& [path, bytes] : files(base_url)) write_file(root / path.substr(1), bytes);
}

Json GameWorld::endpoint_overrides(const std::string& base_url) {
    return Json{{"version_manifest", base_url + std::string(kManifestPath)},
                {"version_manifest_fallback", base_url + std::string(kFallbackManifestPath)},
                {"libraries", base_url + std::string(kLibrariesPrefix)},
                {"resources", base_url + std::string(kAssetsPrefix)}};
}

std::map<std::string, std::string> GameWorld::installed_files(std::string_view id) const {
    const WorldVersion& v = version(id);
    std::map<std::string, std::string> out;
    out["versions/" + v.id + "/" + v.id + ".jar"] = v.client_jar;
    out["assets/indexes/" + v.asset_index_id + ".json"] = asset_index_json(v);
    if (v.log_config) out["assets/log_configs/" + std::string(kLogConfigId)] = *v.log_config;
    for (const auto& library : v.libraries) {
        auto parsed = jr::from_json<minecraft::version::Library>(library_json(library, ""));
        if (!parsed || !parsed->is_allowed()) continue;
        if (library.artifact) out["libraries/" + library.artifact_path()] = *library.artifact;
        for (const auto& [classifier, bytes] : library.classifiers) {
            out["libraries/" + library.artifact_path(classifier)] = bytes;
        }
    }
    for (const auto& asset : v.assets) {
        const std::string hash = asset.hash();
        out["assets/objects/" + hash.substr(0, 2) + "/" + hash] = asset.bytes;
    }
    return out;
}

// ---------------------------------------------------------------------------

WorldHome::WorldHome() {
    set_env("HOME", (tmp_.path() / "home").string());
    set_env("XDG_DATA_HOME", (tmp_.path() / "data").string());
    sink_ = logging::add_sink([this](const std::string& line, logging::Level) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

WorldHome::WorldHome(const FixtureServer& server) : WorldHome() {
    const Json overrides = GameWorld::endpoint_overrides(server.base_url());
    for (const auto& [key, value] : overrides.items()) endpoints::set(key, value.get<std::string>());
    endpoints_set_ = true;
}

void WorldHome::set_env(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    ::setenv(name, value.c_str(), 1);
}

WorldHome::~WorldHome() {
    logging::remove_sink(sink_);
    if (endpoints_set_) endpoints::reset();
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->value) {
            ::setenv(it->name.c_str(), it->value->c_str(), 1);
        } else {
            ::unsetenv(it->name.c_str());
        }
    }
}

std::vector<std::string> WorldHome::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t WorldHome::count(std::string_view level, std::string_view target, std::string_view message) const {
    const std::string tail = "[" + std::string(level) + "][" + std::string(target) + "] " + std::string(message);
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }));
}

std::vector<std::string> WorldHome::messages(std::string_view level, std::string_view target) const {
    const std::string head = "[" + std::string(level) + "][" + std::string(target) + "] ";
    std::vector<std::string> out;
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        const auto at = line.find(head);
        if (at != std::string::npos) out.push_back(line.substr(at + head.size()));
    }
    return out;
}

}  // namespace orvalis::testing
