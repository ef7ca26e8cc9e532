#include "util/paths.hpp"

#include <fmt/format.h>

#include <vector>

#include "util/json_errors.hpp"

namespace orvalis::paths {
namespace {

Failure unsafe_name(std::string_view name, std::string_view reason) {
    return fail(fmt::format("Unsafe file name {}: {}", json_errors::debug_quoted(name), reason));
}

Failure unsafe_path(std::string_view path, std::string_view reason) {
    return fail(fmt::format("Unsafe relative path {}: {}", json_errors::debug_quoted(path), reason));
}

}  // namespace

Result<std::string> plain_component(std::string_view name) {
    if (name.empty()) return unsafe_name(name, "it is empty");
    if (name.find('\0') != std::string_view::npos) return unsafe_name(name, "it holds a NUL byte");
    if (name == "." || name == "..") return unsafe_name(name, "it names a directory link");
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
        return unsafe_name(name, "it holds a path separator");
    }
    return std::string(name);
}

Result<std::filesystem::path> contained_join(const std::filesystem::path& root,
                                             std::string_view relative) {
    if (relative.empty()) return unsafe_path(relative, "it is empty");
    if (relative.find('\0') != std::string_view::npos) return unsafe_path(relative, "it holds a NUL byte");
    if (relative.find('\\') != std::string_view::npos) return unsafe_path(relative, "it holds a backslash");
    if (relative.front() == '/') return unsafe_path(relative, "it is absolute");

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return unsafe_path(relative, "it leaves its root");
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) return unsafe_path(relative, "it names no file below its root");

    std::filesystem::path joined = root;
    for (std::string_view part : parts) joined /= std::string(part);
    return joined;
}

std::string quoted_path(const std::filesystem::path& path) {
    return json_errors::debug_quoted(path.native());
}

}  // namespace orvalis::paths
