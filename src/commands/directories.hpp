// The launcher's two places on disk:
//  - the launcher data directory: <per-user data dir>/Orvalis (./Orvalis when
//    the platform reports none): settings, accounts, profiles, logs, Java
//    runtimes, caches;
//  - the game directory: <home>/.orvalis (./.orvalis without a home):
//    versions, libraries, assets, one directory per profile.
// Computing them creates nothing unless the name says so.
#pragma once

#include <filesystem>
#include <string>

namespace orvalis::commands {

std::filesystem::path get_data_dir();
std::filesystem::path get_game_dir();

// <data dir>/settings.json, creating the data directory first (a failure
// to create it is ignored and shows up when the file is read or written).
std::filesystem::path get_settings_path();

// A path as text for the page: UTF-8 with invalid sequences replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace orvalis::commands
