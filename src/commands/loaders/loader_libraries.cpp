#include "commands/loaders/loader_libraries.hpp"

#include <fmt/format.h>

#include <vector>

#include "util/paths.hpp"

namespace orvalis::commands::mods {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool plain(std::string_view segment) { return paths::plain_component(segment).ok(); }

}  // namespace

std::optional<MavenCoordinate> parse_library_coordinate(std::string_view name) {
    const auto parts = split(name, ':');
    if (parts.size() < 3) return std::nullopt;
    for (const auto group_part : split(parts[0], '.')) {
        if (!plain(group_part)) return std::nullopt;
    }
    if (!plain(parts[1]) || !plain(parts[2])) return std::nullopt;
    return MavenCoordinate{std::string(parts[0]), std::string(parts[1]), std::string(parts[2])};
}

std::string library_jar_path(const MavenCoordinate& coordinate) {
    std::string group_path = coordinate.group;
    for (auto& c : group_path) {
        if (c == '.') c = '/';
    }
    return fmt::format("{}/{}/{}/{}-{}.jar", group_path, coordinate.artifact, coordinate.version, coordinate.artifact,
                       coordinate.version);
}

}  // namespace orvalis::commands::mods
