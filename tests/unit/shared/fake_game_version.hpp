// A small installed version whose client JAR is the fake game, for tests
// that launch it through the real pipeline. Its client and asset index point
// at a closed loopback port: an installed version is never fetched again.
#pragma once

#include <filesystem>
#include <string>

#include "temp_dir.hpp"
#include "util/json.hpp"

namespace orvalis::testing {

// The version description: the fake game's main class, the given game
// arguments (with no JVM arguments of its own) and libraries.
inline Json fake_game_version(const std::string& id, Json game_arguments, Json libraries = Json::array()) {
    return {{"id", id},
            {"type", "release"},
            {"mainClass", ORVALIS_FAKE_GAME_MAIN_CLASS},
            {"arguments", {{"game", std::move(game_arguments)}, {"jvm", Json::array()}}},
            {"libraries", std::move(libraries)},
            {"downloads",
             {{"client", {{"sha1", std::string(40, '0')}, {"size", 1}, {"url", "http://127.0.0.1:9/client.jar"}}}}},
            {"assetIndex",
             {{"id", "5"},
              {"sha1", std::string(40, '0')},
              {"size", 2},
              {"totalSize", 3},
              {"url", "http://127.0.0.1:9/5.json"}}},
            {"assets", "5"}};
}

// Installs `description` under versions/<id>/ of `game_dir`, with the fake
// game as its client JAR.
inline void install_fake_game_version(const std::filesystem::path& game_dir, const Json& description) {
    const std::string id = description.at("id");
    write_file(game_dir / "versions" / id / (id + ".json"), description.dump(2));
    std::filesystem::copy_file(ORVALIS_FAKE_GAME_JAR, game_dir / "versions" / id / (id + ".jar"),
                               std::filesystem::copy_options::overwrite_existing);
}

// The value following `name` in the arguments the fake game recorded.
inline std::string argument_after(const Json& args, const std::string& name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) return args[i + 1];
    }
    return "(missing)";
}

}  // namespace orvalis::testing
