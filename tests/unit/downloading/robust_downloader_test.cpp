#include "downloading/robust_downloader.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "downloader_fixture.hpp"
#include "payload.hpp"
#include "temp_dir.hpp"
#include "util/digest.hpp"
#include "util/paths.hpp"
#include "virtual_time.hpp"

namespace orvalis::downloading::robust_downloader {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::bytes_of;
using testing::Fault;
using testing::FixedRng;
using testing::FixtureServer;
using testing::LogCapture;
using testing::read_file;
using testing::RecordingSleeper;
using testing::TempDir;
using testing::upper;
using testing::VirtualClock;
using testing::write_file;

std::string hex_of(digest::Algorithm algorithm, const std::string& bytes) {
    return digest::hex_digest(algorithm, bytes);
}

RobustDownloadConfig with_retries(RobustDownloadConfig config, std::uint32_t retries) {
    config.max_retries = retries;
    return config;
}

class RobustDownloaderTest : public testing::DownloaderFixture {
protected:
    RobustDownloaderTest() : DownloaderFixture(kLogTarget) {}

    RobustDownloader downloader(RobustDownloadConfig config = RobustDownloadConfig::small_file()) {
        auto made = RobustDownloader::create(config, effects());
        EXPECT_TRUE(made.ok());
        return std::move(made.value());
    }
};

// --- Configuration and pure parts ------------------------------------------------

TEST(RobustDownloaderRules, ThePresetsHoldTheirValues) {
    const auto large = RobustDownloadConfig::large_file();
    EXPECT_EQ(large.base_delay, 1s);
    EXPECT_EQ(large.max_delay, 60s);
    EXPECT_EQ(large.connect_timeout, 60s);
    EXPECT_EQ(large.total_timeout, 1800s);
    EXPECT_EQ(large.stall_window, 60s);
    EXPECT_EQ(large.min_speed, 512u);
    EXPECT_EQ(large.max_retries, 8u);

    const auto small = RobustDownloadConfig::small_file();
    EXPECT_EQ(small.base_delay, 500ms);
    EXPECT_EQ(small.max_delay, 15s);
    EXPECT_EQ(small.connect_timeout, 30s);
    EXPECT_EQ(small.total_timeout, 120s);
    EXPECT_EQ(small.stall_window, 30s);
    EXPECT_EQ(small.min_speed, 1024u);
    EXPECT_EQ(small.max_retries, 5u);
}

TEST(RobustDownloaderRules, TempPathReplacesTheLastExtensionWithDownloadTmp) {
    EXPECT_EQ(temp_path_for("v/1.21.jar"), std::filesystem::path("v/1.21.download.tmp"));
    EXPECT_EQ(temp_path_for("v/foo.jar"), std::filesystem::path("v/foo.download.tmp"));
    EXPECT_EQ(temp_path_for("v/foo"), std::filesystem::path("v/foo.download.tmp"));
}

TEST(RobustDownloaderRules, BackoffDoublesUpToTheCeilingWithJitterNeverBelowIt) {
    struct Case {
        RobustDownloadConfig config;
        std::uint32_t attempt;
        std::uint64_t random;
        std::int64_t delay_ms;
    };
    const auto large = RobustDownloadConfig::large_file();
    const auto small = RobustDownloadConfig::small_file();
    auto tiny = large;
    tiny.base_delay = 3ms;
    tiny.max_delay = 3ms;
    auto huge = large;
    huge.base_delay = milliseconds(std::numeric_limits<std::int64_t>::max() / 2);
    huge.max_delay = milliseconds(std::numeric_limits<std::int64_t>::max());
    const Case cases[] = {
        // Random 0: (0 mod 2j) - j is negative, so no jitter.
        {large, 1, 0, 2000},   {large, 2, 0, 4000},   {large, 3, 0, 8000},    {large, 4, 0, 16000},
        {large, 5, 0, 32000},  {large, 6, 0, 60000},  {large, 8, 0, 60000},   {large, 10, 0, 60000},
        {large, 40, 0, 60000}, {small, 1, 0, 1000},   {small, 2, 0, 2000},    {small, 3, 0, 4000},
        {small, 4, 0, 8000},   {small, 5, 0, 15000},
        // j = 500 for 2000 ms: R mod 1000 - 500 when not negative.
        {large, 1, 505, 2005}, {large, 1, 999, 2499}, {large, 1, 1000, 2000}, {large, 1, 499, 2000},
        // j = 15000 at the 60 s ceiling.
        {large, 40, 29999, 74999},
        // A capped value of 3 ms has j = 0: never any jitter.
        {tiny, 1, 5, 3},       {tiny, 9, 12345, 3},
        // base x 2^10 overflows 64 bits: saturates, then the ceiling applies.
        {huge, 10, 0, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        VirtualClock clock;
        RecordingSleeper sleeper(clock);
        FixedRng rng(c.random);
        Effects e;
        e.rng = &rng;
        auto made = RobustDownloader::create(c.config, e);
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(made->calculate_backoff_delay(c.attempt).count(), c.delay_ms)
            << "attempt " << c.attempt << " random " << c.random;
    }
}

TEST(RobustDownloaderRules, ErrorsAreWordedByTheirKind) {
    using K = TransferErrorKind;
    struct Case {
        K kind;
        std::string request_text;
        std::string stream_text;
    };
    const Case cases[] = {
        {K::Timeout, "Connection timed out - server may be slow or unreachable",
         "Download timed out - connection may be unstable"},
        {K::Connect, "Failed to connect - check your internet connection", "Download interrupted: boom"},
        {K::Request, "Request failed: boom", "Download interrupted: boom"},
        {K::Decode, "Network error: boom", "Failed to decode response - connection may have dropped"},
        {K::Other, "Network error: boom", "Download interrupted: boom"},
    };
    for (const auto& c : cases) {
        const TransferError error{c.kind, "boom"};
        EXPECT_EQ(RobustDownloader::format_request_error(error), c.request_text);
        EXPECT_EQ(RobustDownloader::format_stream_error(error), c.stream_text);
    }
}

// --- The throughput watchdog -------------------------------------------------------

TEST(StallWatchdogTest, JudgesAWindowOnlyAfterFiveSecondsAndFailsOnlyALongSlowOne) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point t0{};
    struct Piece {
        milliseconds at;
        std::uint64_t bytes;
        std::optional<std::string> outcome = std::nullopt;
    };
    struct Case {
        std::string label;
        std::vector<Piece> pieces;
    };
    const Case cases[] = {
        {"a piece at 4.9 s causes no check", {{4900ms, 1}, {4999ms, 1}}},
        {"a gap of 61 s with 1,000 bytes fails",
         {{0ms, 500}, {61000ms, 500, "Connection stalled: 16 bytes/sec (minimum: 512)"}}},
        {"a slow window shorter than the stall window starts a new one",
         {{10000ms, 10}, {20000ms, 10}, {79000ms, 10}, {139000ms, 10, "Connection stalled: 0 bytes/sec (minimum: 512)"}}},
        {"a fast enough long window is fine", {{61000ms, 61 * 512}, {62000ms, 1}}},
        {"exactly the stall window, too slow", {{60000ms, 1000, "Connection stalled: 16 bytes/sec (minimum: 512)"}}},
    };
    for (const auto& c : cases) {
        StallWatchdog watchdog(60s, 512, t0);
        for (const auto& piece : c.pieces) {
            EXPECT_EQ(watchdog.on_piece(piece.bytes, t0 + piece.at), piece.outcome)
                << c.label << " at " << piece.at.count() << " ms";
        }
    }
}

TEST(StallWatchdogTest, AStreamThatKeepsSendingSlowlyIsNeverStopped) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point t0{};
    StallWatchdog watchdog(60s, 512, t0);
    for (int second = 1; second <= 3600; ++second) {
        ASSERT_EQ(watchdog.on_piece(100, t0 + seconds(second)), std::nullopt) << second;
    }
}

// --- Downloads ---------------------------------------------------------------------

TEST_F(RobustDownloaderTest, ALeftoverTempFileIsDeletedAndNoRangeIsEverSent) {
    const auto bytes = bytes_of(5000);
    server.serve_file("/client.jar", bytes);
    const auto destination = dir.path() / "versions" / "1.0" / "1.0.jar";
    write_file(temp_path_for(destination), bytes.substr(0, 1000));

    auto outcome = downloader().download(server.url("/client.jar"), destination,
                                         ExpectedHash::sha1(hex_of(digest::Algorithm::Sha1, bytes)), nullptr);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value(), 5000u);
    EXPECT_EQ(read_file(destination), bytes);
    EXPECT_FALSE(std::filesystem::exists(temp_path_for(destination)));
    ASSERT_EQ(server.request_count("/client.jar"), 1u);
    EXPECT_EQ(server.requests_to("/client.jar")[0].header("Range"), std::nullopt);
}

TEST_F(RobustDownloaderTest, ALeftoverIsGoneEvenWhenEveryAttemptFails) {
    const auto destination = dir.path() / "x.jar";
    write_file(temp_path_for(destination), "old partial");
    server.serve_file("/x.jar", "x");
    server.set_fault("/x.jar", Fault{.status = 500});
    auto outcome = downloader(with_retries(RobustDownloadConfig::small_file(), 0))
                       .download(server.url("/x.jar"), destination, std::nullopt, nullptr);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "HTTP error: 500 Internal Server Error");
    EXPECT_FALSE(std::filesystem::exists(temp_path_for(destination)));
    EXPECT_EQ(server.requests_to("/x.jar")[0].header("Range"), std::nullopt);
}

TEST_F(RobustDownloaderTest, Always404WithTheLargePresetIsNineRequestsAndTheErrorUnwrapped) {
    server.serve_file("/gone.jar", "");
    server.set_fault("/gone.jar", Fault{.status = 404});
    const auto destination = dir.path() / "gone.jar";
    write_file(destination, "the old file");

    auto outcome = downloader(RobustDownloadConfig::large_file())
                       .download(server.url("/gone.jar"), destination, std::nullopt, nullptr);

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "HTTP error: 404 Not Found");
    EXPECT_EQ(server.request_count("/gone.jar"), 9u);
    EXPECT_EQ(sleeper.sleeps_ms(), (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    EXPECT_EQ(read_file(destination), "the old file");
    const auto url = server.url("/gone.jar");
    const auto retries = log.lines_starting("INFO Retry attempt ");
    ASSERT_EQ(retries.size(), 8u);
    EXPECT_EQ(retries[0], "INFO Retry attempt 1/8 for " + url + " after 2s");
    EXPECT_EQ(retries[7], "INFO Retry attempt 8/8 for " + url + " after 60s");
    const auto failures = log.lines_starting("WARN Download attempt ");
    ASSERT_EQ(failures.size(), 9u);
    EXPECT_EQ(failures[8], "WARN Download attempt 9/9 failed for " + url + ": HTTP error: 404 Not Found");
}

TEST_F(RobustDownloaderTest, A429IsAnOrdinaryFailureWithoutItsRetryAfterWait) {
    const auto bytes = bytes_of(300);
    server.serve_file("/idx.json", bytes);
    server.add_faults("/idx.json", {Fault{.status = 429, .retry_after = std::string("20")}});
    std::vector<std::uint32_t> attempts;
    auto outcome = downloader().download(server.url("/idx.json"), dir.path() / "idx.json", std::nullopt,
                                         [&](std::uint64_t, std::optional<std::uint64_t>, std::uint32_t attempt) {
                                             attempts.push_back(attempt);
                                         });
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(sleeper.sleeps_ms(), std::vector<std::int64_t>{1000});
    EXPECT_EQ(log.lines_starting("WARN Download attempt 1/6 failed for " + server.url("/idx.json") +
                                 ": HTTP error: 429 Too Many Requests")
                  .size(),
              1u);
    ASSERT_FALSE(attempts.empty());
    EXPECT_EQ(attempts.front(), 1u);
}

TEST_F(RobustDownloaderTest, TheWatchdogEndsAnAttemptWhosePiecesArriveTooSlowly) {
    // The body arrives in whatever pieces; the progress callback moves the
    // virtual clock 61 s on once all 1,000 bytes are in, so the last piece
    // ends a 61 s window holding 1,000 bytes.
    server.serve_file("/slow.jar", bytes_of(1000));
    const auto destination = dir.path() / "slow.jar";
    auto outcome = downloader(with_retries(RobustDownloadConfig::large_file(), 0))
                       .download(server.url("/slow.jar"), destination, std::nullopt,
                                 [&](std::uint64_t downloaded, std::optional<std::uint64_t>, std::uint32_t) {
                                     if (downloaded == 1000) clock.advance(61s);
                                 });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Connection stalled: 16 bytes/sec (minimum: 512)");
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_FALSE(std::filesystem::exists(temp_path_for(destination)));
}

TEST_F(RobustDownloaderTest, ProgressCountsEachAttemptFromZeroAndNumbersTheRetries) {
    const auto bytes = bytes_of(4000);
    server.serve_file("/p.jar", bytes);
    server.add_faults("/p.jar", {Fault{.drop_after = 1500}});
    struct Call {
        std::uint64_t downloaded;
        std::optional<std::uint64_t> total;
        std::uint32_t attempt;
    };
    std::vector<Call> calls;
    auto outcome = downloader().download(server.url("/p.jar"), dir.path() / "p.jar", std::nullopt,
                                         [&](std::uint64_t d, std::optional<std::uint64_t> t, std::uint32_t a) {
                                             calls.push_back({d, t, a});
                                         });
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value(), 4000u);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().attempt, 0u);
    EXPECT_LE(calls.front().downloaded, 1500u);
    // The second attempt starts over: its last call is the whole file, not
    // the whole file plus the first attempt's bytes.
    EXPECT_EQ(calls.back().downloaded, 4000u);
    EXPECT_EQ(calls.back().total, std::optional<std::uint64_t>(4000));
    EXPECT_EQ(calls.back().attempt, 1u);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        if (calls[i].attempt == calls[i - 1].attempt) {
            EXPECT_GT(calls[i].downloaded, calls[i - 1].downloaded);
        }
    }
    const auto first_failure = log.lines_starting("WARN Download attempt 1/6 failed for ");
    ASSERT_EQ(first_failure.size(), 1u);
    EXPECT_NE(first_failure[0].find(": Download interrupted: "), std::string::npos) << first_failure[0];
}

TEST_F(RobustDownloaderTest, EachRetryIsAnnouncedBeforeItsWaitWithTheAttemptToComeAndTheLastError) {
    server.serve_file("/down.jar", "");
    server.set_fault("/down.jar", Fault{.status = 503});
    struct Retry {
        std::uint32_t next_attempt;
        std::string last_error;
        std::size_t waits_before;
        bool operator==(const Retry&) const = default;
    };
    std::vector<Retry> retries;
    auto outcome = downloader(with_retries(RobustDownloadConfig::small_file(), 3))
                       .download(server.url("/down.jar"), dir.path() / "down.jar", std::nullopt, nullptr,
                                 [&](std::uint32_t next_attempt, const std::string& last_error) {
                                     retries.push_back({next_attempt, last_error, sleeper.sleeps_ms().size()});
                                 });
    ASSERT_FALSE(outcome.ok());
    const std::string error = "HTTP error: 503 Service Unavailable";
    EXPECT_EQ(retries, (std::vector<Retry>{{1, error, 0}, {2, error, 1}, {3, error, 2}}));
}

// Cancelling ends the download wherever it is: in a back-off wait, or in
// the middle of a transfer that is still receiving or that has gone silent.
TEST_F(RobustDownloaderTest, ACancelledDownloadStopsAtOnceAndLeavesNoPartialFile) {
    const auto bytes = bytes_of(200000);
    struct Case {
        std::string what;
        Fault fault;
        // Called with the token from the retry announcement (next attempt)
        // or from a received piece (attempt 0).
        bool cancel_on_retry;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"during the second back-off wait", Fault{.status = 503}, true, 2},
        {"while the body arrives", Fault{}, false, 1},
        {"while the server has gone silent", Fault{.stall_after = 1000}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.serve_file("/big.jar", bytes);
        server.set_fault("/big.jar", c.fault);
        server.clear_requests();
        const auto destination = dir.path() / "big.jar";
        CancelToken token;
        auto stoppable = effects();
        stoppable.cancel = &token;
        // A silent server is left to the token alone: no virtual sleeper
        // is waited on, and real time runs.
        if (c.fault.stall_after) stoppable.sleeper = nullptr;
        auto made = RobustDownloader::create(RobustDownloadConfig::large_file(), stoppable);
        ASSERT_TRUE(made.ok());
        std::jthread canceller;
        auto outcome = made->download(
            server.url("/big.jar"), destination, std::nullopt,
            [&](std::uint64_t, std::optional<std::uint64_t>, std::uint32_t) {
                if (c.cancel_on_retry || canceller.joinable()) return;
                if (c.fault.stall_after) {
                    canceller = std::jthread([&token] {
                        std::this_thread::sleep_for(200ms);
                        token.cancel();
                    });
                } else {
                    token.cancel();
                }
            },
            [&](std::uint32_t next_attempt, const std::string&) {
                if (c.cancel_on_retry && next_attempt == 2) token.cancel();
            });
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Download cancelled");
        EXPECT_EQ(server.request_count("/big.jar"), c.requests);
        EXPECT_FALSE(std::filesystem::exists(destination));
        EXPECT_FALSE(std::filesystem::exists(temp_path_for(destination)));
        server.clear_faults("/big.jar");
    }
}

TEST_F(RobustDownloaderTest, TheExpectedHashDecidesWhetherTheFileIsMovedIntoPlace) {
    using A = digest::Algorithm;
    const auto bytes = bytes_of(2500, 3);
    const auto other = bytes_of(2500, 4);
    struct Case {
        std::string label;
        std::optional<ExpectedHash> expected;
        std::optional<std::string> error;  // none: accepted
    };
    const Case cases[] = {
        {"no hash", std::nullopt, std::nullopt},
        {"sha1 in capitals", ExpectedHash::sha1(upper(hex_of(A::Sha1, bytes))), std::nullopt},
        {"sha256", ExpectedHash::sha256(hex_of(A::Sha256, bytes)), std::nullopt},
        {"sha512 in capitals", ExpectedHash::sha512(upper(hex_of(A::Sha512, bytes))), std::nullopt},
        {"sha1 wrong", ExpectedHash::sha1(upper(hex_of(A::Sha1, other))),
         "SHA1 mismatch: expected " + upper(hex_of(A::Sha1, other)) + ", got " + hex_of(A::Sha1, bytes)},
        {"sha256 wrong", ExpectedHash::sha256(hex_of(A::Sha256, other)),
         "SHA256 mismatch: expected " + hex_of(A::Sha256, other) + ", got " + hex_of(A::Sha256, bytes)},
        {"sha512 wrong", ExpectedHash::sha512(hex_of(A::Sha512, other)),
         "SHA512 mismatch: expected " + hex_of(A::Sha512, other) + ", got " + hex_of(A::Sha512, bytes)},
    };
    server.serve_file("/h.bin", bytes);
    int n = 0;
    for (const auto& c : cases) {
        const auto destination = dir.path() / ("h" + std::to_string(n++) + ".bin");
        auto outcome = downloader(with_retries(RobustDownloadConfig::small_file(), 0))
                           .download(server.url("/h.bin"), destination, c.expected, nullptr);
        if (!c.error) {
            ASSERT_TRUE(outcome.ok()) << c.label << ": " << outcome.error();
            EXPECT_EQ(read_file(destination), bytes) << c.label;
        } else {
            ASSERT_FALSE(outcome.ok()) << c.label;
            EXPECT_EQ(outcome.error(), *c.error) << c.label;
            EXPECT_FALSE(std::filesystem::exists(destination)) << c.label;
            EXPECT_EQ(log.lines_starting("WARN Hash verification failed for " + server.url("/h.bin") + ": " + *c.error)
                          .size(),
                      1u)
                << c.label;
        }
        EXPECT_FALSE(std::filesystem::exists(temp_path_for(destination))) << c.label;
    }
}

TEST_F(RobustDownloaderTest, AValidDestinationIsStillDownloadedAndReplaced) {
    const auto bytes = bytes_of(800, 5);
    server.serve_file("/same.jar", bytes);
    const auto destination = dir.path() / "same.jar";
    write_file(destination, bytes);
    server.set_fault("/same.jar", Fault{.body = bytes_of(800, 6)});
    auto outcome = downloader().download(server.url("/same.jar"), destination, std::nullopt, nullptr);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(server.request_count("/same.jar"), 1u);
    EXPECT_EQ(read_file(destination), bytes_of(800, 6));
}

TEST_F(RobustDownloaderTest, NoConnectionIsWordedForTheUser) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/a.jar";
    auto outcome = downloader(with_retries(RobustDownloadConfig::small_file(), 0))
                       .download(url, dir.path() / "a.jar", std::nullopt, nullptr);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Failed to connect - check your internet connection");
}

TEST_F(RobustDownloaderTest, AFailedRenameKeepsTheTempFileAndIsNotLogged) {
    const auto bytes = bytes_of(100, 8);
    server.serve_file("/r.jar", bytes);
    rename = [](const std::filesystem::path&, const std::filesystem::path&) {
        return std::make_error_code(std::errc::device_or_resource_busy);
    };
    const auto destination = dir.path() / "r.jar";
    auto outcome = downloader(with_retries(RobustDownloadConfig::small_file(), 1))
                       .download(server.url("/r.jar"), destination, std::nullopt, nullptr);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Failed to rename temp file: Device or resource busy (os error 16) in folder " +
                                   paths::quoted_path(dir.path()));
    EXPECT_EQ(server.request_count("/r.jar"), 2u);
    EXPECT_EQ(read_file(temp_path_for(destination)), bytes);
    EXPECT_TRUE(log.lines_starting("WARN").empty());
}

// Failures another attempt cannot cure end the download after one attempt,
// without back-off: the same refused address, the same wrong bytes, the same
// unusable path.
TEST_F(RobustDownloaderTest, AFailureThatWouldRepeatIsNotRetried) {
    const auto bytes = bytes_of(1200, 9);
    server.serve_file("/m.jar", bytes);
    for (const std::string target : {"ftp://127.0.0.1/m.jar", "file:///etc/hostname"}) {
        server.route("GET", "/to-" + target.substr(0, 3), [target](const testing::RecordedRequest&) {
            return testing::Reply{302, {{"Location", target}}, "", "text/plain"};
        });
    }
    write_file(dir / "a-file", "x");
    struct Case {
        std::string label;
        std::string path;
        std::filesystem::path destination;
        std::optional<ExpectedHash> expected;
        std::string error_start;
        std::size_t requests;
    };
    const Case cases[] = {
        {"redirect to ftp", "/to-ftp", dir / "r1.jar", std::nullopt, "Request failed: ", 1},
        {"redirect to a local file", "/to-fil", dir / "r2.jar", std::nullopt, "Request failed: ", 1},
        {"wrong digest", "/m.jar", dir / "d.jar", ExpectedHash::sha256(std::string(64, 'c')),
         "SHA256 mismatch: expected " + std::string(64, 'c'), 1},
        {"file name too long", "/m.jar", dir / (std::string(300, 'n') + ".jar"), std::nullopt,
         "Failed to create temp file: File name too long (os error 36)", 1},
        {"a file where the folder goes", "/m.jar", dir / "a-file" / "m.jar", std::nullopt,
         "Failed to create directory: Not a directory (os error 20): a file stands where a folder must go: " +
             paths::quoted_path(dir / "a-file"),
         0},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        const auto slept = sleeper.sleeps_ms().size();
        const std::string no_retry = "INFO No retry for " + server.url(c.path) + ": another attempt would fail the same way";
        const auto said = log.lines_starting(no_retry).size();
        auto outcome = downloader().download(server.url(c.path), c.destination, c.expected, nullptr);
        ASSERT_FALSE(outcome.ok()) << c.label;
        EXPECT_EQ(outcome.error().substr(0, c.error_start.size()), c.error_start) << c.label << ": " << outcome.error();
        EXPECT_EQ(server.request_count(c.path), c.requests) << c.label;
        EXPECT_EQ(sleeper.sleeps_ms().size(), slept) << c.label << ": no back-off";
        EXPECT_EQ(log.lines_starting(no_retry).size(), said + 1) << c.label;
    }
    EXPECT_TRUE(log.lines_starting("INFO Retry attempt ").empty());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("/etc/hostname.download.tmp")));
}

// A disk that cannot take the file is told with the folder it happened in,
// after one request: another attempt would meet the same disk.
TEST_F(RobustDownloaderTest, AFileThisComputerCannotWriteNamesTheFolderAndIsNotRetried) {
    server.serve_file("/big.jar", bytes_of(5000, 3));
    const auto destination = dir.path() / "versions" / "1.0" / "1.0.jar";
    for (const int code : {ENOSPC, EDQUOT, EROFS, EACCES}) {
        server.clear_requests();
        write = [code](int, std::string_view, const std::filesystem::path&) { return code; };
        auto outcome = downloader().download(server.url("/big.jar"), destination, std::nullopt, nullptr);
        ASSERT_FALSE(outcome.ok()) << code;
        EXPECT_EQ(outcome.error(), "Failed to write chunk: " +
                                       digest::io_error_text(std::error_code(code, std::generic_category())) +
                                       " in folder " + paths::quoted_path(destination.parent_path()));
        EXPECT_EQ(server.request_count("/big.jar"), 1u) << code;
        EXPECT_FALSE(std::filesystem::exists(destination));
        EXPECT_FALSE(std::filesystem::exists(temp_path_for(destination)));
    }
    EXPECT_TRUE(sleeper.sleeps_ms().empty());
}

TEST(RobustDownloaderRules, OnlyFailuresThatCanPassAreCurable) {
    struct Case {
        int code;
        bool curable;
    };
    const Case transfers[] = {{CURLE_OPERATION_TIMEDOUT, true},   {CURLE_COULDNT_CONNECT, true},
                              {CURLE_RECV_ERROR, true},           {CURLE_PARTIAL_FILE, true},
                              {CURLE_UNSUPPORTED_PROTOCOL, false}, {CURLE_URL_MALFORMAT, false},
                              {CURLE_TOO_MANY_REDIRECTS, false}};
    for (const auto& c : transfers) EXPECT_EQ(curable_transfer_failure(c.code), c.curable) << c.code;
    const Case files[] = {{EIO, true},     {EINTR, true},   {EAGAIN, true},  {ENAMETOOLONG, false}, {ENOTDIR, false},
                          {EACCES, false}, {EROFS, false},  {ENOSPC, false}, {EISDIR, false}};
    for (const auto& c : files) EXPECT_EQ(curable_file_error(c.code), c.curable) << c.code;
}

TEST_F(RobustDownloaderTest, ComputeSha1AndVerifyHashTellOpenFromReadFailures) {
    write_file(dir / "abc", "abc");
    EXPECT_EQ(compute_sha1(dir / "abc").value(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    auto missing = compute_sha1(dir / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Failed to open file: No such file or directory (os error 2)");
    std::filesystem::create_directories(dir / "folder");
    auto folder = compute_sha1(dir / "folder");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Failed to read file: Is a directory (os error 21)");

    auto sha256_missing = RobustDownloader::verify_hash(dir / "missing", ExpectedHash::sha256("00"));
    ASSERT_FALSE(sha256_missing.ok());
    EXPECT_EQ(sha256_missing.error(), "Failed to open file: No such file or directory (os error 2)");
    EXPECT_TRUE(RobustDownloader::verify_hash(dir / "missing", std::nullopt).ok());
}

}  // namespace
}  // namespace orvalis::downloading::robust_downloader
