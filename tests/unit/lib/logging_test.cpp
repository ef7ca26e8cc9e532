#include "lib/logging.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixed_clock.hpp"
#include "recording_app_handle.hpp"
#include "temp_dir.hpp"
#include "util/executor.hpp"

namespace orvalis::logging {
namespace {

using namespace std::chrono;
using orvalis::testing::FixedClock;
using orvalis::testing::read_file;
using orvalis::testing::TempDir;
using orvalis::testing::write_file;

// Sets the process time zone for one test and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

// 2025-03-01 13:02:07 UTC.
const system_clock::time_point kStart{sys_days{2025y / March / 1}.time_since_epoch() + 13h + 2min + 7s};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Collects what a sink receives; safe to call from several threads.
struct Captured {
    std::mutex mutex;
    std::vector<std::pair<std::string, Level>> records;

    LineSink sink() {
        return [this](const std::string& line, Level level) {
            std::lock_guard lock(mutex);
            records.emplace_back(line, level);
        };
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& record : records) out.push_back(record.first);
        return out;
    }
};

class LoggingTest : public ::testing::Test {
protected:
    void TearDown() override {
        reset();
        Executor::runtime().wait_idle();
    }

    TempDir dir;
    TimeZone utc{"UTC0"};
    FixedClock clock{kStart};
};

TEST_F(LoggingTest, LineFormatCarriesLocalTimeLevelTargetAndMessage) {
    struct Case {
        Level level;
        std::string target;
        std::string message;
        std::string line;
    };
    const Case cases[] = {
        {Level::Info, "orvalis_lib::commands::settings", "Saving settings: memory=3072, java=auto",
         "[2025-03-01 13:02:07][INFO][orvalis_lib::commands::settings] Saving settings: memory=3072, java=auto"},
        {Level::Error, "orvalis_lib", "boom", "[2025-03-01 13:02:07][ERROR][orvalis_lib] boom"},
        {Level::Warn, "orvalis_lib::net::http", "retry {}", "[2025-03-01 13:02:07][WARN][orvalis_lib::net::http] retry {}"},
        {Level::Debug, "hyper::client", "", "[2025-03-01 13:02:07][DEBUG][hyper::client] "},
        {Level::Trace, "t", "two\nlines", "[2025-03-01 13:02:07][TRACE][t] two\nlines"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_line(kStart + 999ms, c.level, c.target, c.message), c.line);
    }
}

TEST_F(LoggingTest, LevelNamesAndPageNumbers) {
    struct Case {
        Level level;
        std::string name;
        int number;
    };
    const Case cases[] = {{Level::Error, "ERROR", 5}, {Level::Warn, "WARN", 4}, {Level::Info, "INFO", 3},
                          {Level::Debug, "DEBUG", 2}, {Level::Trace, "TRACE", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(level_name(c.level), c.name);
        EXPECT_EQ(level_number(c.level), c.number);
    }
}

TEST_F(LoggingTest, NothingIsWrittenBeforeSetupAndTraceNeverAfter) {
    EXPECT_FALSE(enabled(Level::Error));
    info("orvalis_lib", "before setup");

    ASSERT_TRUE(setup({dir.path(), false, {}}, clock).ok());
    EXPECT_TRUE(enabled(Level::Error));
    EXPECT_TRUE(enabled(Level::Debug));
    EXPECT_FALSE(enabled(Level::Trace));
    trace("orvalis_lib", "too fine {}", 1);
    write(Level::Trace, "orvalis_lib", "too fine");
    debug("orvalis_lib", "kept {}", 2);

    EXPECT_EQ(read_file(dir / "orvalis.log"), "[2025-03-01 13:02:07][DEBUG][orvalis_lib] kept 2\n");
}

TEST_F(LoggingTest, AllThreeOutputsReceiveTheSameLine) {
    Captured page;
    Captured extra;
    ASSERT_TRUE(setup({dir.path(), true, page.sink()}, clock).ok());
    int extra_id = add_sink(extra.sink());

    ::testing::internal::CaptureStdout();
    debug("hyper::client", "connected to {}:{}", "127.0.0.1", 443);
    trace("hyper::client", "dropped");
    warn("orvalis_lib::commands::java", "no Java found");
    std::string out = ::testing::internal::GetCapturedStdout();
    Executor::runtime().wait_idle();
    remove_sink(extra_id);

    const std::vector<std::string> expected = {
        "[2025-03-01 13:02:07][DEBUG][hyper::client] connected to 127.0.0.1:443",
        "[2025-03-01 13:02:07][WARN][orvalis_lib::commands::java] no Java found",
    };
    EXPECT_EQ(lines_of(read_file(dir / "orvalis.log")), expected);
    EXPECT_EQ(out, expected[0] + "\n" + expected[1] + "\n");
    EXPECT_EQ(extra.lines(), expected);
    // The page's tasks may finish in any order.
    std::map<std::string, Level> page_records(page.records.begin(), page.records.end());
    EXPECT_EQ(page_records, (std::map<std::string, Level>{{expected[0], Level::Debug}, {expected[1], Level::Warn}}));
}

TEST_F(LoggingTest, PageEventCarriesMessageThenLevel) {
    orvalis::testing::RecordingAppHandle app;
    ASSERT_TRUE(setup({dir.path(), false, page_event_sink(app)}, clock).ok());
    error("orvalis_lib::commands::exceptions", "Report {} failed", "abc");
    ASSERT_TRUE(app.wait_for("log://log", 1));

    auto payloads = app.payloads("log://log");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(to_compact(payloads[0]),
              R"({"message":"[2025-03-01 13:02:07][ERROR][orvalis_lib::commands::exceptions] Report abc failed","level":5})");
}

TEST_F(LoggingTest, StartWithAnOversizedLogRotatesItAndStartsAFreshFile) {
    const std::string old_content(3'000'001, 'o');
    write_file(dir / "orvalis.log", old_content);

    ASSERT_TRUE(setup({dir.path(), false, {}}, clock).ok());
    EXPECT_EQ(read_file(dir / "orvalis.log"), "");
    info("orvalis_lib", "=== Orvalis v{} starting ===", "2.1.1");

    EXPECT_EQ(read_file(dir / "orvalis_2025-03-01_13-02-07.log"), old_content);
    EXPECT_EQ(read_file(dir / "orvalis.log"), "[2025-03-01 13:02:07][INFO][orvalis_lib] === Orvalis v2.1.1 starting ===\n");
}

TEST_F(LoggingTest, StartWithALogAtTheLimitAppendsToIt) {
    const std::string old_content(3'000'000, 'o');
    write_file(dir / "orvalis.log", old_content);

    ASSERT_TRUE(setup({dir.path(), false, {}}, clock).ok());
    info("orvalis_lib", "next run");

    EXPECT_EQ(read_file(dir / "orvalis.log"), old_content + "[2025-03-01 13:02:07][INFO][orvalis_lib] next run\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(LoggingTest, SetupCreatesMissingParentsAndLaterStartsAppend) {
    const auto logs = dir / "data/Orvalis/logs";
    ASSERT_TRUE(setup({logs, false, {}}, clock).ok());
    info("orvalis_lib", "first run");
    reset();
    ASSERT_TRUE(setup({logs, false, {}}, clock).ok());
    info("orvalis_lib", "second run");

    EXPECT_EQ(lines_of(read_file(logs / "orvalis.log")),
              (std::vector<std::string>{"[2025-03-01 13:02:07][INFO][orvalis_lib] first run",
                                        "[2025-03-01 13:02:07][INFO][orvalis_lib] second run"}));
}

TEST_F(LoggingTest, LinesCarryLocalTimeWhileRotatedNamesCarryUtc) {
    TimeZone three_hours_east("XYZ-3");
    write_file(dir / "orvalis.log", std::string(3'000'001, 'o'));

    ASSERT_TRUE(setup({dir.path(), false, {}}, clock).ok());
    info("orvalis_lib", "local");

    EXPECT_TRUE(std::filesystem::exists(dir / "orvalis_2025-03-01_13-02-07.log"));
    EXPECT_EQ(read_file(dir / "orvalis.log"), "[2025-03-01 16:02:07][INFO][orvalis_lib] local\n");
}

TEST_F(LoggingTest, FailuresPreparingTheFileFailSetupAndInstallNothing) {
    struct Case {
        std::string name;
        std::function<std::filesystem::path(const TempDir&)> arrange;
        std::function<std::string(const std::filesystem::path&)> message;
    };
    const Case cases[] = {
        {"directory path is a file",
         [](const TempDir& d) {
             write_file(d / "logs", "not a directory");
             return d / "logs";
         },
         [](const std::filesystem::path& logs) {
             return "Failed to create the launcher log directory \"" + logs.string() + "\": Not a directory";
         }},
        {"log file is a directory",
         [](const TempDir& d) {
             std::filesystem::create_directories(d / "logs/orvalis.log");
             return d / "logs";
         },
         [](const std::filesystem::path& logs) {
             return "Failed to open the launcher log \"" + (logs / "orvalis.log").string() + "\": Is a directory";
         }},
    };
    for (const auto& c : cases) {
        TempDir local;
        auto logs = c.arrange(local);
        auto status = setup({logs, true, {}}, clock);
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error(), c.message(logs)) << c.name;
        EXPECT_FALSE(enabled(Level::Error)) << c.name;
    }
}

TEST_F(LoggingTest, AFailedFileWriteLeavesANoticeAndOtherOutputsGoOn) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_symlink("/dev/full", dir / "orvalis.log");
    Captured page;
    ASSERT_TRUE(setup({dir.path(), false, page.sink()}, clock).ok());

    ::testing::internal::CaptureStderr();
    info("orvalis_lib", "lost for the file");
    std::string err = ::testing::internal::GetCapturedStderr();
    Executor::runtime().wait_idle();

    EXPECT_EQ(err,
              "Failed to write to the launcher log: No space left on device; lost line: "
              "[2025-03-01 13:02:07][INFO][orvalis_lib] lost for the file\n");
    EXPECT_EQ(page.lines(), std::vector<std::string>{"[2025-03-01 13:02:07][INFO][orvalis_lib] lost for the file"});
}

TEST_F(LoggingTest, RemovedSinkIsNeverCalledAgain) {
    Captured first;
    Captured second;
    int first_id = add_sink(first.sink());
    int second_id = add_sink(second.sink());
    info("t", "both");
    remove_sink(first_id);
    info("t", "second only");
    remove_sink(second_id);
    EXPECT_FALSE(enabled(Level::Error));
    info("t", "nobody");

    EXPECT_EQ(first.lines().size(), 1u);
    EXPECT_EQ(second.lines().size(), 2u);
}

TEST_F(LoggingTest, ConcurrentWritersNeverInterleaveLines) {
    constexpr int kThreads = 16;
    constexpr int kLinesPerThread = 200;
    // Long lines, so a torn write would show inside a line.
    const std::string padding(1500, '.');
    ASSERT_TRUE(setup({dir.path(), false, {}}, clock).ok());

    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t, &padding] {
            for (int i = 0; i < kLinesPerThread; ++i) info("orvalis_lib::test", "writer={} line={} {}", t, i, padding);
        });
    }
    for (auto& writer : writers) writer.join();

    const std::regex whole_line(R"(\[2025-03-01 13:02:07\]\[INFO\]\[orvalis_lib::test\] writer=(\d+) line=(\d+) \.{1500})");
    std::vector<int> next_line(kThreads, 0);
    auto lines = lines_of(read_file(dir / "orvalis.log"));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
    for (const auto& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole_line)) << line.substr(0, 120);
        int writer = std::stoi(match[1]);
        int index = std::stoi(match[2]);
        ASSERT_LT(writer, kThreads);
        // Each writer's lines appear whole and in the order it wrote them.
        EXPECT_EQ(index, next_line[writer]++);
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next_line[t], kLinesPerThread) << t;
}

}  // namespace
}  // namespace orvalis::logging
