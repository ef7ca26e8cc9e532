// The mod repository answers the launcher asks for most often, kept for an
// hour in "modrinth_cache.json" in the launcher data directory so they are
// reused across restarts: the version lists of one project for one game
// version and loader, and the compatibility summaries of the preset mods.
//
// `ModrinthCache` is a plain value. The process-wide copy and its two
// accessors (`get_cache`, `update_cache`) live with the mod commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/mods/modrinth_records.hpp"
#include "commands/mods/modrinth_results.hpp"
#include "util/clock.hpp"
#include "util/json_reader.hpp"
#include "util/result.hpp"

namespace orvalis::modrinth_cache {

inline constexpr std::string_view kLogTarget = "orvalis_lib::modrinth_cache";
inline constexpr std::string_view kFileName = "modrinth_cache.json";
// An entry is used while it is younger than this, counted in whole seconds.
inline constexpr std::chrono::seconds kMaxAge{3600};
// The largest cache file read or written. Real caches hold a few small
// version lists and summaries; a file this large could only come from
// answers no repository sends, and would slow down every mod command.
inline constexpr std::uint64_t kMaxFileSize = 16ull * 1024 * 1024;
// How far ahead of the clock a stamp may be and still count (the clock was
// set back since it was written).
inline constexpr std::chrono::hours kMaxClockSetBack{24};

using TimePoint = std::chrono::system_clock::time_point;

// When an entry was stored: written in RFC 3339 with "Z", read with any offset.
struct CacheStamp {
    TimePoint value{};
    bool operator==(const CacheStamp&) const = default;
};

}  // namespace orvalis::modrinth_cache

namespace orvalis::jr {
template <>
struct Codec<modrinth_cache::CacheStamp> {
    static ReadResult<modrinth_cache::CacheStamp> read(const Node& n);
    static OJson write(const modrinth_cache::CacheStamp& stamp);
};
}  // namespace orvalis::jr

namespace orvalis::modrinth_cache {

template <class T, const char* Name>
struct CachedEntry {
    T data{};
    CacheStamp cached_at{};

    static constexpr std::string_view json_name = Name;
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("data", &CachedEntry::data), jr::field("cached_at", &CachedEntry::cached_at));
    }
    bool operator==(const CachedEntry&) const = default;
};

inline constexpr char kCachedProjectName[] = "CachedProject";
inline constexpr char kCachedVersionsName[] = "CachedVersions";
inline constexpr char kCachedCompatibilityName[] = "CachedCompatibility";

using CachedProject = CachedEntry<commands::mods::ModrinthProject, kCachedProjectName>;
using CachedVersions = CachedEntry<std::vector<commands::mods::ModrinthVersion>, kCachedVersionsName>;
using CachedCompatibility = CachedEntry<commands::mods::ModCompatibility, kCachedCompatibilityName>;

// Whether an entry stored at `cached_at` may still be used at `now`: one
// younger than kMaxAge, or stamped in the future by at most
// kMaxClockSetBack. A stamp further away either way (a corrupt file) is
// expired.
bool is_fresh(TimePoint cached_at, TimePoint now);

// "{project}:{game version}:{loader}", each exactly as given.
std::string versions_key(std::string_view project, std::string_view game_version, std::string_view loader);

struct ModrinthCache {
    std::map<std::string, CachedProject> projects;
    std::map<std::string, CachedCompatibility> compatibility;
    std::map<std::string, CachedVersions> versions;

    static constexpr std::string_view json_name = "ModrinthCache";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("projects", &ModrinthCache::projects),
                               jr::field("compatibility", &ModrinthCache::compatibility),
                               jr::field("versions", &ModrinthCache::versions));
    }
    bool operator==(const ModrinthCache&) const = default;

    // <data dir>/modrinth_cache.json, computed afresh; nothing is created.
    static std::filesystem::path get_cache_path();

    // A copy of a fresh cached list (possibly empty), or nothing.
    std::optional<std::vector<commands::mods::ModrinthVersion>> get_versions(std::string_view project,
                                                                             std::string_view game_version,
                                                                             std::string_view loader,
                                                                             const Clock& clock = system_clock()) const;
    void cache_versions(std::string_view project, std::string_view game_version, std::string_view loader,
                        std::vector<commands::mods::ModrinthVersion> list, const Clock& clock = system_clock());

    std::optional<commands::mods::ModCompatibility> get_compatibility(std::string_view slug,
                                                                      const Clock& clock = system_clock()) const;
    void cache_compatibility(std::string_view slug, commands::mods::ModCompatibility compatibility,
                             const Clock& clock = system_clock());

    // The file's cache, or an empty one (with a warning) when the file
    // cannot be read or parsed or is larger than kMaxFileSize; a missing
    // file is empty without a word.
    static ModrinthCache load_from_disk();
    // Writes the whole cache, replacing the file atomically. A cache whose
    // file would be larger than kMaxFileSize is not written.
    Status save_to_disk() const;
    // Writes text made by file_text_within_limit.
    static Status save_text_to_disk(std::string_view text);
    // Drops every entry that has expired at `now`.
    void cleanup_expired(TimePoint now);
};

// The file's text: two-space pretty JSON, no final line feed.
std::string to_file_text(const ModrinthCache& cache);
// The file's text, or "the cache would take {} bytes, more than {}" when it
// is larger than kMaxFileSize.
Result<std::string> file_text_within_limit(const ModrinthCache& cache);
Result<ModrinthCache> parse_file_text(std::string_view text);

}  // namespace orvalis::modrinth_cache
