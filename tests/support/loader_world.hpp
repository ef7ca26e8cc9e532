// The mod-loader pieces of the test world, beside the game world
// (game_world.hpp): the Forge 1.8.9 installer (a ZIP built at test time
// around an install profile made from a small table of libraries, the
// libraries served with their checksums), the NeoForge installers (copies of
// the fake installer built with the tests, one per build, told by an entry
// of their own what to do), and the plain game versions the loaders
// inherit from, whose client is the fake game.
//
//   GameWorld world = GameWorld::synthetic();
//   LoaderWorld loaders = LoaderWorld::standard();
//   loaders.add_parent_versions(world);
//   world.serve(server);
//   loaders.serve(server);
//   endpoints: GameWorld::endpoint_overrides + loaders.endpoint_overrides(base)
//
// Layout on the server:
//   /forge-maven/net/minecraftforge/forge/<build>/forge-<build>-installer.jar (+ ".md5", ".sha1")
//   /forge-maven/<library path>           Forge's own libraries ("universal" for forge itself)
//   /maven/<library path>                 libraries of the game's library host
//   /neoforge-maven/releases/net/neoforged/neoforge/<b>/neoforge-<b>-installer.jar
//                                         (+ ".md5", ".sha1", ".sha256", ".sha512")
// as the real repositories publish them: the Forge one has no ".sha256"
// for this 2016 build.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_server.hpp"
#include "game_world.hpp"
#include "mod_repository.hpp"
#include "util/json.hpp"

namespace orvalis::testing {

// One library of the Forge install profile.
struct ForgeLibrary {
    std::string name;                 // "group:artifact:version"
    std::string bytes;                // the JAR served
    // The profile's "url": a root on the server ("{base}" is replaced by the
    // server's base URL); none: the game's library host.
    std::optional<std::string> root{};
    // The profile's "checksums" ("{sha1}" is replaced by the JAR's SHA-1).
    Json checksums = nullptr;
    Json rules = nullptr;
    bool served = true;               // false: the server answers 404 for it
};

class LoaderWorld {
public:
    static constexpr std::string_view kForgeMaven = "/forge-maven";
    static constexpr std::string_view kNeoForgeMaven = "/neoforge-maven";
    static constexpr const char* kForgeId = "1.8.9-forge1.8.9-11.15.1.2318-1.8.9";

    // Forge with five libraries (Forge's own from its repository root given
    // with a trailing slash; two from the game's library host without
    // checksums; one from a root ending in two slashes with two checksums;
    // one dropped by a macOS "disallow" rule) and the four NeoForge builds.
    static LoaderWorld standard();

    std::vector<ForgeLibrary> forge_libraries;
    // Extra members of versionInfo (replacing the defaults), or a whole
    // install profile to use instead.
    Json version_info_overrides = Json::object();
    std::optional<std::string> raw_forge_installer{};
    // NeoForge installer properties per build (see the fake installer).
    std::map<std::string, std::map<std::string, std::string>> neoforge_properties;

    // Adds "1.8.9" (legacy arguments) and "1.21.1", "1.21.4", "1.21.11",
    // "26.1.2" to `world`, each with the fake game as client.
    static void add_parent_versions(GameWorld& world);
    // The modern ones of those, the versions NeoForge builds exist for.
    static std::vector<std::string> modern_parent_versions();

    Json forge_install_profile(const std::string& base_url) const;
    std::string forge_installer(const std::string& base_url) const;
    // The fake NeoForge installer with these properties inside.
    static std::string neoforge_installer(const std::map<std::string, std::string>& properties);
    std::string neoforge_installer_for(const std::string& build) const;

    static std::string forge_installer_path();
    static std::string neoforge_installer_path(const std::string& build);
    // Where a library of the profile is served (its "universal" name for Forge).
    static std::string forge_library_path(const ForgeLibrary& library);

    // The mod repository's "fabric-api" project: for each game version a beta
    // "0.103.0+{game}" listed first, then the release "0.102.0+{game}" with a
    // sources file before its primary JAR (whose digests are `digests`).
    static RepoProject fabric_api_project(const std::vector<std::string>& game_versions,
                                          RepoFile::Digests digests = RepoFile::Digests::Both);

    // The installers (with the digest files their repositories publish) and
    // the Forge libraries as served from `base_url`: server path -> bytes.
    std::map<std::string, std::string> files(const std::string& base_url) const;
    void serve(FixtureServer& server) const;
    // forge_maven, neoforge_maven, and every installer's trusted SHA-256.
    Json endpoint_overrides(const std::string& base_url) const;
};

}  // namespace orvalis::testing
