// Locates the shared acceptance data (real third-party sample files kept
// beside the repository, never inside it). Tests that use it skip when it
// is absent.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace orvalis::testing {

inline std::optional<std::filesystem::path> acceptance_dir() {
    if (const char* env = std::getenv("ORVALIS_ACCEPTANCE_DIR"); env && *env) {
        if (std::filesystem::is_directory(env)) return std::filesystem::path(env);
        return std::nullopt;
    }
    auto dir = std::filesystem::path(ORVALIS_SOURCE_DIR) / ".." / "shared" / "acceptance";
    if (std::filesystem::is_directory(dir)) return dir;
    return std::nullopt;
}

}  // namespace orvalis::testing
