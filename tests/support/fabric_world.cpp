#include "fabric_world.hpp"

#include <stdexcept>

#include "game_world.hpp"
#include "temp_dir.hpp"
#include "util/digest.hpp"

namespace orvalis::testing {

std::string FabricLibrary::path() const {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() < 2) {
        const auto colon = name.find(':', start);
        parts.push_back(name.substr(start, colon - start));
        start = colon + 1;
    }
    std::string group = parts[0];
    for (auto& c : group) {
        if (c == '.') c = '/';
    }
    const std::string version = name.substr(start, name.find(':', start) - start);
    return group + "/" + parts[1] + "/" + version + "/" + parts[1] + "-" + version + ".jar";
}

FabricWorld FabricWorld::with_fake_loader(std::vector<std::string> game_versions) {
    FabricWorld world;
    world.game_versions = std::move(game_versions);
    world.loaders = {{"0.17.0-beta.1", false}, {"0.16.9", true}};
    world.loader_jar = read_file(ORVALIS_FAKE_LOADER_JAR);
    if (world.loader_jar.empty()) throw std::runtime_error("cannot read " + std::string(ORVALIS_FAKE_LOADER_JAR));
    world.libraries = {
        {"net.fabricmc:sponge-mixin:0.15.4+mixin.0.8.7",
         make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"}, {"mixin.txt", "mixin\n"}})}};
    return world;
}

std::string FabricWorld::version_id(std::string_view loader, std::string_view game) {
    return "fabric-loader-" + std::string(loader) + "-" + std::string(game);
}

FabricLibrary FabricWorld::loader_library(std::string_view loader) const {
    return {"net.fabricmc:fabric-loader:" + std::string(loader), loader_jar};
}

std::vector<FabricLibrary> FabricWorld::profile_libraries(std::string_view loader) const {
    std::vector<FabricLibrary> out{loader_library(loader)};
    out.insert(out.end(), libraries.begin(), libraries.end());
    return out;
}

std::string FabricWorld::loader_list_path(std::string_view game) {
    return std::string(kMetaPrefix) + "/versions/loader/" + std::string(game);
}

std::string FabricWorld::profile_path(std::string_view game, std::string_view loader) {
    return loader_list_path(game) + "/" + std::string(loader) + "/profile/json";
}

std::string FabricWorld::library_url_path(const FabricLibrary& library) {
    return std::string(kMavenPrefix) + library.path();
}

Json FabricWorld::loader_list_json(std::string_view game) const {
    Json list = Json::array();
    for (const auto& loader : loaders) {
        list.push_back({{"loader",
                         {{"separator", "."},
                          {"build", 1},
                          {"maven", "net.fabricmc:fabric-loader:" + loader.version},
                          {"version", loader.version},
                          {"stable", loader.stable}}},
                        {"intermediary", {{"version", std::string(game)}, {"stable", true}}}});
    }
    return list;
}

Json FabricWorld::profile_json(std::string_view game, std::string_view loader, const std::string& base_url) const {
    Json libs = Json::array();
    for (const auto& library : profile_libraries(loader)) {
        Json entry = {{"name", library.name}, {"url", base_url + std::string(kMavenPrefix)}};
        if (library.hashes) {
            entry["sha1"] = digest::hex_digest(digest::Algorithm::Sha1, library.bytes);
            entry["size"] = library.bytes.size();
        }
        libs.push_back(std::move(entry));
    }
    return Json{{"id", version_id(loader, game)},
                {"inheritsFrom", std::string(game)},
                {"releaseTime", "2024-11-20T10:00:00+0000"},
                {"time", "2024-11-20T10:00:00+0000"},
                {"type", "release"},
                {"mainClass", std::string(kMainClass)},
                {"arguments", {{"game", Json::array()}, {"jvm", Json::array()}}},
                {"libraries", std::move(libs)}};
}

std::map<std::string, std::string> FabricWorld::files(const std::string& base_url) const {
    std::map<std::string, std::string> out;
    for (const auto& game : game_versions) {
        out[loader_list_path(game)] = loader_list_json(game).dump();
        for (const auto& loader : loaders) {
            out[profile_path(game, loader.version)] = profile_json(game, loader.version, base_url).dump();
            for (const auto& library : profile_libraries(loader.version)) {
                out[library_url_path(library)] = library.bytes;
            }
        }
    }
    return out;
}

void FabricWorld::serve(FixtureServer& server) const {
    for (const auto& [path, bytes] : files(server.base_url())) {
        if (path.rfind(kMetaPrefix, 0) == 0) {
            server.serve_json(path, bytes);
        } else {
            server.serve_file(path, bytes);
        }
    }
}

Json FabricWorld::endpoint_overrides(const std::string& base_url) {
    return Json{{"fabric_meta", base_url + std::string(kMetaPrefix)},
                {"fabric_maven", base_url + std::string(kMavenPrefix)}};
}

}  // namespace orvalis::testing
