#include "commands/mods/modrinth_cache.hpp"

#include <fmt/format.h>

#include <system_error>

#include "commands/profiles/directories.hpp"
#include "commands/profiles/profile_dirs.hpp"
#include "lib/logging.hpp"
#include "util/store_file.hpp"
#include "util/time_format.hpp"

namespace orvalis::jr {

ReadResult<modrinth_cache::CacheStamp> Codec<modrinth_cache::CacheStamp>::read(const Node& n) {
    if (n.kind != Node::Kind::String) return detail::type_error(n, "an RFC 3339 formatted date and time string");
    auto parsed = time_format::parse_rfc3339(n.string);
    if (!parsed) return ReadError{parsed.error(), n.end};
    return modrinth_cache::CacheStamp{parsed.value()};
}

OJson Codec<modrinth_cache::CacheStamp>::write(const modrinth_cache::CacheStamp& stamp) {
    return time_format::store_time(stamp.value);
}

}  // namespace orvalis::jr

namespace orvalis::modrinth_cache {
namespace {

namespace fs = std::filesystem;
using commands::mods::ModCompatibility;
using commands::mods::ModrinthVersion;

template <class Map>
void drop_expired(Map& map, TimePoint now) {
    std::erase_if(map, [&](const auto& entry) { return !is_fresh(entry.second.cached_at.value, now); });
}

}  // namespace

bool is_fresh(TimePoint cached_at, TimePoint now) {
    // The stamp comes from a file anything may have written: it is compared
    // with bounds near `now` rather than subtracted from it, which would
    // overflow for a stamp centuries away. Fresh while younger than the
    // maximum age (3599.9 s is fresh, 3600.0 is not), and when stamped ahead
    // of a clock that was set back; a stamp further ahead than that cannot
    // be a time this launcher wrote and counts as expired.
    return cached_at > now - kMaxAge && cached_at <= now + kMaxClockSetBack;
}

std::string versions_key(std::string_view project, std::string_view game_version, std::string_view loader) {
    return fmt::format("{}:{}:{}", project, game_version, loader);
}

fs::path ModrinthCache::get_cache_path() { return commands::get_data_dir() / kFileName; }

std::optional<std::vector<ModrinthVersion>> ModrinthCache::get_versions(std::string_view project,
                                                                        std::string_view game_version,
                                                                        std::string_view loader,
                                                                        const Clock& clock) const {
    const auto found = versions.find(versions_key(project, game_version, loader));
    if (found == versions.end() || !is_fresh(found->second.cached_at.value, clock.now())) return std::nullopt;
    return found->second.data;
}

void ModrinthCache::cache_versions(std::string_view project, std::string_view game_version, std::string_view loader,
                                   std::vector<ModrinthVersion> list, const Clock& clock) {
    versions.insert_or_assign(versions_key(project, game_version, loader),
                              CachedVersions{std::move(list), CacheStamp{clock.now()}});
}

std::optional<ModCompatibility> ModrinthCache::get_compatibility(std::string_view slug, const Clock& clock) const {
    const auto found = compatibility.find(std::string(slug));
    if (found == compatibility.end() || !is_fresh(found->second.cached_at.value, clock.now())) return std::nullopt;
    return found->second.data;
}

void ModrinthCache::cache_compatibility(std::string_view slug, ModCompatibility summary, const Clock& clock) {
    compatibility.insert_or_assign(std::string(slug), CachedCompatibility{std::move(summary), CacheStamp{clock.now()}});
}

std::string to_file_text(const ModrinthCache& cache) { return to_pretty(jr::to_ojson(cache)); }

Result<std::string> file_text_within_limit(const ModrinthCache& cache) {
    std::string text = to_file_text(cache);
    if (text.size() > kMaxFileSize) {
        return fail(fmt::format("the cache would take {} bytes, more than {}", text.size(), kMaxFileSize));
    }
    return text;
}

Result<ModrinthCache> parse_file_text(std::string_view text) { return jr::from_text<ModrinthCache>(text); }

ModrinthCache ModrinthCache::load_from_disk() {
    const fs::path path = get_cache_path();
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return {};
    // A larger file fails with "{size} bytes, more than {kMaxFileSize}".
    auto text = store_file::read_all(path, kMaxFileSize);
    if (!text) {
        logging::warn(kLogTarget, "Failed to read cache file: {}, starting fresh", text.error());
        return {};
    }
    auto parsed = parse_file_text(text.value());
    if (!parsed) {
        logging::warn(kLogTarget, "Failed to parse cache file: {}, starting fresh", parsed.error());
        return {};
    }
    logging::info(kLogTarget, "Loaded Modrinth cache from disk");
    return std::move(parsed).value();
}

Status ModrinthCache::save_to_disk() const {
    auto text = file_text_within_limit(*this);
    if (!text) return fail(fmt::format("Failed to write cache file: {}", text.error()));
    return save_text_to_disk(*text);
}

Status ModrinthCache::save_text_to_disk(std::string_view text) {
    const fs::path path = get_cache_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(fmt::format("Failed to create cache directory: {}", commands::profile_dirs::os_error_text(ec)));
    // Replaced through a temporary sibling: a launcher stopped mid-write
    // must not leave a torn cache for the next start.
    if (auto written = store_file::replace(path, text, 0644); !written) {
        return fail(fmt::format("Failed to write cache file: {}", written.error()));
    }
    logging::debug(kLogTarget, "Saved Modrinth cache to disk");
    return {};
}

void ModrinthCache::cleanup_expired(TimePoint now) {
    drop_expired(projects, now);
    drop_expired(compatibility, now);
    drop_expired(versions, now);
    logging::debug(kLogTarget, "Cleaned up expired cache entries");
}

}  // namespace orvalis::modrinth_cache
