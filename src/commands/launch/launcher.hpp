// The launch: from the page's Play request for a profile to a running game
// watched by its monitor (game_process.hpp).
//
// launch_game resolves the profile and its account, prepares the game
// directory, makes sure the loader's version is installed (reinstalling it
// once, silently, when it went missing), loads the merged version
// description, picks the Java, brings the native libraries up to date,
// builds the command line and spawns the game. It answers once the game runs
// or with the first step's failure; every stage's duration is logged as a
// "[LAUNCH TIMING]" line so slow launches can be explained from a log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/launch/servers_dat.hpp"
#include "util/result.hpp"

namespace orvalis::commands::launcher {

// The arguments of launch_game, as the page sends them.
struct LaunchRequest {
    std::string profileId;
    std::string version;   // the game version; for a loader profile the vanilla version underneath
    std::string javaPath;  // a Java executable, "auto" or empty
    std::uint32_t memory = 0;  // maximum heap, MiB
    std::optional<std::string> modLoader;  // "fabric", "forge", "neoforge"; other texts select no loader
    std::optional<std::string> serverAddress;
    std::optional<std::uint16_t> serverPort;
    std::vector<PartnerServerInfo> partners;
};

// Runs the whole launch. Answers once the game process has been spawned and
// its monitor started, or with the failure of the first step that failed.
Status launch_game(const LaunchRequest& request);

// The vanilla version underneath the launched version: `chain_root`, the
// version its "inheritsFrom" chain ends with, when it inherits; else the
// requested version for a Fabric, Forge or NeoForge profile; else the
// launched id itself. Never cut out of an id: loader versions hold "-"
// ("fabric-loader-0.17.0-beta.1-1.21.1").
std::string base_minecraft_version(const std::string& launch_version_id, const std::string& chain_root,
                                   const std::optional<std::string>& mod_loader, const std::string& version);

// The extra Java arguments of the settings: split at every run of Unicode
// white space, empty pieces dropped. Quotes mean nothing.
std::vector<std::string> split_extra_java_args(std::string_view text);

// How the launch log shows the access token: "[REDACTED (N chars)]", or
// "(empty)".
std::string shown_token(std::string_view token);

// Binds launch_game, is_game_running, kill_game and get_game_crash_info.
void register_launcher_commands();

}  // namespace orvalis::commands::launcher
