// The mod repository's response cache file ("modrinth_cache.json"): read as
// the mod commands read it at start, cleaned of expired entries, and written
// back; what was written must read again.
#include <chrono>
#include <cstdlib>

#include "commands/mods/modrinth_cache.hpp"
#include "fuzz_target.hpp"

namespace cache = orvalis::modrinth_cache;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = cache::parse_file_text(orvalis::fuzz::as_text(data, size));
    if (!parsed) return 0;
    // A fixed "now": 2025-06-01T00:00:00Z.
    parsed->cleanup_expired(std::chrono::system_clock::time_point(std::chrono::seconds(1748736000)));
    if (!cache::parse_file_text(cache::to_file_text(*parsed))) std::abort();
    return 0;
}
