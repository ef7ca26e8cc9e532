// The page's log views: the game log handed out call by call, the launcher
// log's tail and the system facts.
#include "commands/launch/logs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher_home.hpp"
#include "platform/os_version.hpp"
#include "platform/platform.hpp"
#include "temp_dir.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::logs {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

void append_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

std::string numbered_lines(int from, int to, std::string_view ending = "\n") {
    std::string out;
    for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + std::string(ending);
    return out;
}

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("line " + std::to_string(i));
    return out;
}

// --- Text --------------------------------------------------------------------------

TEST(LogText, ReplacesEachInvalidSequenceOnce) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + r + "b"},
        {"a\xC3", "a" + r},                       // cut at the end
        {"\xE2\x82" "x", r + "x"},                // one replacement for a two-byte prefix
        {"\xED\xA0\x80", r + r + r},              // surrogate: no valid prefix
        {"\xC0\xAF", r + r},                      // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},      // above U+10FFFF
        {"\x80\x80", r + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(utf8::valid(c.bytes), c.bytes == c.expected) << ::testing::PrintToString(c.bytes);
    }
}

TEST(LogText, SplitsLinesAtLineFeeds) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\n", {"a", ""}},
        {"a\rb\n", {"a\rb"}},  // only a carriage return before a line feed goes
        {"\n", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << ::testing::PrintToString(c.text);

    EXPECT_EQ(last_lines(numbered_lines(1, 10), 300), numbered_lines(1, 9) + "line 10");
    EXPECT_EQ(last_lines(numbered_lines(1, 301, "\r\n"), 300), numbered_lines(2, 300) + "line 301");
    EXPECT_EQ(last_lines("", 300), "");
}

// --- Game log ----------------------------------------------------------------------

class GameLog : public ::testing::Test {
protected:
    fs::path logs() const { return dir_ / "logs"; }
    fs::path latest() const { return logs() / "latest.log"; }
    TempDir dir_;
};

TEST_F(GameLog, AnswersNothingWithoutLogFiles) {
    fs::create_directories(logs());
    for (const auto& log_dir : {logs(), dir_ / "missing"}) {
        const auto chunk = read_game_log(log_dir, 0);
        EXPECT_TRUE(chunk.lines.empty());
        EXPECT_EQ(chunk.position, 0u);
        EXPECT_EQ(chunk.fileSize, 0u);
        EXPECT_FALSE(chunk.truncated);
    }
}

TEST_F(GameLog, HandsOutEachLineOnceAcrossCalls) {
    write_file(latest(), "first\nsecond\n");
    auto chunk = read_game_log(logs(), 0);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(chunk.position, 13u);
    EXPECT_EQ(chunk.fileSize, 13u);
    EXPECT_FALSE(chunk.truncated);

    // Nothing new: same position, no lines.
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_TRUE(chunk.lines.empty());
    EXPECT_EQ(chunk.position, 13u);
    EXPECT_FALSE(chunk.truncated);

    // A line written in two parts arrives as two lines.
    append_file(latest(), "third, half");
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{"third, half"}));
    EXPECT_EQ(chunk.position, 24u);
    append_file(latest(), " done\r\n");
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{" done"}));
    EXPECT_EQ(chunk.position, 31u);
    EXPECT_EQ(chunk.fileSize, 31u);
}

TEST_F(GameLog, StartsOverWhenAFileShrank) {
    write_file(latest(), numbered_lines(1, 5));
    auto chunk = read_game_log(logs(), 0);
    ASSERT_EQ(chunk.lines.size(), 5u);
    const auto offset = chunk.position;

    // The game started again and wrote less than before.
    write_file(latest(), "new 1\n");
    chunk = read_game_log(logs(), offset);
    EXPECT_TRUE(chunk.truncated);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{"new 1"}));
    EXPECT_EQ(chunk.position, 6u);

    // Emptied: truncation is told, nothing read, the old offset kept.
    write_file(latest(), "");
    chunk = read_game_log(logs(), 6);
    EXPECT_TRUE(chunk.truncated);
    EXPECT_TRUE(chunk.lines.empty());
    EXPECT_EQ(chunk.position, 6u);
    EXPECT_EQ(chunk.fileSize, 0u);
    EXPECT_EQ((*FILE_POSITIONS.offsets)[path_text(latest())], 6u);
}

TEST_F(GameLog, ACallerAtPositionZeroGetsTheFilesFromTheirStart) {
    // The first game of the session, read to its end.
    const std::string first_game = "[00:00:00] [main/INFO]: Game starting\n[00:00:00] [main/INFO]: Setting user: Tester\n";
    write_file(latest(), first_game);
    auto chunk = read_game_log(logs(), 0);
    ASSERT_EQ(chunk.lines.size(), 2u);
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_TRUE(chunk.lines.empty());

    // The next game writes a new log of the same length (the same player,
    // the same arguments); the console starts reading it at 0.
    const std::string next_game = "[00:00:09] [main/INFO]: Game starting\n[00:00:09] [main/INFO]: Setting user: Tester\n";
    ASSERT_EQ(next_game.size(), first_game.size());
    write_file(latest(), next_game);
    chunk = read_game_log(logs(), 0);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{"[00:00:09] [main/INFO]: Game starting", "[00:00:09] [main/INFO]: Setting user: Tester"}));
    EXPECT_FALSE(chunk.truncated);
    EXPECT_EQ(chunk.position, next_game.size());

    // A longer new log is read whole, not from the old offset on.
    write_file(latest(), next_game + "[00:00:10] [main/INFO]: Loading\n");
    chunk = read_game_log(logs(), 0);
    EXPECT_EQ(chunk.lines.size(), 3u);
    EXPECT_EQ(chunk.lines.front(), "[00:00:09] [main/INFO]: Game starting");

    // Reading on from where the answer left off still hands out each line once.
    append_file(latest(), "[00:00:11] [main/INFO]: Done\n");
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{"[00:00:11] [main/INFO]: Done"}));
}

TEST_F(GameLog, KeepsTheNewest500LinesOfALargeBurst) {
    struct Case {
        std::uint64_t position;
        bool truncated;
    };
    for (const auto& c : {Case{0, false}, Case{1234, true}}) {
        TempDir dir;
        write_file(dir / "logs" / "latest.log", numbered_lines(1, 1200));
        const auto chunk = read_game_log(dir / "logs", c.position);
        EXPECT_EQ(chunk.lines, numbered(701, 1200)) << c.position;
        EXPECT_EQ(chunk.truncated, c.truncated) << c.position;
    }
    // Exactly 1000 lines are all handed out.
    TempDir dir;
    write_file(dir / "logs" / "latest.log", numbered_lines(1, 1000));
    EXPECT_EQ(read_game_log(dir / "logs", 99).lines.size(), 1000u);
}

TEST_F(GameLog, ReadsLatestFirstThenTheOtherLogFiles) {
    write_file(logs() / "debug.log", "debug line\n");
    write_file(latest(), "latest line\n");
    write_file(logs() / "2024-01-01-1.log.gz", "not a log\n");
    write_file(logs() / "notes.txt", "not a log\n");
    const auto chunk = read_game_log(logs(), 0);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{"latest line", "debug line"}));
    EXPECT_EQ(chunk.fileSize, 23u);
    EXPECT_EQ(chunk.position, 12u);  // the greatest offset among the files
    EXPECT_EQ(game_log_files(logs()), (std::vector<fs::path>{latest(), logs() / "debug.log"}));
}

TEST_F(GameLog, ReplacesInvalidBytesAndDropsTheLastEmptyLine) {
    write_file(latest(), "ok\n\xFF\xFEgarbled\n\n");
    const auto chunk = read_game_log(logs(), 0);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{"ok", "\xEF\xBF\xBD\xEF\xBF\xBDgarbled"}));
}

TEST(GameLogDir, PrefersTheProfilesLogUnlessTheSharedOneIsNewer) {
    TempDir base;
    const auto shared = base / "logs";
    const auto profile = base.path() / "profiles" / "Survival" / "logs";
    write_file(shared / "latest.log", "shared\n");
    write_file(profile / "latest.log", "profile\n");
    const auto now = fs::file_time_type::clock::now();

    struct Case {
        std::optional<std::string> id;
        std::chrono::seconds profile_age;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::chrono::seconds(0), shared},
        {"Survival", std::chrono::seconds(0), profile},   // equal times: the profile's
        {"Survival", std::chrono::seconds(-5), profile},  // newer
        {"Survival", std::chrono::seconds(5), shared},    // older
        {"Creative", std::chrono::seconds(0), shared},    // no log of its own
        {"..", std::chrono::seconds(0), shared},
        {"Survival/../..", std::chrono::seconds(0), shared},
        {"", std::chrono::seconds(0), shared},
    };
    for (const auto& c : cases) {
        fs::last_write_time(shared / "latest.log", now);
        fs::last_write_time(profile / "latest.log", now - c.profile_age);
        EXPECT_EQ(game_log_dir(base.path(), c.id), c.expected) << c.id.value_or("(none)");
    }

    // Without a shared log, any profile log wins.
    fs::remove(shared / "latest.log");
    fs::last_write_time(profile / "latest.log", now - std::chrono::hours(24 * 365));
    EXPECT_EQ(game_log_dir(base.path(), "Survival"), profile);
}

// --- Launcher log ------------------------------------------------------------------

TEST(LauncherLogTail, TakesTheLastLinesWithinTheLimits) {
    TempDir dir;
    const auto file = dir / "orvalis.log";
    write_file(file, numbered_lines(1, 3000, "\r\n"));

    struct Case {
        std::optional<std::uint64_t> wanted;
        int first;
        std::uint64_t lines;
    };
    for (const auto& c : {Case{std::nullopt, 2501, 500}, Case{5000, 1001, 2000}, Case{10, 2991, 10}}) {
        auto tail = read_log_tail(file, c.wanted);
        ASSERT_TRUE(tail) << tail.error();
        EXPECT_EQ(tail->content, numbered_lines(c.first, 2999) + "line 3000");
        EXPECT_EQ(tail->lines, c.lines);
        EXPECT_TRUE(tail->truncated);
    }

    auto none = read_log_tail(file, 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->content, "");
    EXPECT_EQ(none->lines, 0u);
    EXPECT_TRUE(none->truncated);

    // Fewer lines than wanted: all of them, nothing cut.
    write_file(dir / "short.log", numbered_lines(1, 10));
    auto all = read_log_tail(dir / "short.log", std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->content, numbered_lines(1, 9) + "line 10");
    EXPECT_EQ(all->lines, 10u);
    EXPECT_FALSE(all->truncated);
}

TEST(LauncherLogTail, AnswersEmptyForAMissingFileAndFailsForAnUnreadableOne) {
    TempDir dir;
    auto missing = read_log_tail(dir / "missing.log", std::nullopt);
    ASSERT_TRUE(missing);
    EXPECT_EQ(to_ojson(missing.value()).dump(), R"({"content":"","lines":0,"truncated":false})");

    if (::geteuid() != 0) {
        write_file(dir / "locked.log", "x\n");
        fs::permissions(dir / "locked.log", fs::perms::none);
        auto locked = read_log_tail(dir / "locked.log", std::nullopt);
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error(), "Failed to open log file: Permission denied (os error 13)");
    }
    // A directory opens but cannot be read: no lines.
    auto directory = read_log_tail(dir.path(), std::nullopt);
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->lines, 0u);
}

TEST(LauncherLogTail, StopsAtTheFirstLineThatIsNotUtf8) {
    TempDir dir;
    write_file(dir / "orvalis.log", "one\ntwo\nbad \xFF line\nfour\n");
    auto tail = read_log_tail(dir / "orvalis.log", std::nullopt);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->content, "one\ntwo");
    EXPECT_EQ(tail->lines, 2u);
    EXPECT_FALSE(tail->truncated);
}

TEST(LauncherLogTail, CutsALongTailAtALineEnd) {
    TempDir dir;
    // 1,000 lines of 999 bytes and a line feed: the cut falls after line 500.
    const std::string body(999, 'x');
    std::string text;
    for (int i = 0; i < 1000; ++i) text += body + "\n";
    write_file(dir / "orvalis.log", text);
    auto tail = read_log_tail(dir / "orvalis.log", 2000);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->lines, 1000u);
    EXPECT_TRUE(tail->truncated);
    EXPECT_EQ(tail->content.size(), 500u * 1000u - 1u);  // 500 lines, the last without its feed
    EXPECT_EQ(tail->content.back(), 'x');

    // One long line: cut at the byte limit, never inside a character.
    std::string wide = "a";
    while (wide.size() < 600000) wide += "\xE2\x82\xAC";  // three bytes each
    write_file(dir / "wide.log", wide + "\n");
    auto cut = read_log_tail(dir / "wide.log", std::nullopt);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(cut->content.size(), 499999u);  // 1 + 3 * 166666
    EXPECT_TRUE(utf8::valid(cut->content));
}

// --- Commands ----------------------------------------------------------------------

class LogCommands : public testing::LauncherHome {};

TEST_F(LogCommands, GameLogReadsTheChosenProfileDirectory) {
    write_file(game_dir() / "profiles" / "Survival" / "logs" / "latest.log", "profile line\n");
    write_file(game_dir() / "logs" / "latest.log", "shared line\n");
    fs::last_write_time(game_dir() / "logs" / "latest.log",
                        fs::last_write_time(game_dir() / "profiles" / "Survival" / "logs" / "latest.log"));

    auto answer = call("get_game_log", {{"profileId", "Survival"}, {"position", 0}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value.dump(), R"({"lines":["profile line"],"position":13,"truncated":false,"fileSize":13})");

    answer = call("get_game_log", {{"profileId", nullptr}, {"position", 0}});
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["lines"], OJson::array({"shared line"}));

    answer = call("get_game_log", {{"profileId", "Survival"}});
    EXPECT_FALSE(answer.ok);
}

TEST_F(LogCommands, LogTailReadsTheLauncherLog) {
    write_file(data_dir() / "logs" / "orvalis.log", "[INFO] one\r\n[INFO] two\r\n");
    auto answer = call("get_log_tail", {{"lines", 1}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value.dump(), R"({"content":"[INFO] two","lines":1,"truncated":true})");
    answer = call("get_log_tail");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["content"], "[INFO] one\n[INFO] two");
}

TEST_F(LogCommands, SystemInfoNamesThisSystem) {
    auto answer = call("get_system_info");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value.dump(), OJson({{"os", std::string(platform::current().short_name)},
                                          {"osVersion", platform::os_version()},
                                          {"arch", std::string(platform::arch_name())}})
                                       .dump());
    EXPECT_EQ(to_ojson(SystemInfo{"macos", "macOS 14.4.1", "x86_64"}).dump(),
              R"({"os":"macos","osVersion":"macOS 14.4.1","arch":"x86_64"})");
}

}  // namespace
}  // namespace orvalis::commands::logs
