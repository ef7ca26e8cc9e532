#include "commands/mods/modrinth_cache.hpp"

#include <gtest/gtest.h>

#include "launcher_home.hpp"
#include "commands/mods/response_cache.hpp"
#include "fixed_clock.hpp"
#include "log_capture.hpp"

namespace orvalis::modrinth_cache {
namespace {

namespace fs = std::filesystem;
using commands::mods::get_cache;
using commands::mods::ModCompatibility;
using commands::mods::ModrinthVersion;
using commands::mods::update_cache;
using std::chrono::seconds;
using testing::FixedClock;
using testing::LogCapture;
using testing::read_file;
using testing::write_file;

const TimePoint kStart = TimePoint(seconds(1750000000));  // 2025-06-15T15:06:40Z

ModrinthVersion version_named(const std::string& id, const std::string& type = "release") {
    ModrinthVersion v;
    v.id = id;
    v.project_id = "P";
    v.name = id;
    v.version_number = id;
    v.version_type = type;
    return v;
}

class ResponseCache : public testing::LauncherHome {
protected:
    ResponseCache() { commands::mods::forget_cache_for_test(); }
    ~ResponseCache() override { commands::mods::forget_cache_for_test(); }

    fs::path cache_file() const { return data_dir() / "modrinth_cache.json"; }
    static std::string file_with(const std::string& compatibility_stamp) {
        return R"({"projects":{},"compatibility":{"sodium":{"data":{"slug":"sodium","name":"Sodium","description":"d",)"
               R"("supported_versions":["1.21.1"],"supports_fabric":true},"cached_at":")" +
               compatibility_stamp + R"("}},"versions":{}})";
    }
};

TEST_F(ResponseCache, WithoutAFileStartsEmptyQuietlyAndTheFirstUpdateCreatesIt) {
    LogCapture log(kLogTarget);
    const auto cache = get_cache(FixedClock(kStart));
    EXPECT_EQ(cache, ModrinthCache{});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"DEBUG Cleaned up expired cache entries"});
    EXPECT_FALSE(fs::exists(data_dir()));

    update_cache(cache);
    EXPECT_EQ(read_file(cache_file()), "{\n  \"projects\": {},\n  \"compatibility\": {},\n  \"versions\": {}\n}");
}

TEST_F(ResponseCache, AFileThatDoesNotReadIsDroppedWholeWithAWarning) {
    struct Case {
        std::string text;
        bool usable;
    };
    const std::vector<Case> cases = {
        {file_with("2025-06-15T15:00:00Z"), true},
        {file_with("2025-06-15T17:00:00+02:00"), true},
        {file_with("yesterday"), false},
        {R"({"compatibility":{},"versions":{}})", false},
        {R"({"projects":null,"compatibility":{},"versions":{}})", false},
        {R"({"projects":{},"compatibility":{}})", false},
        {R"({"projects":{},"compatibility":{},"versions":{})", false},
        {R"([{},{},{}])", true},
    };
    for (const auto& c : cases) {
        commands::mods::forget_cache_for_test();
        write_file(cache_file(), c.text);
        LogCapture log(kLogTarget);
        const auto cache = get_cache(FixedClock(kStart));
        EXPECT_EQ(log.count("WARN Failed to parse cache file: "), c.usable ? 0u : 1u) << c.text;
        EXPECT_EQ(log.count("INFO Loaded Modrinth cache from disk"), c.usable ? 1u : 0u) << c.text;
        EXPECT_EQ(cache.compatibility.count("sodium"), c.text.find("sodium") != std::string::npos && c.usable ? 1u : 0u);
        EXPECT_EQ(read_file(cache_file()), c.text) << "a bad file stays until overwritten";
    }
}

TEST_F(ResponseCache, AnEntryLivesForAnHourCountedInWholeSeconds) {
    ModrinthCache cache;
    cache.cache_versions("sodium", "1.21.1", "fabric", {version_named("a")}, FixedClock(kStart));
    cache.cache_compatibility("sodium", ModCompatibility{"sodium", "Sodium", "", {}, true}, FixedClock(kStart));
    struct Case {
        std::chrono::milliseconds age;
        bool fresh;
    };
    const std::vector<Case> cases = {
        {seconds(3599), true}, {std::chrono::milliseconds(3599900), true}, {seconds(3600), false},
        {seconds(-7200), true},  // stamped in the future
    };
    for (const auto& c : cases) {
        const FixedClock later(kStart + c.age);
        EXPECT_EQ(cache.get_versions("sodium", "1.21.1", "fabric", later).has_value(), c.fresh) << c.age.count();
        EXPECT_EQ(cache.get_compatibility("sodium", later).has_value(), c.fresh) << c.age.count();
        ModrinthCache cleaned = cache;
        cleaned.cleanup_expired(later.now());
        EXPECT_EQ(cleaned.versions.size(), c.fresh ? 1u : 0u) << c.age.count();
        EXPECT_EQ(cleaned.compatibility.size(), c.fresh ? 1u : 0u) << c.age.count();
    }

    update_cache(cache);
    EXPECT_EQ(get_cache(FixedClock(kStart + seconds(3600))).versions.size(), 0u) << "get_cache drops expired entries";
}

// A stamp a corrupt or hostile file carries, centuries from now, is expired:
// never served, and dropped when the cache is read.
TEST_F(ResponseCache, AStampFarFromNowCountsAsExpired) {
    struct Case {
        std::string stamp;
        bool fresh;
    };
    const std::vector<Case> cases = {
        {"1700-01-01T00:00:00Z", false},  // now minus it does not fit in the clock's range
        {"1677-09-22T00:00:00Z", false},
        {"1970-01-01T00:00:00Z", false},
        {"2025-06-15T14:06:40Z", false},  // an hour before now
        {"2025-06-15T15:00:00Z", true},
        {"2025-06-16T15:00:00Z", true},   // a clock set back by less than a day
        {"2025-06-17T15:06:41Z", false},  // further ahead than any clock set back
        {"2262-04-01T00:00:00Z", false},
    };
    for (const auto& c : cases) {
        commands::mods::forget_cache_for_test();
        write_file(cache_file(), file_with(c.stamp));
        const auto stored = parse_file_text(file_with(c.stamp));
        ASSERT_TRUE(stored) << c.stamp << ": " << stored.error();
        EXPECT_EQ(stored->get_compatibility("sodium", FixedClock(kStart)).has_value(), c.fresh) << c.stamp;
        EXPECT_EQ(get_cache(FixedClock(kStart)).compatibility.count("sodium"), c.fresh ? 1u : 0u) << c.stamp;
    }
}

// A cache file past the size limit is never read nor written: reading it
// would slow down every mod command of the home for as long as it lasts.
TEST_F(ResponseCache, AFileOrACachePastTheSizeLimitIsRefused) {
    std::string padded = file_with("2025-06-15T15:00:00Z");
    padded.append(kMaxFileSize + 1 - padded.size(), ' ');
    write_file(cache_file(), padded);
    {
        LogCapture log(kLogTarget);
        EXPECT_EQ(get_cache(FixedClock(kStart)), ModrinthCache{});
        EXPECT_EQ(log.count("WARN Failed to read cache file: " + std::to_string(kMaxFileSize + 1) + " bytes, more than " +
                            std::to_string(kMaxFileSize) + ", starting fresh"),
                  1u);
    }

    commands::mods::forget_cache_for_test();
    fs::remove(cache_file());
    ModrinthCache kept;
    kept.cache_versions("sodium", "1.21.1", "fabric", {version_named("a")}, FixedClock(kStart));
    update_cache(kept);
    const std::string kept_text = read_file(cache_file());

    ModrinthCache huge = kept;
    ModrinthVersion big = version_named("b");
    big.name = std::string(kMaxFileSize, 'n');
    huge.cache_versions("lithium", "1.21.1", "fabric", {big}, FixedClock(kStart));
    LogCapture log("orvalis_lib::commands::mods");
    update_cache(huge);
    EXPECT_EQ(log.count("WARN Failed to save Modrinth cache: the cache would take "), 1u);
    EXPECT_EQ(read_file(cache_file()), kept_text);
    EXPECT_EQ(get_cache(FixedClock(kStart)), kept) << "the process goes on with the cache it had";
    EXPECT_FALSE(huge.save_to_disk());
}

TEST_F(ResponseCache, VersionKeysAreCompareExactlyAndAnEmptyListIsAnAnswer) {
    ModrinthCache cache;
    const FixedClock clock(kStart);
    cache.cache_versions("sodium", "1.21.1", "fabric", {}, clock);
    ASSERT_TRUE(cache.get_versions("sodium", "1.21.1", "fabric", clock).has_value());
    EXPECT_TRUE(cache.get_versions("sodium", "1.21.1", "fabric", clock)->empty());
    EXPECT_EQ(cache.versions.begin()->first, "sodium:1.21.1:fabric");
    for (const auto& [project, game, loader] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"Sodium", "1.21.1", "fabric"}, {"sodium", "1.21.1 ", "fabric"}, {"sodium", "1.21.1", "Fabric"}}) {
        EXPECT_FALSE(cache.get_versions(project, game, loader, clock).has_value()) << project << game << loader;
    }
}

TEST_F(ResponseCache, TheFileReadsBackEqualAndHasNoFinalLineFeed) {
    ModrinthCache cache;
    cache.cache_versions("a", "1.21.1", "fabric", {version_named("x", "beta"), version_named("y")},
                         FixedClock(kStart + std::chrono::milliseconds(120)));
    cache.cache_compatibility("a", ModCompatibility{"a", "A", "desc", {"1.21.1"}, false}, FixedClock(kStart));
    ASSERT_TRUE(cache.save_to_disk());
    const std::string text = read_file(cache_file());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find("\"cached_at\": \"2025-06-15T15:06:40.120Z\""), std::string::npos) << text;
    auto back = parse_file_text(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back.value(), cache);
    EXPECT_EQ(names_in(data_dir()), std::set<std::string>{"modrinth_cache.json"}) << "no temporary left";
}

TEST_F(ResponseCache, AFailedWriteKeepsTheNewContentInMemoryOnly) {
    write_file(data_dir(), "a file where the data directory belongs");

    ModrinthCache cache;
    cache.cache_versions("a", "1", "fabric", {version_named("v")}, FixedClock(kStart));
    LogCapture log("orvalis_lib::commands::mods");
    update_cache(cache);
    ASSERT_EQ(log.matching("WARN Failed to save Modrinth cache: Failed to create cache directory: ").size(), 1u)
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(get_cache(FixedClock(kStart)).versions.size(), 1u);

    commands::mods::forget_cache_for_test();  // a restart
    EXPECT_EQ(get_cache(FixedClock(kStart)).versions.size(), 0u);
}

TEST_F(ResponseCache, TheLaterOfTwoOverlappingUpdatesWins) {
    const FixedClock clock(kStart);
    auto first = get_cache(clock);
    auto second = first;
    first.cache_versions("a", "1", "fabric", {version_named("v")}, clock);
    second.cache_versions("b", "1", "fabric", {version_named("w")}, clock);
    update_cache(first);
    update_cache(second);
    const auto now = get_cache(clock);
    EXPECT_EQ(now.versions.count("a:1:fabric"), 0u);
    EXPECT_EQ(now.versions.count("b:1:fabric"), 1u);
    commands::mods::forget_cache_for_test();
    EXPECT_EQ(get_cache(clock), now) << "the file holds the same";
}

}  // namespace
}  // namespace orvalis::modrinth_cache
