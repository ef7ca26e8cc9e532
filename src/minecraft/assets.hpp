// The layout of the shared assets directory below the game directory:
// assets/indexes holds one index file per index id, assets/objects holds the
// objects at objects/HH/HASH (HH: the hash's first two characters).
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace orvalis::minecraft::assets {

// base_dir/assets/log_configs/<id>: where a version's logging configuration
// lives. Fails when the id (from the version description) is not one plain
// file name.
Result<std::filesystem::path> log_config_path(const std::filesystem::path& base_dir, std::string_view id);

class AssetManager {
public:
    explicit AssetManager(std::filesystem::path base_dir) : base_dir_(std::move(base_dir)) {}

    // base_dir/assets/indexes; creates nothing.
    std::filesystem::path get_indexes_dir() const;
    // base_dir/assets/objects; creates nothing.
    std::filesystem::path get_objects_dir() const;

    // Creates the indexes directory, then the objects directory, with any
    // missing parents. Existing directories are fine. The first failure is
    // answered (as the I/O error text) and the second is then not attempted.
    Status ensure_directories() const;

private:
    std::filesystem::path base_dir_;
};

}  // namespace orvalis::minecraft::assets
