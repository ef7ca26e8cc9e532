// Fabric's side of the fixture server: the metadata service's loader lists
// and launcher profiles, and a Maven repository with the loaders' libraries,
// every library with its size and SHA-1, every URL pointing back at the
// server that serves it.
//
//   FabricWorld fabric = FabricWorld::with_fake_loader({"fake-1.0"});
//   fabric.serve(server);
//   for (auto& [key, value] : FabricWorld::endpoint_overrides(server.base_url()).items()) ...
//
// Layout on the server (base = server.base_url()):
//   /fabric/meta/v2/versions/loader/<game>                       the loader list
//   /fabric/meta/v2/versions/loader/<game>/<loader>/profile/json the launcher profile
//   /fabric/maven/<group path>/<artifact>/<version>/<artifact>-<version>.jar
// A game version the world does not know has no loader list (404). The
// loader list and the profiles share a path prefix, so the world is served
// from memory (or a routes file), never written out as a directory tree.
//
// The loader library "net.fabricmc:fabric-loader:<loader>" is the fake
// loader built with the tests: its main class, the profile's `mainClass`,
// starts the fake game's main class, so a profile over a fake-game version
// launches for real.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_server.hpp"
#include "util/json.hpp"

namespace orvalis::testing {

struct FabricLoaderRelease {
    std::string version;
    bool stable = true;
};

struct FabricLibrary {
    std::string name;   // "group:artifact:version"
    std::string bytes;  // the JAR
    bool hashes = true; // list "sha1" and "size" in the profile

    // "<group path>/<artifact>/<version>/<artifact>-<version>.jar".
    std::string path() const;
};

class FabricWorld {
public:
    static constexpr std::string_view kMetaPrefix = "/fabric/meta/v2";
    static constexpr std::string_view kMavenPrefix = "/fabric/maven/";
    static constexpr std::string_view kMainClass = "net.fabricmc.loader.impl.launch.knot.KnotClient";

    // Loaders "0.17.0-beta.1" (unstable, listed first) and "0.16.9" (stable)
    // for each game version, and one small extra library besides the loader.
    static FabricWorld with_fake_loader(std::vector<std::string> game_versions);

    std::vector<std::string> game_versions;
    std::vector<FabricLoaderRelease> loaders;  // in the service's order
    std::vector<FabricLibrary> libraries;      // listed by every profile after the loader itself
    std::string loader_jar;                    // bytes of every loader library

    // "fabric-loader-<loader>-<game>".
    static std::string version_id(std::string_view loader, std::string_view game);
    // The loader library of one loader version.
    FabricLibrary loader_library(std::string_view loader) const;
    // Every library a profile of `loader` lists, the loader first.
    std::vector<FabricLibrary> profile_libraries(std::string_view loader) const;

    static std::string loader_list_path(std::string_view game);
    static std::string profile_path(std::string_view game, std::string_view loader);
    static std::string library_url_path(const FabricLibrary& library);

    Json loader_list_json(std::string_view game) const;
    Json profile_json(std::string_view game, std::string_view loader, const std::string& base_url) const;

    // Every file of the world: server path -> bytes.
    std::map<std::string, std::string> files(const std::string& base_url) const;
    void serve(FixtureServer& server) const;

    // The endpoint settings "fabric_meta" and "fabric_maven" for a world on `base_url`.
    static Json endpoint_overrides(const std::string& base_url);
};

}  // namespace orvalis::testing
