// Laying a child version description (a loader version that names its game
// version in "inheritsFrom") over its parent's complete description.
#pragma once

#include <string>
#include <string_view>

#include "minecraft/version.hpp"
#include "util/json.hpp"

namespace orvalis::commands::launcher {

// The key by which a child library shadows a parent library: "group:artifact"
// of a Maven coordinate; a name without ":" is its own key.
std::string get_library_artifact_name(std::string_view name);

// Merges `child` (the child's file as a JSON value) onto `parent`; the
// result's id is `child_id`. Pure apart from its log lines; cannot fail.
minecraft::version::VersionDetails merge_version_details(minecraft::version::VersionDetails parent,
                                                         const Json& child, const std::string& child_id);

}  // namespace orvalis::commands::launcher
