#include "downloading/download_manager.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <set>

#include "downloader_fixture.hpp"
#include "payload.hpp"
#include "temp_dir.hpp"
#include "util/digest.hpp"
#include "util/paths.hpp"
#include "virtual_time.hpp"

namespace orvalis::downloading::download_manager {
namespace {

using namespace std::chrono_literals;
using testing::bytes_of;
using testing::Fault;
using testing::FixedRng;
using testing::FixtureServer;
using testing::LogCapture;
using testing::read_file;
using testing::RecordedRequest;
using testing::RecordingSleeper;
using testing::Reply;
using testing::sha1_of;
using testing::TempDir;
using testing::upper;
using testing::VirtualClock;
using testing::write_file;

// Sets a file's modification time to `age` before the virtual wall clock's start.
void set_time(const std::filesystem::path& path, timespec when) {
    timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void set_age(const std::filesystem::path& path, std::chrono::seconds age) {
    const auto when = VirtualClock::kWallStart - age;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    set_time(path, timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)});
}

class DownloadManagerTest : public testing::DownloaderFixture {
protected:
    DownloadManagerTest() : DownloaderFixture(kLogTarget) {}

    DownloadManager manager(DownloadConfig config = DownloadConfig::standard(4)) {
        auto made = DownloadManager::create(config, effects());
        EXPECT_TRUE(made.ok());
        return std::move(made.value());
    }
    static DownloadConfig config_with(std::uint32_t concurrency, std::uint32_t max_retries) {
        auto config = DownloadConfig::standard(concurrency);
        config.max_retries = max_retries;
        return config;
    }

    // An item for a file the server serves at /files/<name>.
    DownloadItem served(const std::string& name, const std::string& bytes, bool with_size = true,
                        bool with_sha1 = true) {
        server.serve_file("/files/" + name, bytes);
        return item_for(name, bytes, with_size, with_sha1);
    }
    DownloadItem item_for(const std::string& name, const std::string& bytes, bool with_size = true,
                          bool with_sha1 = true) {
        DownloadItem item{server.url("/files/" + name), dir.path() / "lib" / name, name};
        if (with_size) item.expected_size = bytes.size();
        if (with_sha1) item.expected_sha1 = sha1_of(bytes);
        return item;
    }
    std::vector<std::optional<std::string>> range_headers(const std::string& name) const {
        std::vector<std::optional<std::string>> out;
        for (const auto& request : server.requests_to("/files/" + name)) out.push_back(request.header("Range"));
        return out;
    }
};

// --- Pure rules ----------------------------------------------------------------

TEST(DownloadManagerRules, TempPathReplacesTheLastExtension) {
    struct Case {
        std::string destination;
        std::string temp;
    };
    const Case cases[] = {
        {"libs/foo.jar", "libs/foo.download"},
        {"libs/foo", "libs/foo.download"},
        {"libs/foo.tar.gz", "libs/foo.tar.download"},
        {"objects/ab/ab12cd", "objects/ab/ab12cd.download"},
    };
    for (const auto& c : cases) EXPECT_EQ(temp_path_for(c.destination), std::filesystem::path(c.temp)) << c.destination;
}

TEST(DownloadManagerRules, RetryAfterIsAWholeNumberOfSecondsCappedAt30) {
    struct Case {
        std::optional<std::string> header;
        std::uint64_t seconds;
    };
    const Case cases[] = {
        {std::nullopt, 5}, {"7", 7},       {"+7", 7},      {"120", 30},   {"30", 30},  {"0", 0},
        {"abc", 5},        {"-7", 5},      {"++7", 5},     {"7 ", 5},     {"1 0", 5},  {"", 5},
        {"+", 5},          {"7.5", 5},     {"18446744073709551615", 30},  {"18446744073709551616", 5},
        {"\xc3\xa9", 5},   {"Wed, 21 Oct 2015 07:28:00 GMT", 5},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> header;
        if (c.header) header = *c.header;
        EXPECT_EQ(retry_after_seconds(header), c.seconds) << (c.header ? *c.header : "<none>");
    }
}

TEST(DownloadManagerRules, BackoffDoublesFrom500msUpTo32sPlusAQuarterOfJitter) {
    struct Case {
        std::uint32_t attempt;
        std::uint64_t random;
        std::int64_t delay_ms;
    };
    const Case cases[] = {
        {1, 0, 500},       {2, 0, 1000},     {3, 0, 2000},      {6, 0, 16000},  {7, 0, 32000},
        {8, 0, 32000},     {40, 0, 32000},   {1, 125, 625},     {1, 126, 500},  {1, 251, 625},
        {7, 8000, 40000},  {7, 8001, 32000}, {2, 250, 1250},
    };
    for (const auto& c : cases) {
        FixedRng fixed(c.random);
        EXPECT_EQ(retry_backoff(c.attempt, fixed).count(), c.delay_ms) << c.attempt << " " << c.random;
    }
}

TEST(DownloadManagerRules, DurationsAreShownAsLogLinesWriteThem) {
    struct Case {
        std::int64_t ms;
        std::string text;
    };
    const Case cases[] = {{523, "523ms"}, {0, "0ms"}, {1500, "1.5s"}, {2000, "2s"}, {32007, "32.007s"}, {2310, "2.31s"}};
    for (const auto& c : cases) EXPECT_EQ(format_duration(std::chrono::milliseconds(c.ms)), c.text);
}

// --- Batches -------------------------------------------------------------------

TEST_F(DownloadManagerTest, AnEmptyListAnswersZerosAndCallsNothing) {
    int calls = 0;
    auto summary = manager().download_all({}, [&](const BatchProgress&) { ++calls; });
    EXPECT_EQ(summary, (DownloadSummary{0, 0, 0, {}}));
    EXPECT_EQ(calls, 0);
}

TEST_F(DownloadManagerTest, AThreeFileBatchLandsEveryFileAndReportsSkipAndCompletion) {
    const auto a = bytes_of(3000, 1), b = bytes_of(1000, 2), c = bytes_of(1500, 3);
    std::vector<DownloadItem> items = {served("a.jar", a), served("b.jar", b), served("c.jar", c)};
    // The second file is already in place.
    write_file(items[1].destination, b);

    std::vector<BatchProgress> seen;
    auto summary = manager().download_all(items, [&](const BatchProgress& p) { seen.push_back(p); });

    EXPECT_EQ(summary, (DownloadSummary{3, 2, 1, {}}));
    EXPECT_EQ(read_file(items[0].destination), a);
    EXPECT_EQ(read_file(items[2].destination), c);
    EXPECT_EQ(server.request_count("/files/b.jar"), 0u);
    EXPECT_FALSE(std::filesystem::exists(temp_path_for(items[0].destination)));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), (BatchProgress{"Skipped 1 already downloaded", 1, 3, 1000, 5500, 0}));
    EXPECT_EQ(seen.back(), (BatchProgress{"Complete", 3, 3, 5500, 5500, 0}));
}

TEST_F(DownloadManagerTest, ItemsSharingADestinationAreFetchedOnceAndTheRestCountAsSkipped) {
    const auto bytes = bytes_of(800);
    auto first = served("shared.jar", bytes);
    auto second = first;
    second.name = "second name";
    second.url = server.url("/files/other");  // never asked: the first item wins
    auto other = served("other.jar", bytes_of(10, 9));

    std::vector<BatchProgress> seen;
    auto summary = manager().download_all({first, second, other}, [&](const BatchProgress& p) { seen.push_back(p); });

    EXPECT_EQ(summary, (DownloadSummary{3, 2, 1, {}}));
    EXPECT_EQ(server.request_count("/files/shared.jar"), 1u);
    EXPECT_EQ(server.request_count("/files/other"), 0u);
    EXPECT_EQ(log.lines_starting("DEBUG Deduplicated"),
              std::vector<std::string>{"DEBUG Deduplicated 1 items sharing the same file path"});
    ASSERT_FALSE(seen.empty());
    // total_bytes counts the shared file once.
    EXPECT_EQ(seen.front(), (BatchProgress{"Skipped 1 already downloaded", 1, 3, 0, 810, 0}));
    EXPECT_EQ(seen.back(), (BatchProgress{"Complete", 3, 3, 810, 810, 0}));
}

TEST_F(DownloadManagerTest, ThePreCheckSkipsOnlyFilesItCanVouchFor) {
    struct Case {
        std::string label;
        std::string on_disk;  // what the destination holds beforehand
        bool with_size;
        bool with_sha1;
        bool upper_sha1;
        bool trust_size;
        bool skipped;
    };
    const std::string good = bytes_of(1000, 4);
    const std::string same_length_wrong = bytes_of(1000, 5);
    const Case cases[] = {
        {"size equal, content wrong, trusted", same_length_wrong, true, true, false, true, true},
        {"size differs", bytes_of(999, 4), true, true, false, true, false},
        {"neither size nor hash", good, false, false, false, true, false},
        {"size equal, hash wrong, not trusted", same_length_wrong, true, true, false, false, false},
        {"size equal, hash right, not trusted", good, true, true, false, false, true},
        {"hash in capitals, no size", good, false, true, true, true, true},
        {"size only, equal", same_length_wrong, true, false, false, false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "pre" + std::to_string(n++) + ".jar";
        auto item = served(name, good, c.with_size, c.with_sha1);
        if (c.upper_sha1) item.expected_sha1 = upper(*item.expected_sha1);
        write_file(item.destination, c.on_disk);
        auto config = DownloadConfig::standard(2);
        config.trust_size = c.trust_size;
        auto m = manager(config);

        EXPECT_EQ(m.is_already_downloaded(item), c.skipped) << c.label;
        auto summary = m.download_all({item}, nullptr);
        EXPECT_EQ(summary.skipped, c.skipped ? 1u : 0u) << c.label;
        EXPECT_TRUE(summary.failures.empty()) << c.label;
        EXPECT_EQ(server.request_count("/files/" + name), c.skipped ? 0u : 1u) << c.label;
        EXPECT_EQ(read_file(item.destination), c.skipped ? c.on_disk : good) << c.label;
    }
}

TEST_F(DownloadManagerTest, AllFilesPresentGivesTheSkipRecordThenCompleteAndNothingSucceeded) {
    std::vector<DownloadItem> items;
    for (int i = 0; i < 3; ++i) {
        const auto bytes = bytes_of(100 + i, i);
        items.push_back(served("p" + std::to_string(i), bytes));
        write_file(items.back().destination, bytes);
    }
    std::vector<BatchProgress> seen;
    auto summary = manager().download_all(items, [&](const BatchProgress& p) { seen.push_back(p); });
    EXPECT_EQ(summary, (DownloadSummary{3, 0, 3, {}}));
    EXPECT_EQ(seen, (std::vector<BatchProgress>{{"Skipped 3 already downloaded", 3, 3, 303, 303, 0},
                                                {"Complete", 3, 3, 303, 303, 0}}));
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(DownloadManagerTest, OneFailingFileEndsInTheFailureListWhileTheBatchGoesOn) {
    auto good = served("good.jar", bytes_of(500));
    auto missing = item_for("missing.jar", bytes_of(10));
    server.serve_file("/files/missing.jar", "");
    server.set_fault("/files/missing.jar", Fault{.status = 404});

    auto summary = manager(config_with(2, 1)).download_all({missing, good}, nullptr);

    EXPECT_EQ(summary.total, 2u);
    EXPECT_EQ(summary.succeeded, 1u);
    EXPECT_EQ(summary.skipped, 0u);
    EXPECT_EQ(summary.failures,
              (std::vector<DownloadFailure>{{"missing.jar", "Failed after 2 attempts: HTTP 404 Not Found"}}));
    EXPECT_EQ(read_file(good.destination), bytes_of(500));
    EXPECT_FALSE(std::filesystem::exists(missing.destination));
}

TEST_F(DownloadManagerTest, RetriesAreReportedAndACancelStopsTheBatchAndRemovesItsPartialFiles) {
    const auto bytes = bytes_of(4000, 12);
    auto cut = served("cut.jar", bytes);
    server.set_fault("/files/cut.jar", Fault{.drop_after = 1500});
    auto queued = served("queued.jar", bytes_of(300));
    auto config = config_with(1, 10);
    config.progress_interval_ms = 0;
    CancelToken token;
    auto stoppable = effects();
    stoppable.cancel = &token;
    auto made = DownloadManager::create(config, stoppable);
    ASSERT_TRUE(made.ok());

    std::vector<std::pair<std::string, std::uint32_t>> retries;
    auto summary = made->download_all({cut, queued}, [&](const BatchProgress& p) {
        if (p.retry_attempt == 0) return;
        retries.emplace_back(p.current_file, p.retry_attempt);
        // The player gives up while the file waits for its third attempt.
        if (p.retry_attempt == 2) token.cancel();
    });

    EXPECT_EQ(retries, (std::vector<std::pair<std::string, std::uint32_t>>{{"cut.jar", 1}, {"cut.jar", 2}}));
    EXPECT_EQ(server.request_count("/files/cut.jar"), 2u) << "no attempt after the cancel";
    EXPECT_EQ(server.request_count("/files/queued.jar"), 0u);
    EXPECT_EQ(summary.failures, (std::vector<DownloadFailure>{{"cut.jar", "Download cancelled"},
                                                              {"queued.jar", "Download cancelled"}}));
    EXPECT_FALSE(std::filesystem::exists(temp_path_for(cut.destination))) << "the kept partial goes too";
    EXPECT_FALSE(std::filesystem::exists(cut.destination));
    EXPECT_FALSE(std::filesystem::exists(queued.destination));
}

// --- One file's attempts -----------------------------------------------------------

TEST_F(DownloadManagerTest, AttemptErrorsNameWhatWentWrong) {
    struct Case {
        std::string label;
        std::optional<Fault> fault;
        bool closed_port;
        std::string error_prefix;
    };
    const Case cases[] = {
        {"not found", Fault{.status = 404}, false, "HTTP 404 Not Found"},
        {"server error", Fault{.status = 500}, false, "HTTP 500 Internal Server Error"},
        {"unknown status", Fault{.status = 599}, false, "HTTP 599 <unknown status code>"},
        {"refused connection", std::nullopt, true, "Failed to connect"},
        {"dropped body", Fault{.drop_after = 100}, false, "Stream interrupted: "},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "err" + std::to_string(n++);
        auto item = served(name, bytes_of(2000));
        if (c.fault) server.set_fault("/files/" + name, *c.fault);
        if (c.closed_port) item.url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x";

        auto outcome = manager(config_with(1, 0)).download_with_retry(item);
        ASSERT_FALSE(outcome.ok()) << c.label;
        EXPECT_EQ(outcome.error().rfind("Failed after 1 attempts: " + c.error_prefix, 0), 0u)
            << c.label << ": " << outcome.error();
        if (c.error_prefix == "Failed to connect") {
            EXPECT_EQ(outcome.error(), "Failed after 1 attempts: Failed to connect");
        }
    }
}

TEST_F(DownloadManagerTest, ElevenAttemptsWithTheBackoffSeriesThenTheLastErrorWrapped) {
    auto item = served("always404.jar", bytes_of(10));
    server.set_fault("/files/always404.jar", Fault{.status = 404});

    auto outcome = manager(DownloadConfig::standard(1)).download_with_retry(item);

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Failed after 11 attempts: HTTP 404 Not Found");
    EXPECT_EQ(server.request_count("/files/always404.jar"), 11u);
    EXPECT_EQ(sleeper.sleeps_ms(), (std::vector<std::int64_t>{500, 1000, 2000, 4000, 8000, 16000, 32000, 32000,
                                                              32000, 32000}));
    const auto retries = log.lines_starting("INFO Retry ");
    ASSERT_EQ(retries.size(), 10u);
    EXPECT_EQ(retries.front(), "INFO Retry 1/10 for always404.jar after 500ms");
    EXPECT_EQ(retries[1], "INFO Retry 2/10 for always404.jar after 1s");
    EXPECT_EQ(retries.back(), "INFO Retry 10/10 for always404.jar after 32s");
    const auto failed = log.lines_starting("DEBUG Download attempt ");
    ASSERT_EQ(failed.size(), 11u);
    EXPECT_EQ(failed.back(), "DEBUG Download attempt 11/11 failed for always404.jar: HTTP 404 Not Found");
}

// A disk that cannot take the file fails the file at once with its cause and
// the folder, instead of eleven attempts and three minutes of waits that end
// looking like a network failure. A failure another attempt may pass (an I/O
// error) is still retried.
TEST_F(DownloadManagerTest, AFileThisComputerCannotWriteFailsAtOnceNamingTheFolder) {
    struct Case {
        int code;
        std::string cause;
        std::size_t requests;
    };
    const Case cases[] = {
        {ENOSPC, "No space left on device (os error 28)", 1},
        {EDQUOT, "Disk quota exceeded (os error 122)", 1},
        {EROFS, "Read-only file system (os error 30)", 1},
        {EACCES, "Permission denied (os error 13)", 1},
        {EPERM, "Operation not permitted (os error 1)", 1},
        {EIO, "Input/output error (os error 5)", 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "full" + std::to_string(n++) + ".jar";
        auto item = served(name, bytes_of(3000));
        write = [&c](int, std::string_view, const std::filesystem::path&) { return c.code; };
        const auto slept = sleeper.sleeps_ms().size();

        auto outcome = manager(config_with(1, 2)).download_with_retry(item);

        ASSERT_FALSE(outcome.ok()) << c.cause;
        const std::string written =
            "Write error: " + c.cause + " in folder " + paths::quoted_path(item.destination.parent_path());
        EXPECT_EQ(outcome.error(), c.requests == 1 ? written : "Failed after 3 attempts: " + written);
        EXPECT_EQ(server.request_count("/files/" + name), c.requests) << c.cause;
        EXPECT_EQ(sleeper.sleeps_ms().size() - slept, c.requests - 1) << c.cause;
        EXPECT_FALSE(std::filesystem::exists(item.destination));
    }
}

// A file standing where a folder of the destination must go is named as the
// thing to move away, and nothing is fetched.
TEST_F(DownloadManagerTest, AFileWhereAFolderMustGoIsNamedAndNotRetried) {
    write_file(dir.path() / "lib", "not a folder");
    auto item = served("blocked.jar", bytes_of(100));
    item.destination = dir.path() / "lib" / "deeper" / "blocked.jar";

    const auto summary = manager().download_all({item}, nullptr);

    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].error,
              "Failed to create directory: Not a directory (os error 20): a file stands where a folder must go: " +
                  paths::quoted_path(dir.path() / "lib"));
    EXPECT_EQ(server.request_count("/files/blocked.jar"), 0u);
    EXPECT_TRUE(sleeper.sleeps_ms().empty());
}

TEST_F(DownloadManagerTest, TheJitterComesFromTheRandomSource) {
    rng = FixedRng(1001);
    auto item = served("jitter.jar", bytes_of(10));
    server.fail_with_statuses("/files/jitter.jar", {503, 503, 503});
    ASSERT_TRUE(manager().download_with_retry(item).ok());
    // 1001 mod (500/4+1), mod (1000/4+1), mod (2000/4+1)
    EXPECT_EQ(sleeper.sleeps_ms(), (std::vector<std::int64_t>{500 + 119, 1000 + 248, 2000 + 500}));
}

TEST_F(DownloadManagerTest, A429WaitsItsRetryAfterThenTheNormalBackoff) {
    struct Case {
        std::optional<std::string> retry_after;
        std::int64_t wait_ms;
        std::string warn;
    };
    const Case cases[] = {
        {"120", 30000, "WARN HTTP 429 for f0, backing off 30s"},
        {"abc", 5000, "WARN HTTP 429 for f1, backing off 5s"},
        {std::nullopt, 5000, "WARN HTTP 429 for f2, backing off 5s"},
        {"+7", 7000, "WARN HTTP 429 for f3, backing off 7s"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "f" + std::to_string(n++);
        const auto bytes = bytes_of(700, n);
        auto item = served(name, bytes);
        server.add_faults("/files/" + name, {Fault{.status = 429, .retry_after = c.retry_after}});
        RecordingSleeper own_sleeper(clock);
        auto e = effects();
        e.sleeper = &own_sleeper;
        auto m = DownloadManager::create(DownloadConfig::standard(2), e);
        ASSERT_TRUE(m.ok());

        auto outcome = m->download_with_retry(item);
        ASSERT_TRUE(outcome.ok()) << name << ": " << outcome.error();
        EXPECT_EQ(outcome.value(), 700u);
        EXPECT_EQ(own_sleeper.sleeps_ms(), (std::vector<std::int64_t>{c.wait_ms, 500})) << name;
        EXPECT_EQ(log.lines_starting("WARN HTTP 429 for " + name), std::vector<std::string>{c.warn});
        EXPECT_EQ(log.lines_starting("DEBUG Download attempt 1/11 failed for " + name),
                  std::vector<std::string>{fmt::format("DEBUG Download attempt 1/11 failed for {}: Rate limited (HTTP "
                                                       "429), retry after {}s",
                                                       name, c.wait_ms / 1000)});
        EXPECT_EQ(read_file(item.destination), bytes);
    }
}

TEST_F(DownloadManagerTest, AWaitingFileDoesNotHoldUpTheOthers) {
    // a.jar is rate limited for 30 s. b.jar is answered only once the
    // downloader has taken in that 429, so a loop that slept right there
    // would not have b.jar yet when it sleeps; this one finishes b.jar first.
    auto a = served("a.jar", bytes_of(100, 1));
    server.add_faults("/files/a.jar", {Fault{.status = 429, .retry_after = std::string("30")}});
    server.route("GET", "/slow/b.jar", [&](const RecordedRequest&) {
        log.wait_for_line("WARN HTTP 429 for a.jar", 10s);
        return Reply{200, {}, bytes_of(200, 2)};
    });
    DownloadItem b{server.url("/slow/b.jar"), dir.path() / "lib" / "b.jar", "b.jar", 200, sha1_of(bytes_of(200, 2))};

    std::optional<bool> b_done_at_first_sleep;
    sleeper.on_sleep = [&](std::chrono::milliseconds) {
        if (!b_done_at_first_sleep) b_done_at_first_sleep = std::filesystem::exists(b.destination);
    };
    auto summary = manager(DownloadConfig::standard(2)).download_all({a, b}, nullptr);

    EXPECT_EQ(summary, (DownloadSummary{2, 2, 0, {}}));
    EXPECT_EQ(b_done_at_first_sleep, std::optional<bool>(true));
    EXPECT_EQ(sleeper.sleeps_ms(), (std::vector<std::int64_t>{30000, 500}));
}

// --- Partial files --------------------------------------------------------------

TEST_F(DownloadManagerTest, AFreshPartialIsResumedWithARangeAndTheServersAnswerDecides) {
    struct Case {
        std::string label;
        std::optional<Fault> fault;
        std::vector<std::optional<std::string>> ranges;  // Range header of each request
    };
    const Case cases[] = {
        {"206 appends", std::nullopt, {"bytes=1000-"}},
        {"200 restarts", Fault{.ignore_range = true}, {"bytes=1000-"}},
        {"416 refetches whole", Fault{.status = 416}, {"bytes=1000-", std::nullopt}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "part" + std::to_string(n++) + ".jar";
        const auto bytes = bytes_of(3000, n);
        auto item = served(name, bytes);
        if (c.fault) server.add_faults("/files/" + name, {*c.fault});
        // The kept part is right for a resume; a restart must not keep it.
        write_file(temp_path_for(item.destination), bytes.substr(0, 1000));
        set_age(temp_path_for(item.destination), 10s);

        auto outcome = manager().download_with_retry(item);
        ASSERT_TRUE(outcome.ok()) << c.label << ": " << outcome.error();
        EXPECT_EQ(outcome.value(), 3000u) << c.label;
        EXPECT_EQ(read_file(item.destination), bytes) << c.label;
        EXPECT_EQ(range_headers(name), c.ranges) << c.label;
        EXPECT_FALSE(std::filesystem::exists(temp_path_for(item.destination))) << c.label;
        EXPECT_TRUE(sleeper.sleeps_ms().empty()) << c.label;
    }
    EXPECT_EQ(log.lines_starting("DEBUG Resuming download of part0.jar"),
              std::vector<std::string>{"DEBUG Resuming download of part0.jar from byte 1000 (content-length: Some(2000))"});
}

TEST_F(DownloadManagerTest, ResumedBytesAreVerifiedTogetherWithTheKeptPart) {
    // A kept part that does not match the server's file is caught by the
    // SHA-1 of the whole file; the next attempt starts over without a range.
    const auto bytes = bytes_of(3000, 7);
    auto item = served("wrongpart.jar", bytes);
    write_file(temp_path_for(item.destination), std::string(1000, 'x'));
    set_age(temp_path_for(item.destination), 1s);

    auto outcome = manager().download_with_retry(item);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(read_file(item.destination), bytes);
    EXPECT_EQ(range_headers("wrongpart.jar"), (std::vector<std::optional<std::string>>{"bytes=1000-", std::nullopt}));
    const auto failed = log.lines_starting("DEBUG Download attempt 1/11 failed for wrongpart.jar: SHA1 mismatch: expected ");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].find("(file size: Some(3000), expected size: Some(3000), download took 0.0s)"),
              std::string::npos)
        << failed[0];
    EXPECT_EQ(log.lines_starting("INFO Cleared temp file"),
              std::vector<std::string>{
                  "INFO Cleared temp file for wrongpart.jar after integrity error, will download fresh"});
}

TEST_F(DownloadManagerTest, StaleOrOversizePartialsAreDeletedAndNotResumed) {
    struct Case {
        std::string label;
        std::chrono::seconds age;
        std::size_t partial_size;
        std::optional<std::string> range;
        std::string debug_line;
        std::optional<timespec> dated{};  // instead of the age
    };
    const Case cases[] = {
        {"301 s old", 301s, 1000, std::nullopt, "DEBUG Removing stale temp file for {}"},
        {"299 s old", 299s, 1000, "bytes=1000-", ""},
        {"as long as expected", 1s, 3000, std::nullopt,
         "DEBUG Temp file for {} is 3000 bytes (expected 3000), deleting corrupt partial"},
        {"longer than expected", 1s, 3500, std::nullopt,
         "DEBUG Temp file for {} is 3500 bytes (expected 3000), deleting corrupt partial"},
        {"from the future", -60s, 1000, "bytes=1000-", ""},
        // A time past 2262, which no count of nanoseconds holds (the file
        // system keeps times up to 2446): in the future, so resumed.
        {"dated in the year 2400", 0s, 1000, "bytes=1000-", "", timespec{13569465600, 0}},
        {"dated in the year 1902", 0s, 1000, std::nullopt, "DEBUG Removing stale temp file for {}",
         timespec{-2145916800, 0}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "stale" + std::to_string(n++) + ".jar";
        const auto bytes = bytes_of(3000, n);
        auto item = served(name, bytes);
        write_file(temp_path_for(item.destination), bytes_of(c.partial_size, n).substr(0, 1000) +
                                                        std::string(c.partial_size - 1000, 'z'));
        if (c.dated) {
            set_time(temp_path_for(item.destination), *c.dated);
        } else {
            set_age(temp_path_for(item.destination), c.age);
        }

        auto outcome = manager().download_with_retry(item);
        ASSERT_TRUE(outcome.ok()) << c.label << ": " << outcome.error();
        EXPECT_EQ(read_file(item.destination), bytes) << c.label;
        EXPECT_EQ(range_headers(name), std::vector<std::optional<std::string>>{c.range}) << c.label;
        if (!c.debug_line.empty()) {
            const auto expected = fmt::format(fmt::runtime(c.debug_line), name);
            EXPECT_EQ(log.lines_starting(expected), std::vector<std::string>{expected}) << c.label;
        }
    }
}

TEST_F(DownloadManagerTest, ACutBodyKeepsItsPartialForTheNextAttemptsRange) {
    const auto bytes = bytes_of(4000, 11);
    auto item = served("cut.jar", bytes);
    server.add_faults("/files/cut.jar", {Fault{.drop_after = 1500}});

    auto outcome = manager().download_with_retry(item);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value(), 4000u);
    EXPECT_EQ(read_file(item.destination), bytes);
    EXPECT_EQ(range_headers("cut.jar"), (std::vector<std::optional<std::string>>{std::nullopt, "bytes=1500-"}));
    EXPECT_EQ(sleeper.sleeps_ms(), std::vector<std::int64_t>{500});
}

TEST_F(DownloadManagerTest, AWrongSizeDeletesThePartialSoTheNextAttemptHasNoRange) {
    const auto bytes = bytes_of(2000, 12);
    auto item = served("short.jar", bytes);
    server.add_faults("/files/short.jar", {Fault{.body = std::string("tiny")}});

    auto outcome = manager().download_with_retry(item);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(read_file(item.destination), bytes);
    EXPECT_EQ(range_headers("short.jar"), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(log.lines_starting("DEBUG Download attempt 1/11"),
              std::vector<std::string>{"DEBUG Download attempt 1/11 failed for short.jar: Size mismatch: expected 2000 "
                                       "bytes, got 4 bytes (download took 0.0s)"});
}

TEST_F(DownloadManagerTest, AShaMismatchOnTheFirstAttemptLeavesNoPartialForTheSecond) {
    const auto bytes = bytes_of(2000, 13);
    auto item = served("badsum.jar", bytes);
    server.add_faults("/files/badsum.jar", {Fault{.body = bytes_of(2000, 14)}});

    auto outcome = manager().download_with_retry(item);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(read_file(item.destination), bytes);
    EXPECT_EQ(range_headers("badsum.jar"), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(log.lines_starting("INFO Cleared temp file").size(), 1u);
}

// --- Verify and rename ------------------------------------------------------------

TEST_F(DownloadManagerTest, ARefusedRenameIsRetriedThreeTimesFiftyMillisecondsApart) {
    struct Case {
        std::string label;
        int refusals;                  // renames refused before one succeeds (99: never)
        bool destination_already_valid;
        bool ok;
        std::vector<std::int64_t> sleeps;
    };
    const Case cases[] = {
        {"second try succeeds", 1, false, true, {50}},
        {"fourth try succeeds", 3, false, true, {50, 50, 50}},
        {"always refused, destination valid", 99, true, true, {50, 50, 50}},
        {"always refused, destination missing", 99, false, false, {50, 50, 50}},
    };
    for (const auto& c : cases) {
        const auto bytes = bytes_of(600, 15);
        DownloadItem item{"unused", dir.path() / "r" / (c.label + ".jar"), c.label, 600, upper(sha1_of(bytes))};
        const auto temp = temp_path_for(item.destination);
        write_file(temp, bytes);
        int calls = 0;
        rename = [&](const std::filesystem::path& from, const std::filesystem::path& to) -> std::error_code {
            if (calls++ < c.refusals) {
                // Another launcher process finishes the same file meanwhile.
                if (c.destination_already_valid) write_file(to, bytes);
                return std::make_error_code(std::errc::permission_denied);
            }
            std::error_code ec;
            std::filesystem::rename(from, to, ec);
            return ec;
        };
        RecordingSleeper own_sleeper(clock);
        auto e = effects();
        e.sleeper = &own_sleeper;
        auto m = DownloadManager::create(DownloadConfig::standard(1), e);
        ASSERT_TRUE(m.ok());

        auto verified = m->verify_and_rename(item, temp, 600, clock.steady_now());
        EXPECT_EQ(verified.ok(), c.ok) << c.label;
        EXPECT_EQ(own_sleeper.sleeps_ms(), c.sleeps) << c.label;
        if (c.ok) {
            EXPECT_EQ(read_file(item.destination), bytes) << c.label;
            EXPECT_FALSE(std::filesystem::exists(temp)) << c.label;
        } else {
            EXPECT_EQ(verified.error(), "Rename error: Permission denied (os error 13)") << c.label;
            EXPECT_TRUE(std::filesystem::exists(temp)) << c.label;
        }
    }
}

TEST_F(DownloadManagerTest, ARenameFailureOfAnotherKindIsNotRetried) {
    const auto bytes = bytes_of(10);
    DownloadItem item{"unused", dir.path() / "x.jar", "x.jar", std::nullopt, std::nullopt};
    write_file(temp_path_for(item.destination), bytes);
    rename = [](const std::filesystem::path&, const std::filesystem::path&) {
        return std::make_error_code(std::errc::cross_device_link);
    };
    auto verified = manager().verify_and_rename(item, temp_path_for(item.destination), 10, clock.steady_now());
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error(), "Rename error: Invalid cross-device link (os error 18)");
    EXPECT_TRUE(sleeper.sleeps_ms().empty());
}

TEST_F(DownloadManagerTest, AVanishedTempFileIsFineOnlyWhenTheDestinationIsAlreadyRight) {
    const auto bytes = bytes_of(500, 16);
    DownloadItem item{"unused", dir.path() / "gone.jar", "gone.jar", std::nullopt, sha1_of(bytes)};
    const auto temp = temp_path_for(item.destination);
    auto m = manager();
    clock.advance(2500ms);
    const auto start = clock.steady_now() - 2500ms;

    auto missing = m.verify_and_rename(item, temp, 500, start);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "SHA1 compute error: temp file disappeared after download (wrote 500 bytes in 2.5s, "
                               "path: " + paths::quoted_path(temp) +
                                   "). This may be caused by antivirus software quarantining the file.");

    write_file(item.destination, bytes);
    EXPECT_TRUE(m.verify_and_rename(item, temp, 500, start).ok());
    EXPECT_EQ(log.lines_starting("DEBUG Temp file gone"),
              std::vector<std::string>{"DEBUG Temp file gone but final file already valid for gone.jar"});
}

TEST_F(DownloadManagerTest, AnUnreadableTempFileReportsWhatIsOnDisk) {
    // A directory in the temp file's place opens but cannot be read.
    DownloadItem item{"unused", dir.path() / "odd.jar", "odd.jar", 4, sha1_of("abcd")};
    const auto temp = temp_path_for(item.destination);
    std::filesystem::create_directories(temp);
    auto verified = manager().verify_and_rename(item, temp, 4, clock.steady_now());
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().rfind("SHA1 compute error: Is a directory (os error 21) (file exists: true, actual "
                                     "size on disk: ",
                                     0),
              0u)
        << verified.error();
    EXPECT_NE(verified.error().find(", wrote: 4 bytes, expected: Some(4) bytes, path: " + paths::quoted_path(temp) + ")"),
              std::string::npos)
        << verified.error();
}

TEST_F(DownloadManagerTest, ComputeSha1IsLowercaseHexOrTheIoError) {
    write_file(dir / "abc.txt", "abc");
    EXPECT_EQ(DownloadManager::compute_sha1(dir / "abc.txt").value(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    auto missing = DownloadManager::compute_sha1(dir / "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// --- Progress and parallelism ---------------------------------------------------

TEST_F(DownloadManagerTest, ProgressFromFinishedFilesIsThrottledToOneCallPer50ms) {
    // One file at a time; each answer moves the virtual clock to its instant,
    // so each file finishes at a known time after the batch began.
    const std::pair<std::string, int> finish_at[] = {{"t1", 100}, {"t2", 120}, {"t3", 200}, {"t4", 230}, {"t5", 240}};
    std::vector<DownloadItem> items;
    for (const auto& [name, ms] : finish_at) {
        const auto bytes = bytes_of(50, ms);
        server.route("GET", "/timed/" + name, [this, ms = ms, bytes](const RecordedRequest&) {
            clock.advance_to(std::chrono::milliseconds(ms));
            return Reply{200, {}, bytes};
        });
        items.push_back({server.url("/timed/" + name), dir.path() / "timed" / name, name, 50, sha1_of(bytes)});
    }
    std::vector<BatchProgress> seen;
    auto summary = manager(DownloadConfig::standard(1)).download_all(items, [&](const BatchProgress& p) {
        seen.push_back(p);
    });
    EXPECT_EQ(summary, (DownloadSummary{5, 5, 0, {}}));
    EXPECT_EQ(seen, (std::vector<BatchProgress>{{"t1", 1, 5, 50, 250, 0},
                                                {"t3", 3, 5, 150, 250, 0},
                                                {"Complete", 5, 5, 250, 250, 0}}));
}

TEST_F(DownloadManagerTest, AtMostConcurrencyFilesAreInFlightAndConnectionsAreReused) {
    // Answers are held back in pairs (the 1st until the 2nd request arrived,
    // the 3rd until the 4th, ...), so a downloader that runs files one after
    // the other is caught, and the largest number in flight at once shows
    // the bound.
    std::mutex mutex;
    std::condition_variable cv;
    int in_flight = 0, most = 0, arrivals = 0;
    std::vector<DownloadItem> items;
    for (int i = 0; i < 8; ++i) {
        const auto bytes = bytes_of(300, i);
        const std::string name = "c" + std::to_string(i);
        server.route("GET", "/par/" + name, [&, bytes](const RecordedRequest&) {
            std::unique_lock lock(mutex);
            most = std::max(most, ++in_flight);
            const int pair_complete_at = (++arrivals + 1) / 2 * 2;
            cv.notify_all();
            cv.wait_for(lock, 5s, [&] { return arrivals >= pair_complete_at; });
            --in_flight;
            return Reply{200, {}, bytes};
        });
        items.push_back({server.url("/par/" + name), dir.path() / "par" / name, name, 300, sha1_of(bytes)});
    }
    auto summary = manager(DownloadConfig::standard(2)).download_all(items, nullptr);
    EXPECT_EQ(summary, (DownloadSummary{8, 8, 0, {}}));
    EXPECT_EQ(most, 2);
    std::set<int> connections;
    for (const auto& request : server.requests()) connections.insert(request.remote_port);
    EXPECT_LE(connections.size(), 2u);
}

}  // namespace
}  // namespace orvalis::downloading::download_manager
