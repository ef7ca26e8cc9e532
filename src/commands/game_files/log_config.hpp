// The game's logging configuration. Descriptions from 1.7 on name a log4j
// configuration file under "logging" -> "client"; for the versions that
// ship a log4j open to remote code through chat messages, it is what keeps
// a player who joins a hostile server safe. The install downloads it to
// "assets/log_configs/<id>" (checked by its SHA-1, like the asset index),
// the integrity check and repair treat it the same way, and the launch
// passes its argument among the JVM options.
#pragma once

#include <filesystem>

#include "downloading/effects.hpp"
#include "minecraft/version.hpp"
#include "util/result.hpp"

namespace orvalis::commands::log_config {

// Makes sure the configuration `details` names is present below
// `game_dir` with its SHA-1: nothing to do without one, kept when it
// verifies, downloaded (replacing what is there) otherwise. Fails with
// "Invalid logging configuration id: {}" or "Failed to download logging
// configuration: {}", leaving no partial file behind.
Status ensure_present(const std::filesystem::path& game_dir, const minecraft::version::VersionDetails& details,
                      const downloading::Effects& effects = {});

// Whether the configuration is missing or differs from its SHA-1 (false
// when the description names none).
bool needs_download(const std::filesystem::path& game_dir, const minecraft::version::VersionDetails& details);

}  // namespace orvalis::commands::log_config
