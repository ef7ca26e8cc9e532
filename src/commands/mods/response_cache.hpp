// The process-wide copy of the mod repository response cache. A user takes
// a whole copy with `get_cache`, looks up and adds entries in its copy, and
// hands the copy back with `update_cache`, which replaces the process-wide
// cache and rewrites "modrinth_cache.json". Neither reports a failure: a
// cache that cannot be read or written only costs requests.
#pragma once

#include "commands/mods/modrinth_cache.hpp"
#include "util/clock.hpp"

namespace orvalis::commands::mods {

inline constexpr std::string_view kModsLogTarget = "orvalis_lib::commands::mods";

// Loads the file on the first call of the process, drops expired entries
// (on every call) and answers a deep copy.
modrinth_cache::ModrinthCache get_cache(const Clock& clock = system_clock());

// Installs `cache` as the process-wide cache and writes the file; a failed
// write is logged. A cache too large for its file (kMaxFileSize) is refused
// with a warning: the process-wide cache and the file stay as they were.
void update_cache(modrinth_cache::ModrinthCache cache);

// Forgets the process-wide cache, as at process start (tests of a restart).
void forget_cache_for_test();

}  // namespace orvalis::commands::mods
