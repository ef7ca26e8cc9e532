#include "minecraft/assets.hpp"

#include <system_error>

#include "util/disk_failure.hpp"
#include "util/paths.hpp"

namespace orvalis::minecraft::assets {
namespace {

Status create_all(const std::filesystem::path& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) return fail(disk_failure::directory_failure(ec, directory));
    return {};
}

}  // namespace

Result<std::filesystem::path> log_config_path(const std::filesystem::path& base_dir, std::string_view id) {
    auto name = paths::plain_component(id);
    if (!name) return name.failure();
    return base_dir / "assets" / "log_configs" / *name;
}

std::filesystem::path AssetManager::get_indexes_dir() const { return base_dir_ / "assets" / "indexes"; }

std::filesystem::path AssetManager::get_objects_dir() const { return base_dir_ / "assets" / "objects"; }

Status AssetManager::ensure_directories() const {
    if (auto created = create_all(get_indexes_dir()); !created) return created;
    return create_all(get_objects_dir());
}

}  // namespace orvalis::minecraft::assets
