// The page's log views: the game log handed out call by call, the launcher
// log's tail and the system facts.
#include "commands/launch/logs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hostile_files.hpp"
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

// Forgets the game the launcher started last, so a test begins as in a
// launcher that has started none (the tests share one process).
void forget_started_game() {
    std::lock_guard lock(FILE_POSITIONS.mutex);
    FILE_POSITIONS.game.reset();
}

class GameLog : public ::testing::Test {
protected:
    GameLog() { forget_started_game(); }
    ~GameLog() override { forget_started_game(); }
    fs::path logs() const { return dir_ / "logs"; }
    fs::path latest() const { return logs() / "latest.log"; }
    TempDir dir_;
};

// What the game's logging library does when it starts over an earlier
// game's log: moves it aside under a dated name, then writes a new
// "latest.log" (the dated file is compressed and removed later).
void move_aside_and_write(const fs::path& logs, const std::string& fresh) {
    fs::rename(logs / "latest.log", logs / "2024-01-01-1.log");
    write_file(logs / "latest.log", fresh);
}

std::string game_lines(std::string_view who, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += fmt::format("[10:00:00] [main/INFO]: {} line {}\n", who, i);
    return out;
}

std::vector<std::string> split(const std::string& text) { return split_lines(text); }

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
    EXPECT_EQ((*FILE_POSITIONS.offsets)[path_text(latest())].offset, 6u);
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

TEST_F(GameLog, ReadsOnlyLatestNotTheOtherLogsTheGamesWrite) {
    // Beside "latest.log": Forge 1.8.9's full log and its earlier sessions,
    // NeoForge's debug log, and the logs of earlier sessions the game is
    // compressing. None of their lines is the console's to show again.
    const std::string latest_text = "[10:00:00] [main/INFO]: Loading\n";
    write_file(latest(), latest_text);
    for (const char* name : {"fml-client-latest.log", "fml-client-1.log", "debug.log", "debug-1.log",
                             "2024-01-01-1.log"}) {
        write_file(logs() / name, "[10:00:00] [main/INFO] [FML]: Loading\n[10:00:00] [main/DEBUG]: detail\n");
    }
    auto chunk = read_game_log(logs(), 0);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{"[10:00:00] [main/INFO]: Loading"}));
    EXPECT_EQ(chunk.fileSize, latest_text.size());
    EXPECT_EQ(chunk.position, latest_text.size());
    append_file(logs() / "debug.log", "[10:00:01] [main/DEBUG]: more detail\n");
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_TRUE(chunk.lines.empty());
    EXPECT_EQ(game_log_file(logs()), latest());
}

// A game started over the log an earlier game left: the console gets this
// game's lines, each once, and none of the earlier game's, whatever the
// game does with the earlier file and whenever it does it.
TEST_F(GameLog, AGameStartedOverAnEarlierLogHandsOutOnlyItsOwnLines) {
    struct Case {
        std::string name;
        int earlier_lines;  // "earlier line N", as many as the earlier game wrote
        std::function<void(const fs::path&)> game_writes;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"moved aside, the new file already longer", 20,
         [](const fs::path& l) { move_aside_and_write(l, game_lines("new", 30)); }, split(game_lines("new", 30))},
        {"moved aside, the new file still shorter", 20,
         [](const fs::path& l) { move_aside_and_write(l, game_lines("new", 3)); }, split(game_lines("new", 3))},
        {"written anew where it was, shorter", 20,
         [](const fs::path& l) { write_file(l / "latest.log", game_lines("new", 3)); }, split(game_lines("new", 3))},
        {"written anew where it was, as long", 20,
         [](const fs::path& l) { write_file(l / "latest.log", game_lines("another", 20)); },
         split(game_lines("another", 20))},
        {"added to", 20, [](const fs::path& l) { append_file(l / "latest.log", game_lines("new", 3)); },
         split(game_lines("new", 3))},
        // A real session is thousands of lines: none of them opens the console.
        {"not written: the game failed first", 4000, [](const fs::path&) {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto logs = dir / "logs";
        write_file(logs / "latest.log", game_lines("earlier", c.earlier_lines));

        note_game_start(logs);
        // The console's first read, before the game has written anything.
        auto chunk = read_game_log(logs, 0);
        EXPECT_EQ(chunk.lines.size(), 0u) << chunk.lines.front();
        EXPECT_FALSE(chunk.truncated);

        c.game_writes(logs);
        chunk = read_game_log(logs, chunk.position);
        // Nothing handed out was cut short: the reading is not truncated.
        EXPECT_EQ(chunk.lines, c.expected);
        EXPECT_FALSE(chunk.truncated);
        if (c.expected.empty()) continue;

        // Reading on hands out each new line once.
        append_file(logs / "latest.log", "[10:00:09] [main/INFO]: later\n");
        chunk = read_game_log(logs, chunk.position);
        EXPECT_EQ(chunk.lines, (std::vector<std::string>{"[10:00:09] [main/INFO]: later"}));
        EXPECT_FALSE(chunk.truncated);
        // A console opened afresh on the running game gets its lines again,
        // and still none of the earlier game's.
        auto again = c.expected;
        again.push_back("[10:00:09] [main/INFO]: later");
        EXPECT_EQ(read_game_log(logs, 0).lines, again);
    }
}

TEST_F(GameLog, EachGameOfASessionGetsOnlyItsOwnLines) {
    // The first game of the session, over a log from before the launcher started.
    write_file(latest(), game_lines("yesterday", 4));
    note_game_start(logs());
    auto chunk = read_game_log(logs(), 0);
    EXPECT_TRUE(chunk.lines.empty());
    move_aside_and_write(logs(), game_lines("first", 2));
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_EQ(chunk.lines, split(game_lines("first", 2)));

    // The second game: the page starts over at 0, before and after the game
    // moves the first one's log aside.
    fs::remove(logs() / "2024-01-01-1.log");
    note_game_start(logs());
    chunk = read_game_log(logs(), 0);
    EXPECT_TRUE(chunk.lines.empty());
    EXPECT_EQ(chunk.position, game_lines("first", 2).size());
    move_aside_and_write(logs(), game_lines("second", 5));
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_EQ(chunk.lines, split(game_lines("second", 5)));
    EXPECT_FALSE(chunk.truncated);
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_TRUE(chunk.lines.empty());
}

TEST_F(GameLog, TheLogOfAnotherDirectoryIsNotTheRunningGames) {
    TempDir other;
    write_file(other / "logs" / "latest.log", game_lines("other profile", 3));
    note_game_start(logs());
    const auto chunk = read_game_log(other / "logs", 0);
    EXPECT_TRUE(chunk.lines.empty());
    EXPECT_EQ(chunk.position, 0u);
    auto other_log = open_log_file(other / "logs" / "latest.log");
    ASSERT_TRUE(other_log) << other_log.error();
    EXPECT_EQ(game_lines_start(other / "logs" / "latest.log", *other_log), std::nullopt);
    // Without a game started, any log is read from its start.
    forget_started_game();
    EXPECT_EQ(read_game_log(other / "logs", 0).lines, split(game_lines("other profile", 3)));
}

TEST_F(GameLog, ReplacesInvalidBytesAndDropsTheLastEmptyLine) {
    write_file(latest(), "ok\n\xFF\xFEgarbled\n\n");
    const auto chunk = read_game_log(logs(), 0);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{"ok", "\xEF\xBF\xBD\xEF\xBF\xBDgarbled"}));
}

// The page polls the console every 500 ms on the main thread: whatever
// stands at "latest.log", the answer comes at once, holds nothing from
// outside the game folder and at most one bounded read.
TEST_F(GameLog, AHostileLatestLogIsNotHandedOut) {
    for (const auto& hostile : testing::hostile_files()) {
        SCOPED_TRACE(hostile.name);
        TempDir dir;
        write_file(dir / "private.txt", "a line of another file\n");
        const auto logs = dir / "logs";
        fs::create_directories(logs);
        if (!hostile.make(logs / "latest.log", dir / "private.txt")) continue;
        for (const std::uint64_t position : {0u, 7u}) {
            GameLogChunk chunk;
            ASSERT_TRUE(testing::reads_without_waiting(logs / "latest.log",
                                                       [&] { chunk = read_game_log(logs, position); }));
            std::size_t bytes = 0;
            for (const auto& line : chunk.lines) {
                EXPECT_EQ(line.find("another file"), std::string::npos);
                bytes += line.size();
            }
            EXPECT_LE(bytes, kMaxLogReadBytes);
            if (hostile.refused_by_size_only) {
                EXPECT_EQ(chunk.fileSize, testing::kHugeFileBytes);
                EXPECT_EQ(chunk.position, testing::kHugeFileBytes);
            } else {
                EXPECT_TRUE(chunk.lines.empty());
                EXPECT_EQ(chunk.position, 0u);
            }
        }
    }
}

// A log of a long session: only its last lines are read, from the end.
TEST_F(GameLog, ALongLogHandsOutItsNewestLinesOnly) {
    const int total = 200000;
    write_file(latest(), numbered_lines(1, total));
    auto chunk = read_game_log(logs(), 0);
    EXPECT_EQ(chunk.lines, numbered(total - 499, total));
    EXPECT_FALSE(chunk.truncated);
    EXPECT_EQ(chunk.position, fs::file_size(latest()));
    append_file(latest(), numbered_lines(total + 1, total + 1));
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_EQ(chunk.lines, numbered(total + 1, total + 1));
}

// The next game writes its log anew in the same file (the same inode): the
// console reads it from its first line, whatever position the page still
// holds from the game before.
TEST_F(GameLog, ANewGameWritingAnewInTheSameFileIsReadFromItsFirstLine) {
    note_game_start(logs());
    write_file(latest(), game_lines("first", 3));
    auto chunk = read_game_log(logs(), 0);
    ASSERT_EQ(chunk.lines, split(game_lines("first", 3)));
    const auto old_position = chunk.position;

    note_game_start(logs());
    {
        // Cut to nothing and written again through the same open file.
        std::ofstream out(latest(), std::ios::binary | std::ios::trunc);
        out << game_lines("second", 5);
    }
    chunk = read_game_log(logs(), old_position);
    EXPECT_EQ(chunk.lines, split(game_lines("second", 5)));
    EXPECT_FALSE(chunk.truncated);
}

// Within one game: the file cut short and written anew past the offset the
// console reached is read from its start, and the page told so.
TEST_F(GameLog, AFileCutShortAndWrittenPastTheOffsetIsTruncated) {
    note_game_start(logs());
    write_file(latest(), game_lines("before", 2));
    auto chunk = read_game_log(logs(), 0);
    ASSERT_EQ(chunk.lines.size(), 2u);
    {
        std::ofstream out(latest(), std::ios::binary | std::ios::trunc);
        out << game_lines("after", 4);
    }
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_EQ(chunk.lines, split(game_lines("after", 4)));
    EXPECT_TRUE(chunk.truncated);
    append_file(latest(), "[10:00:09] [main/INFO]: later\n");
    chunk = read_game_log(logs(), chunk.position);
    EXPECT_EQ(chunk.lines, (std::vector<std::string>{"[10:00:09] [main/INFO]: later"}));
    EXPECT_FALSE(chunk.truncated);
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
    // A directory is no log.
    auto directory = read_log_tail(dir.path(), std::nullopt);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error(), "Failed to open log file: not a regular file");
}

TEST(LauncherLogTail, AHostileFileIsRefusedWithAClearMessage) {
    for (const auto& hostile : testing::hostile_files()) {
        SCOPED_TRACE(hostile.name);
        TempDir dir;
        write_file(dir / "private.txt", "a line of another file\n");
        const auto file = dir / "orvalis.log";
        if (!hostile.make(file, dir / "private.txt")) continue;
        Result<LauncherLogTail> tail = fail("not run");
        ASSERT_TRUE(testing::reads_without_waiting(file, [&] { tail = read_log_tail(file, std::nullopt); }));
        if (hostile.refused_by_size_only) {
            ASSERT_TRUE(tail) << tail.error();
            EXPECT_TRUE(tail->truncated);
            EXPECT_LE(tail->content.size(), kMaxTailBytes);
        } else if (fs::is_symlink(file)) {
            ASSERT_FALSE(tail);
            EXPECT_EQ(tail.error(), "Failed to open log file: a symbolic link, not followed");
        } else {
            ASSERT_FALSE(tail);
            EXPECT_EQ(tail.error(), "Failed to open log file: not a regular file");
        }
    }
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

class LogCommands : public testing::LauncherHome {
protected:
    LogCommands() { forget_started_game(); }
    ~LogCommands() override { forget_started_game(); }
};

// The console reads the profile's own "logs" or the base one, whichever
// "latest.log" is newer: before the game has written its own, that is
// another game's log, and none of its lines are shown.
TEST_F(LogCommands, GameLogShowsTheRunningGamesLogWhicheverDirectoryIsNewer) {
    const auto shared = game_dir() / "logs";
    const auto own = game_dir() / "profiles" / "Modded" / "logs";
    struct Case {
        std::string name;
        fs::path game_logs;   // where the game launched for "Modded" writes
        fs::path other_logs;  // a log another game wrote there later
    };
    const std::vector<Case> cases = {{"a loader profile, its own logs", own, shared},
                                     {"a plain profile, the base logs", shared, own}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(shared);
        fs::remove_all(own);
        const auto now = fs::file_time_type::clock::now();
        write_file(c.game_logs / "latest.log", game_lines("earlier", 3));
        fs::last_write_time(c.game_logs / "latest.log", now - std::chrono::hours(1));
        write_file(c.other_logs / "latest.log", game_lines("other", 3));
        fs::last_write_time(c.other_logs / "latest.log", now - std::chrono::minutes(10));

        note_game_start(c.game_logs);
        auto answer = call("get_game_log", {{"profileId", "Modded"}, {"position", 0}});
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["lines"], OJson::array());
        EXPECT_EQ(answer.value["truncated"], false);

        move_aside_and_write(c.game_logs, game_lines("new", 2));
        answer = call("get_game_log", {{"profileId", "Modded"}, {"position", answer.value["position"]}});
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["lines"], OJson(split(game_lines("new", 2))));
        EXPECT_EQ(answer.value["truncated"], false);
    }
}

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
