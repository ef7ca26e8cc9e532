#include "commands/loaders/created_version_dir.hpp"

namespace orvalis::commands::mods {

CreatedVersionDir::~CreatedVersionDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::error_code CreatedVersionDir::create(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::create_directories(dir, ec)) path_ = dir;
    return ec;
}

}  // namespace orvalis::commands::mods
