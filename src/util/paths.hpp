// The one gate every outside name passes before it touches the disk.
//
// Profile ids, version ids, artifact paths from version descriptions, archive
// entries and file names chosen by servers are all written by someone else.
// Before any file operation they go through `plain_component` (a single name
// inside a known directory) or `contained_join` (a relative path below a
// root), so none of them can reach outside the launcher's directories.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace orvalis::paths {

// Accepts a single plain path component and answers it unchanged. Rejects the
// empty name, "." and "..", and any name holding '/', '\\' or a NUL byte. The
// backslash is refused too: it separates components on some systems, so a
// name with one would mean different things on different machines.
Result<std::string> plain_component(std::string_view name);

// Joins `relative` below `root` after lexical normalisation: empty and "."
// components are dropped, ".." removes the component before it. Rejects
// absolute paths, paths that climb above `root`, paths holding '\\' or a NUL
// byte, and paths that name `root` itself (nothing, ".", "a/.."). The answer
// is `root` followed by the normalised components; it never holds "..".
// The check is lexical: symbolic links inside `root` are not followed.
Result<std::filesystem::path> contained_join(const std::filesystem::path& root,
                                             std::string_view relative);

// A path as messages and log lines show it: between double quotes, with
// backslash escapes for double quotes, backslashes and control characters.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace orvalis::paths
