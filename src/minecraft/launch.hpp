// One launch's settled facts and the game's command line built from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "minecraft/version.hpp"
#include "platform/platform.hpp"

namespace orvalis::minecraft::launch {

struct LaunchConfig {
    std::string username;
    std::string uuid;
    std::string access_token;
    std::string version_id;         // the description launched (vanilla or loader id)
    std::string minecraft_version;  // the plain game version underneath
    std::filesystem::path game_dir;  // working directory
    std::filesystem::path base_dir;  // holds versions, libraries, assets
    std::string java_path;
    version::VersionDetails version_details;
    std::optional<std::string> server_address;
    std::vector<std::string> extra_jvm_args;
    std::optional<std::string> mod_loader;
    std::optional<std::uint16_t> server_port;
    std::uint32_t memory_mb = 0;
    bool offline = false;

    std::filesystem::path natives_dir() const;
    std::filesystem::path client_jar() const;
    std::filesystem::path assets_root() const;
    std::filesystem::path library_root() const;

    // Replaces the ${...} placeholders of the description's argument texts.
    std::string resolve_argument_string(const std::string& text) const;
};

// What to spawn: absolute program, arguments after it, variables to drop
// from the inherited environment, working directory.
struct ProcessDescription {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env_remove;
    std::filesystem::path working_dir;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> real_env(const char* name);

// Builds the game's process description. Never fails: missing libraries and
// a missing client JAR are logged and left out. `row` decides the OS-only
// options and the class-path separator.
ProcessDescription build_command(const LaunchConfig& config,
                                 const platform::PlatformRow& row = platform::current(),
                                 const EnvLookup& env = real_env);

// The class path entries of `config` in order (existence-checked).
std::vector<std::string> build_classpath(const LaunchConfig& config,
                                         const platform::PlatformRow& row = platform::current());

// Whether a game version of the form 1.N has N >= minor ("1.17.1" passes
// for 17; "26.1.2", "1.20-pre1" and snapshot ids never pass).
bool version_at_least(const std::string& minecraft_version, std::uint32_t minor);

// The program and every argument in double quotes (a quote inside escaped
// with a backslash), separated by single spaces.
std::string render_command(const ProcessDescription& process);

}  // namespace orvalis::minecraft::launch
