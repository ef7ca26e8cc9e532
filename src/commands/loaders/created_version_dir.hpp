// The version directory a loader install makes for the version it installs.
// Its name alone would pass for an installed loader version (for the page's
// detection and for the launch), so one the install made goes again unless
// the install completes, whichever way it ends.
#pragma once

#include <filesystem>
#include <system_error>

namespace orvalis::commands::mods {

class CreatedVersionDir {
public:
    CreatedVersionDir() = default;
    CreatedVersionDir(const CreatedVersionDir&) = delete;
    CreatedVersionDir& operator=(const CreatedVersionDir&) = delete;
    // Removes the directory with everything in it, unless kept.
    ~CreatedVersionDir();

    // Creates `dir` and its missing parents; when this call made `dir`, it
    // is removed again at the end. Answers the error of the creation.
    std::error_code create(const std::filesystem::path& dir);
    // The install completed: the directory stays.
    void keep() { path_.clear(); }

private:
    std::filesystem::path path_;
};

}  // namespace orvalis::commands::mods
