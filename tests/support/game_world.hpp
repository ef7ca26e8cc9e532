// A synthetic game world for the loopback fixture server: a version
// manifest, version descriptions, client JARs, libraries (with a native
// classifier), asset indexes and asset objects, all small and all with
// correct sizes and SHA-1 digests, and every URL inside the JSON pointing
// back at the server that serves them.
//
//   GameWorld world = GameWorld::synthetic();
//   world.add_version(GameWorld::fake_game_version("fake-1.0"));  // the fake game as client JAR
//   world.serve(server);
//   WorldHome home(world, server);  // temporary HOME, endpoints on the server
//
// Layout on the server (base = server.base_url()):
//   /mc/game/version_manifest_v2.json          the manifest (primary address)
//   /legacy/mc/game/version_manifest_v2.json   the same (fallback address)
//   /v1/packages/<sha1>/<id>.json              a version description
//   /v1/objects/<sha1>/client.jar              a client JAR
//   /v1/packages/<sha1>/<index id>.json        an asset index
//   /maven/<artifact path>                     library JARs
//   /assets/<hh>/<hash>                        asset objects
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_server.hpp"
#include "temp_dir.hpp"
#include "util/json.hpp"

namespace orvalis::testing {

// A ZIP archive with stored (uncompressed) entries, in the given order.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

struct WorldLibrary {
    std::string name;                                // Maven coordinate "group:artifact:version"
    std::optional<std::string> artifact{};           // bytes of the main JAR, when it has one
    std::map<std::string, std::string> classifiers{};  // classifier -> JAR bytes
    Json natives = nullptr;                          // the "natives" map, when any
    Json rules = nullptr;                            // the "rules" array, when any

    // "com/example/alpha/1.0/alpha-1.0.jar", or with "-{classifier}" before ".jar".
    std::string artifact_path(const std::string& classifier = "") const;
};

struct WorldAsset {
    std::string name;   // "minecraft/sounds/click.ogg"
    std::string bytes;
    std::string hash() const;  // SHA-1 hex
};

struct WorldVersion {
    std::string id;
    std::string type = "release";
    std::string main_class = "net.minecraft.client.main.Main";
    std::string client_jar;  // bytes
    std::vector<WorldLibrary> libraries;
    std::string asset_index_id;
    std::vector<WorldAsset> assets;
    std::string release_time = "2023-06-12T13:25:51+00:00";
    // Old descriptions carry "minecraftArguments"; new ones "arguments".
    bool legacy_arguments = false;
    // The bytes of its logging configuration ("client-1.12.xml"), named
    // under "logging" with its SHA-1. Without one the description carries a
    // partial "logging" entry (no file) that the launcher leaves out.
    std::optional<std::string> log_config{};
    // The Java its "javaVersion" asks for, as the vendor names it.
    std::string java_component = "java-runtime-gamma";
    std::uint32_t java_major = 17;
};

class GameWorld {
public:
    static constexpr std::string_view kManifestPath = "/mc/game/version_manifest_v2.json";
    static constexpr std::string_view kFallbackManifestPath = "/legacy/mc/game/version_manifest_v2.json";
    static constexpr std::string_view kLibrariesPrefix = "/maven";
    static constexpr std::string_view kAssetsPrefix = "/assets";

    // Two versions: "1.20.1" (release; three libraries, the third only a
    // native classifier for this system; asset index "5" with three
    // objects) and "23w31a" (snapshot; old-style arguments; the same
    // libraries; asset index "6" with two objects). Latest: 1.20.1 and 23w31a.
    static GameWorld synthetic();
    // A version like 1.20.1 whose client JAR is the fake game (the JAR built
    // with the tests, or the one at `jar`).
    static WorldVersion fake_game_version(std::string id, std::optional<std::filesystem::path> jar = std::nullopt);
    // `count` asset objects of `size` bytes each, with distinct contents.
    static std::vector<WorldAsset> generated_assets(std::size_t count, std::size_t size);

    WorldVersion& add_version(WorldVersion version);
    WorldVersion& version(std::string_view id);
    const WorldVersion& version(std::string_view id) const;
    const std::vector<WorldVersion>& versions() const { return versions_; }
    std::string latest_release;
    std::string latest_snapshot;

    // Documents as served from `base_url`.
    std::string manifest_json(const std::string& base_url) const;
    std::string version_json(const WorldVersion& version, const std::string& base_url) const;
    std::string asset_index_json(const WorldVersion& version) const;

    // Server paths of one version's files.
    std::string version_path(const WorldVersion& version, const std::string& base_url) const;
    static std::string client_path(const WorldVersion& version);
    std::string asset_index_path(const WorldVersion& version) const;
    static std::string library_path(const WorldLibrary& library, const std::string& classifier = "");
    static std::string asset_path(const WorldAsset& asset);
    static constexpr std::string_view kLogConfigId = "client-1.12.xml";
    static std::string log_config_path(const WorldVersion& version);  // when it has one

    // Every file of the world: server path -> bytes.
    std::map<std::string, std::string> files(const std::string& base_url) const;
    // Serves every file on `server` (JSON documents as application/json).
    void serve(FixtureServer& server) const;
    // Writes every file below `root` at its server path, for a standalone
    // server serving that directory at "/".
    void write_tree(const std::filesystem::path& root, const std::string& base_url) const;

    // The endpoint settings that point the launcher at a world on `base_url`:
    // version_manifest, version_manifest_fallback, libraries, resources.
    static Json endpoint_overrides(const std::string& base_url);

    // What an install of `id` leaves below the game directory, relative path
    // -> bytes: the client JAR, the asset index, every library file of the
    // libraries allowed on this system (all classifiers) and every object.
    // The saved description and the marker are not included.
    std::map<std::string, std::string> installed_files(std::string_view id) const;

private:
    std::vector<WorldVersion> versions_;
};

// A launcher home for one test: HOME and XDG_DATA_HOME in a temporary
// directory, the endpoint settings on a server holding a world, and every
// log line captured. Everything is put back when it goes away.
class WorldHome {
public:
    // Only the temporary home and the log capture; endpoints untouched.
    WorldHome();
    // The same, with the endpoint settings on `server`.
    explicit WorldHome(const FixtureServer& server);
    ~WorldHome();
    WorldHome(const WorldHome&) = delete;
    WorldHome& operator=(const WorldHome&) = delete;

    const std::filesystem::path& root() const { return tmp_.path(); }
    std::filesystem::path game_dir() const { return tmp_.path() / "home" / ".orvalis"; }
    std::filesystem::path data_dir() const { return tmp_.path() / "data" / "Orvalis"; }

    // Captured log lines "[time][LEVEL][target] message".
    std::vector<std::string> lines() const;
    // Lines ending with "[LEVEL][target] message".
    std::size_t count(std::string_view level, std::string_view target, std::string_view message) const;
    // Messages logged at `level` to `target`, in order.
    std::vector<std::string> messages(std::string_view level, std::string_view target) const;

private:
    void set_env(const char* name, const std::string& value);

    struct SavedEnv {
        std::string name;
        std::optional<std::string> value;
    };
    TempDir tmp_;
    std::vector<SavedEnv> saved_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    int sink_ = 0;
    bool endpoints_set_ = false;
};

}  // namespace orvalis::testing
