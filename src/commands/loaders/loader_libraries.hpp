// The libraries a loader's version description names by Maven coordinate,
// and where they go below the shared "libraries" directory.
//
// Coordinates come from downloaded descriptions, so each part must be usable
// as a path segment before it is joined below "libraries": a coordinate
// that could name a place outside it is refused, never downloaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvalis::commands::mods {

struct MavenCoordinate {
    std::string group;     // "net.fabricmc"
    std::string artifact;  // "fabric-loader"
    std::string version;   // "0.16.9"

    bool operator==(const MavenCoordinate&) const = default;
};

// "group:artifact:version[:more...]" (further parts, such as a classifier,
// are ignored), or nothing when there are fewer than three parts, the group
// has an empty dot-separated part or a separator, or the artifact or version
// is empty, "." or "..", or holds a separator.
std::optional<MavenCoordinate> parse_library_coordinate(std::string_view name);

// "{group with '.' as '/'}/{artifact}/{version}/{artifact}-{version}.jar".
std::string library_jar_path(const MavenCoordinate& coordinate);

}  // namespace orvalis::commands::mods
