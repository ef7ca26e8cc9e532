#include "commands/mods/response_cache.hpp"

#include <mutex>
#include <optional>

#include "lib/logging.hpp"

namespace orvalis::commands::mods {
namespace {

using modrinth_cache::ModrinthCache;

// MODRINTH_CACHE: empty until the first get_cache of the process. Written
// by get_cache (first load, expiry) and update_cache; the lock is also held
// across the file write so two writes never overlap.
std::mutex MODRINTH_CACHE_MUTEX;
std::optional<ModrinthCache> MODRINTH_CACHE;

}  // namespace

ModrinthCache get_cache(const Clock& clock) {
    std::lock_guard lock(MODRINTH_CACHE_MUTEX);
    if (!MODRINTH_CACHE) MODRINTH_CACHE = ModrinthCache::load_from_disk();
    MODRINTH_CACHE->cleanup_expired(clock.now());
    return *MODRINTH_CACHE;
}

void update_cache(ModrinthCache cache) {
    std::lock_guard lock(MODRINTH_CACHE_MUTEX);
    auto text = modrinth_cache::file_text_within_limit(cache);
    if (!text) {
        // Kept neither on disk nor in memory: the process goes on with the
        // cache it had.
        logging::warn(kModsLogTarget, "Failed to save Modrinth cache: {}", text.error());
        return;
    }
    MODRINTH_CACHE = std::move(cache);
    if (auto saved = ModrinthCache::save_text_to_disk(*text); !saved) {
        logging::warn(kModsLogTarget, "Failed to save Modrinth cache: {}", saved.error());
    }
}

void forget_cache_for_test() {
    std::lock_guard lock(MODRINTH_CACHE_MUTEX);
    MODRINTH_CACHE.reset();
}

}  // namespace orvalis::commands::mods
