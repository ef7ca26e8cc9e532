// The manifest fetch and the version install against the synthetic game
// world on the loopback fixture server: what lands on disk, the events the
// page sees, the cache, the one-install-at-a-time guard, the error reports
// posted to the maker's service, and the refusal of hostile names.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "virtual_time.hpp"
#include "app/register_all.hpp"
#include "commands/diagnostics/exceptions.hpp"
#include "commands/game_files/downloader.hpp"
#include "command_answer.hpp"
#include "commands/profiles/settings.hpp"
#include "game_world.hpp"
#include "hostile_files.hpp"
#include "gate.hpp"
#include "lib/endpoints.hpp"
#include "lib/registry.hpp"
#include "minecraft/version.hpp"
#include "recording_app_handle.hpp"
#include "temp_dir.hpp"
#include "util/fd.hpp"
#include "util/file_read.hpp"
#include "util/json_reader.hpp"
#include "util/paths.hpp"

namespace orvalis::commands::downloader {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::downloader";
constexpr std::string_view kReportsPath = "/api/exceptions";
constexpr std::string_view kDiagnosis = "dns:OK(0ms)|ipv4:127.0.0.1|http:OK(1ms,200)";

// The maker's error-report route: keeps each posted body. It must outlive
// the server it is installed on, whose handler threads write into it.
class ReportInbox {
public:
    void install(testing::FixtureServer& server) {
        server.route("POST", std::string(kReportsPath), [this](const testing::RecordedRequest& request) {
            {
                std::lock_guard lock(mutex_);
                bodies_.push_back(request.body);
            }
            cv_.notify_all();
            return testing::Reply::json(R"({"ok":true})", 201);
        });
    }
    // The first posted report, or nothing at the deadline.
    std::optional<OJson> wait_for_first(std::chrono::milliseconds timeout = 30s) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [&] { return !bodies_.empty(); })) return std::nullopt;
        return OJson::parse(bodies_.front());
    }
    // How many reports arrived once `count` have, or at the deadline.
    std::size_t wait_for_count(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return bodies_.size() >= count; });
        return bodies_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> bodies_;
};

using testing::Gate;

// An install on its own thread; on every way out of the test the gate is
// opened and the thread joined.
class BackgroundInstall {
public:
    BackgroundInstall(Gate& gate, std::function<Status()> run)
        : gate_(gate), result_(promise_.get_future()), thread_([this, run] { promise_.set_value(run()); }) {}
    ~BackgroundInstall() {
        gate_.open();
        if (thread_.joinable()) thread_.join();
    }
    // Lets the install go on and answers its outcome.
    Status finish() {
        gate_.open();
        if (result_.wait_for(60s) != std::future_status::ready) return fail("the install did not end");
        thread_.join();
        return result_.get();
    }

private:
    Gate& gate_;
    std::promise<Status> promise_;
    std::future<Status> result_;
    std::thread thread_;
};

struct Diagnosis {
    std::string host, url;
};

class VersionInstall : public ::testing::Test {
protected:
    VersionInstall() {
        reports_.install(server_);
        world_.serve(server_);
        endpoints::set("web_service", server_.base_url());
        environment_.fetch.sleeper = &sleeper_;
        environment_.fetch.rng = &rng_;
        environment_.fetch.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        environment_.downloads.sleeper = &sleeper_;
        environment_.downloads.clock = &sleeper_;
        environment_.downloads.rng = &rng_;
        environment_.diagnose = [this](const std::string& host, const std::string& url) {
            std::lock_guard lock(mutex_);
            diagnoses_.push_back({host, url});
            return std::string(kDiagnosis);
        };
        environment_.snapshot = [this](const std::string& url) {
            std::lock_guard lock(mutex_);
            snapshots_.push_back(url);
            return Json{{"signal", "network_ok"}, {"host", url_host_name(url)}};
        };
    }

    const testing::WorldVersion& release() const { return world_.version("1.20.1"); }
    std::string url_of(const std::string& path) const { return server_.url(path); }
    std::string manifest_url() const { return server_.url(std::string(testing::GameWorld::kManifestPath)); }
    std::string fallback_url() const { return server_.url(std::string(testing::GameWorld::kFallbackManifestPath)); }
    std::string description_path(const testing::WorldVersion& v) const {
        return world_.version_path(v, server_.base_url());
    }
    fs::path game() const { return home_.game_dir(); }
    fs::path versions(const std::string& id) const { return game() / "versions" / id; }

    Status install(const std::string& id = "1.20.1") { return download_version(app_, id, environment_); }

    std::vector<DownloadProgress> progress_events() const {
        std::vector<DownloadProgress> out;
        for (const auto& payload : app_.payloads("download-progress")) {
            DownloadProgress p;
            p.status = payload.at("status").get<std::string>();
            p.current = payload.at("current").get<std::uint64_t>();
            p.total = payload.at("total").get<std::uint64_t>();
            p.file_name = payload.at("file_name").get<std::string>();
            p.percentage = payload.at("percentage").get<float>();
            if (payload.contains("error")) p.error = payload.at("error").get<std::string>();
            out.push_back(p);
        }
        return out;
    }
    // Every file of `id` is on disk with the world's bytes.
    void expect_installed_files(const std::string& id) {
        for (const auto& [relative, bytes] : world_.installed_files(id)) {
            EXPECT_EQ(read_file(game() / relative), bytes) << relative;
        }
    }
    std::vector<Diagnosis> diagnoses() {
        std::lock_guard lock(mutex_);
        return diagnoses_;
    }

    // Each report a failed install hands over is posted by a task of its own,
    // after the install has answered: the test waits for all of them here, so
    // that none reaches a later test's server, and checks that the maker
    // hears of each failure once.
    void TearDown() override {
        const std::string handed = "][" + std::string(exceptions::kLogTarget) + "] [Exception ";
        std::size_t handed_over = 0;
        for (const auto& line : home_.lines()) handed_over += line.find(handed) != std::string::npos;
        EXPECT_EQ(reports_.wait_for_count(handed_over, 30s), handed_over);
    }

    ReportInbox reports_;  // declared before the server, so it is destroyed after it
    testing::GameWorld world_ = testing::GameWorld::synthetic();
    testing::FixtureServer server_;
    testing::WorldHome home_{server_};
    testing::RecordingAppHandle app_;
    testing::SkippingTime sleeper_;
    testing::FixedRng rng_;
    Environment environment_;
    std::mutex mutex_;
    std::vector<Diagnosis> diagnoses_;
    std::vector<std::string> snapshots_;
};

// ------------------------------------------------------------------ manifest

TEST_F(VersionInstall, ManifestFromThePrimaryIsCachedAsReceived) {
    auto manifest = get_version_manifest(environment_);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->latest.release, "1.20.1");
    ASSERT_EQ(manifest->versions.size(), 2u);
    EXPECT_EQ(manifest->versions[1].id, "23w31a");
    EXPECT_EQ(manifest->versions[1].url, url_of(description_path(world_.version("23w31a"))));

    EXPECT_EQ(server_.request_count(testing::GameWorld::kManifestPath), 1u);
    EXPECT_EQ(server_.request_count(testing::GameWorld::kFallbackManifestPath), 0u);
    EXPECT_EQ(read_file(get_manifest_cache_path()), world_.manifest_json(server_.base_url()));
    EXPECT_EQ(get_manifest_cache_path(), game() / "cache" / "version_manifest_v2.json");
    EXPECT_TRUE(sleeper_.waits().empty());
    EXPECT_TRUE(diagnoses().empty());
}

TEST_F(VersionInstall, ManifestCommandAnswersLatestThenVersions) {
    app::bind_all_handlers();
    auto [ok, value] = testing::call_and_wait("get_version_manifest", Json::object(), nullptr, 30s);
    ASSERT_TRUE(ok) << to_compact(value);
    auto expected = minecraft::version::read_manifest(world_.manifest_json(server_.base_url()));
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(to_compact(value), minecraft::version::write_manifest_compact(*expected));
    EXPECT_EQ(to_compact(value).rfind(R"({"latest":{"release":"1.20.1","snapshot":"23w31a"},"versions":[)", 0), 0u);
}

TEST_F(VersionInstall, ManifestFallsBackAfterFourFailedAttemptsOnThePrimary) {
    server_.set_fault(std::string(testing::GameWorld::kManifestPath), testing::Fault{.status = 503});

    auto manifest = get_version_manifest(environment_);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(server_.request_count(testing::GameWorld::kManifestPath), 4u);
    EXPECT_EQ(server_.request_count(testing::GameWorld::kFallbackManifestPath), 1u);
    EXPECT_EQ(sleeper_.waits().size(), 3u);  // before the second, third and fourth attempts
    EXPECT_EQ(home_.messages("WARN", kTarget),
              std::vector<std::string>{"Version manifest failed: Version manifest: HTTP 503 Service Unavailable"});
    EXPECT_EQ(read_file(get_manifest_cache_path()), world_.manifest_json(server_.base_url()));
}

TEST_F(VersionInstall, ManifestNetworkFilterEndsThatEndpointAtOnce) {
    server_.set_fault(std::string(testing::GameWorld::kManifestPath),
                      testing::Fault{.content_type = "text/html; charset=utf-8", .body = "<html>portal</html>"});
    auto manifest = get_version_manifest(environment_);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(server_.request_count(testing::GameWorld::kManifestPath), 1u);
    EXPECT_EQ(home_.messages("WARN", kTarget),
              std::vector<std::string>{"Version manifest failed: Network filter detected: Your network may be blocking "
                                       "access to " +
                                       manifest_url() +
                                       ". Try using a different network or contact your network administrator."});
}

TEST_F(VersionInstall, ManifestFromTheCacheWhenBothEndpointsFail) {
    const std::string cached = world_.manifest_json("https://cached.example");
    write_file(get_manifest_cache_path(), cached);
    fs::last_write_time(get_manifest_cache_path(), fs::file_time_type::clock::now() - 48h - 30min);
    server_.set_fault(std::string(testing::GameWorld::kManifestPath), testing::Fault{.status = 500});
    server_.set_fault(std::string(testing::GameWorld::kFallbackManifestPath), testing::Fault{.status = 500});

    auto manifest = get_version_manifest(environment_);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->versions[0].url.rfind("https://cached.example/", 0), 0u);
    EXPECT_EQ(read_file(get_manifest_cache_path()), cached);

    ASSERT_EQ(diagnoses().size(), 1u);
    EXPECT_EQ(diagnoses()[0].host, "127.0.0.1");
    EXPECT_EQ(diagnoses()[0].url, manifest_url());
    // The diagnosis comes before the cache is read.
    std::vector<std::string> ours;
    for (const auto& line : home_.lines()) {
        if (line.find(std::string(kTarget)) != std::string::npos) ours.push_back(line.substr(line.find("] ", line.find(kTarget)) + 2));
    }
    const std::vector<std::string> expected = {
        "Version manifest failed: Version manifest: HTTP 500 Internal Server Error",
        "Version manifest (fallback) failed: Version manifest (fallback): HTTP 500 Internal Server Error",
        "Failed to fetch version manifest from all endpoints after retries. Trying cached manifest...",
        "Network diagnostics for manifest failure: " + std::string(kDiagnosis),
        "Cached manifest is 48 hours old, will try fresh fetch first",
        "Loaded version manifest from cache",
        "Using cached version manifest as fallback after network failure",
    };
    EXPECT_EQ(ours, expected);
}

TEST_F(VersionInstall, ManifestFailureNamesBothEndpointsWhenThereIsNoCache) {
    server_.set_fault(std::string(testing::GameWorld::kManifestPath), testing::Fault{.status = 503});
    server_.set_fault(std::string(testing::GameWorld::kFallbackManifestPath), testing::Fault{.status = 404});

    auto manifest = get_version_manifest(environment_);
    ASSERT_FALSE(manifest.ok());
    EXPECT_EQ(manifest.error(),
              "Failed to fetch version manifest: Version manifest: Version manifest: HTTP 503 Service Unavailable | "
              "Version manifest (fallback): Version manifest (fallback): HTTP 404 Not Found. Check your internet "
              "connection.");
    EXPECT_FALSE(fs::exists(get_manifest_cache_path()));
}

TEST_F(VersionInstall, ManifestCacheThatIsNotAManifestCountsAsNone) {
    write_file(get_manifest_cache_path(), R"({"latest":{"release":"1"}})");
    server_.set_fault(std::string(testing::GameWorld::kManifestPath), testing::Fault{.status = 500});
    server_.set_fault(std::string(testing::GameWorld::kFallbackManifestPath), testing::Fault{.status = 500});
    EXPECT_FALSE(get_version_manifest(environment_).ok());
    EXPECT_EQ(home_.messages("WARN", kTarget).back().rfind("Failed to parse cached manifest: ", 0), 0u);
}

// The cache is read only when the network failed: whatever stands there
// answers at once, as no cache, with the reader's reason in the log.
TEST_F(VersionInstall, AHostileManifestCacheCountsAsNone) {
    for (const auto& hostile : testing::hostile_files()) {
        SCOPED_TRACE(hostile.name);
        const auto cache = get_manifest_cache_path();
        fs::create_directories(cache.parent_path());
        fs::remove(cache);
        write_file(game() / "outside.json", world_.manifest_json("https://outside.example"));
        if (!hostile.make(cache, game() / "outside.json")) continue;
        std::optional<minecraft::version::VersionManifest> loaded;
        ASSERT_TRUE(testing::reads_without_waiting(cache, [&] { loaded = load_cached_manifest(); }));
        EXPECT_FALSE(loaded);
        const std::string reason = hostile.refused_by_size_only
                                       ? file_read::too_large_text(testing::kHugeFileBytes, file_read::kMaxJsonFileBytes)
                                   : fs::is_symlink(cache) ? std::string(file_read::kLinkRefused)
                                                           : std::string(file_read::kNotRegularFile);
        EXPECT_EQ(home_.messages("WARN", kTarget).back(), "Failed to read cached manifest: " + reason);
        fs::remove(cache);
    }
}

TEST_F(VersionInstall, ManifestIsAnsweredEvenWhenTheCacheCannotBeWritten) {
    write_file(game() / "cache", "a file where the cache folder belongs");
    auto manifest = get_version_manifest(environment_);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    const auto warnings = home_.messages("WARN", kTarget);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Failed to cache version manifest: Not a directory", 0), 0u) << warnings[0];
}

// ------------------------------------------------------------------- install

TEST_F(VersionInstall, InstallsEveryFileByteForByteThroughTheCommand) {
    app::bind_all_handlers();
    auto app = std::make_shared<testing::RecordingAppHandle>();
    auto [ok, value] = testing::call_and_wait("download_version", Json{{"versionId", "1.20.1"}}, app);
    ASSERT_TRUE(ok) << to_compact(value);
    EXPECT_TRUE(value.is_null());

    expect_installed_files("1.20.1");
    EXPECT_EQ(read_file(versions("1.20.1") / ".download_complete"), "1.20.1");

    // The saved description is the modelled part of the vendor's, in the pretty form.
    const std::string saved = read_file(versions("1.20.1") / "1.20.1.json");
    auto served = minecraft::version::read_version_details(world_.version_json(release(), server_.base_url()));
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(saved, minecraft::version::write_version_details(*served));
    EXPECT_EQ(saved.rfind("{\n  \"id\": \"1.20.1\",\n  \"type\": \"release\",\n  \"mainClass\": ", 0), 0u);
    EXPECT_EQ(saved.find("complianceLevel"), std::string::npos);
    EXPECT_NE(saved.find("\"minecraftArguments\": null"), std::string::npos);

    // Nothing of the other version, and no partial files left behind.
    EXPECT_FALSE(fs::exists(versions("23w31a")));
    for (const auto& entry : fs::recursive_directory_iterator(game())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".download") || name.ends_with(".tmp")) << entry.path();
    }

    const auto installed = get_installed_versions();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0], (InstalledVersion{"1.20.1", "release", std::nullopt}));
    EXPECT_FALSE(app->payloads("download-progress").empty());
}

// A progress event by its step: the repeated progress events of one step
// share one name.
std::string step_of(const DownloadProgress& e) {
    if (e.status.rfind("Libraries: ", 0) == 0) return "Libraries";
    if (e.status.rfind("Assets: ", 0) == 0) return "Assets";
    if (e.status.rfind("Downloading client JAR", 0) == 0 && e.file_name.find(" / ") != std::string::npos) {
        return "JAR progress";
    }
    return e.status + " @" + std::to_string(e.current) + " " + e.file_name;
}

// The steps the events went through, each once where it repeats.
std::vector<std::string> steps_of(const std::vector<DownloadProgress>& events) {
    std::vector<std::string> steps;
    for (const auto& e : events) {
        std::string step = step_of(e);
        if (steps.empty() || steps.back() != step) steps.push_back(std::move(step));
    }
    return steps;
}

// The steps of a first install of the synthetic 1.20.1, in their order.
const std::vector<std::string> kFirstInstallSteps = {
    "Fetching version info... @0 ",
    "Downloading version details... @5 1.20.1",
    "Downloading client JAR... @10 1.20.1.jar",
    "JAR progress",
    "Client JAR downloaded! @20 0.0MB",
    "Downloading libraries & assets in parallel... @20 Initializing parallel downloads...",
    "Downloading asset index... @22 asset index",
    "Asset index ready @25 asset index",
    "Preparing library downloads... @26 Analyzing required libraries",
    "Libraries",
    "Preparing asset downloads... @50 Analyzing required assets",
    "Assets",
    "Complete! @100 ",
};

TEST_F(VersionInstall, FirstInstallSendsTheStepsInOrder) {
    ASSERT_TRUE(install().ok());
    const auto events = progress_events();
    for (const auto& e : events) {
        EXPECT_EQ(e.total, 100u) << e.status;
        EXPECT_FALSE(e.error.has_value()) << e.status;
        EXPECT_FLOAT_EQ(e.percentage, static_cast<float>(e.current)) << e.status;
    }
    EXPECT_EQ(steps_of(events), kFirstInstallSteps);

    // Progress only moves forward within its band, and each batch ends complete.
    std::uint64_t last = 0;
    for (const auto& e : events) {
        EXPECT_GE(e.current, last) << e.status;
        last = e.current;
        if (step_of(e) == "JAR progress") {
            EXPECT_GE(e.current, 10u);
            EXPECT_LE(e.current, 20u);
            EXPECT_EQ(e.status, "Downloading client JAR...");
        }
    }
    auto last_of = [&](const std::string& step) {
        DownloadProgress found;
        for (const auto& e : events) {
            if (step_of(e) == step) found = e;
        }
        return found;
    };
    EXPECT_EQ(last_of("Libraries").status, "Libraries: 3/3");
    EXPECT_EQ(last_of("Libraries").file_name, "Complete");
    EXPECT_EQ(last_of("Libraries").current, 50u);
    EXPECT_EQ(last_of("Assets").status, "Assets: 3/3 \u2022 0.0MB");
    EXPECT_EQ(last_of("Assets").file_name, "Complete");
    EXPECT_EQ(last_of("Assets").current, 98u);
}

// The client JAR and the asset index download beside the later steps;
// whatever order they finish in, the page sees the steps in theirs.
class SlowClientJar : public VersionInstall {
protected:
    // Every answer for `path` waits at `gate_` first, then is `reply`.
    void hold(const std::string& path, testing::Reply reply) {
        server_.route("GET", path, [this, reply = std::move(reply)](const testing::RecordedRequest&) {
            gate_.pass();
            return reply;
        });
    }
    void hold_client_jar(testing::Reply reply) { hold(testing::GameWorld::client_path(release()), std::move(reply)); }
    // Waits until every one of `paths` has been asked for.
    bool wait_until_requested(const std::vector<std::string>& paths) {
        auto all_requested = [&] {
            for (const auto& path : paths) {
                if (server_.request_count(path) == 0) return false;
            }
            return true;
        };
        for (std::size_t seen = server_.request_count(); !all_requested(); ++seen) {
            if (!server_.wait_for_requests(seen + 1)) return false;
        }
        return true;
    }
    bool wait_until_assets_requested() {
        std::vector<std::string> paths;
        for (const auto& asset : release().assets) paths.push_back(testing::GameWorld::asset_path(asset));
        return wait_until_requested(paths);
    }
    bool wait_until_libraries_requested() {
        std::vector<std::string> paths;
        for (const auto& library : release().libraries) {
            if (library.artifact) paths.push_back(testing::GameWorld::library_path(library));
            for (const auto& [classifier, bytes] : library.classifiers) {
                paths.push_back(testing::GameWorld::library_path(library, classifier));
            }
        }
        return wait_until_requested(paths);
    }
    bool sent(const std::string& status) const {
        for (const auto& e : progress_events()) {
            if (e.status == status) return true;
        }
        return false;
    }

    Gate gate_;
};

TEST_F(SlowClientJar, LaterStepsRunMeanwhileAndTheirEventsFollowTheJars) {
    testing::Reply jar;
    jar.body = release().client_jar;
    hold_client_jar(jar);

    BackgroundInstall running(gate_, [this] { return install(); });
    ASSERT_TRUE(gate_.wait_arrival());
    ASSERT_TRUE(wait_until_assets_requested());
    // The index and both batches ran while the JAR waited; the page has
    // heard nothing past the JAR's start.
    EXPECT_EQ(progress_events().back().status, "Downloading client JAR...");

    const Status status = running.finish();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(steps_of(progress_events()), kFirstInstallSteps);
    expect_installed_files("1.20.1");
    EXPECT_EQ(read_file(versions("1.20.1") / ".download_complete"), "1.20.1");
}

TEST_F(SlowClientJar, TheLibraryBatchRunsWhileTheIndexDownloadsAndWaitsToBeTold) {
    testing::Reply index;
    index.body = world_.asset_index_json(release());
    hold(world_.asset_index_path(release()), index);

    BackgroundInstall running(gate_, [this] { return install(); });
    ASSERT_TRUE(gate_.wait_arrival());
    ASSERT_TRUE(wait_until_libraries_requested());
    EXPECT_FALSE(sent("Asset index ready"));
    EXPECT_FALSE(sent("Preparing library downloads..."));

    const Status status = running.finish();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(steps_of(progress_events()), kFirstInstallSteps);
    expect_installed_files("1.20.1");
}

TEST_F(SlowClientJar, AFailedJarIsTheOnlyFailureThePageAndTheMakerHearOf) {
    hold_client_jar(testing::Reply::text("gone", 404));
    // An asset fails as well, while the JAR is still trying.
    server_.set_fault(testing::GameWorld::asset_path(release().assets[1]), testing::Fault{.status = 404});

    BackgroundInstall running(gate_, [this] { return install(); });
    ASSERT_TRUE(gate_.wait_arrival());
    ASSERT_TRUE(wait_until_assets_requested());
    const Status status = running.finish();

    const std::string expected =
        "Failed to download client JAR after multiple retries: HTTP error: 404 Not Found (downloaded 0 bytes)";
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), expected);
    // Between the JAR's start and its failure only its own retries were heard of.
    EXPECT_EQ(steps_of(progress_events()),
              (std::vector<std::string>{"Fetching version info... @0 ", "Downloading version details... @5 1.20.1",
                                        "Downloading client JAR... @10 1.20.1.jar", "JAR progress", "Error @10 "}));
    EXPECT_EQ(progress_events().back().error, expected);
    auto report = reports_.wait_for_first();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ((*report)["action"], "downloadClientJar");
    std::size_t handed_over = 0;
    for (const auto& line : home_.lines()) handed_over += line.find("] Downloader - ") != std::string::npos;
    EXPECT_EQ(handed_over, 1u);
    EXPECT_FALSE(fs::exists(versions("1.20.1") / ".download_complete"));
    EXPECT_FALSE(DOWNLOAD_IN_PROGRESS.load());
}

// Waits take no time; the player presses Cancel during the given wait.
class CancelDuringWait final : public Sleeper {
public:
    explicit CancelDuringWait(int wait) : cancel_at_(wait) {}
    void sleep_for(std::chrono::milliseconds) override {
        if (++waits_ == cancel_at_) cancelled_ = cancel_download();
    }
    bool cancelled() const { return cancelled_; }

private:
    const int cancel_at_;
    std::atomic<int> waits_{0};
    std::atomic<bool> cancelled_{false};
};

TEST_F(VersionInstall, AClientJarBeingRetriedShowsItsAttemptAndCancelEndsTheInstallQuietly) {
    const std::string jar_path = testing::GameWorld::client_path(release());
    server_.set_fault(jar_path, testing::Fault{.status = 503});
    CancelDuringWait player(2);
    environment_.downloads.sleeper = &player;

    const Status status = install();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Download cancelled");
    EXPECT_TRUE(player.cancelled());
    EXPECT_EQ(server_.request_count(jar_path), 2u) << "no attempt after the cancel";

    // The JAR's events: its start, then each retry's wait with the attempt to come; no "Error".
    std::vector<std::string> jar_events;
    for (const auto& p : app_.payloads("download-progress")) {
        const std::string status_text = p.at("status").get<std::string>();
        EXPECT_NE(status_text, "Error");
        if (status_text.find("client JAR") == std::string::npos) continue;
        jar_events.push_back(fmt::format("{} @{} attempt {}", status_text, p.at("current").get<int>(),
                                         p.contains("attempt") ? p.at("attempt").dump() : "-"));
    }
    EXPECT_EQ(jar_events, (std::vector<std::string>{"Downloading client JAR... @10 attempt -",
                                                    "Downloading client JAR (retry 1)... @10 attempt 2",
                                                    "Downloading client JAR (retry 2)... @10 attempt 3"}));

    // Nothing reported, nothing of the JAR kept, the version not installed, and the next install may run.
    std::size_t handed_over = 0;
    for (const auto& line : home_.lines()) handed_over += line.find("] Downloader - ") != std::string::npos;
    EXPECT_EQ(handed_over, 0u);
    EXPECT_FALSE(fs::exists(versions("1.20.1") / "1.20.1.jar"));
    EXPECT_FALSE(fs::exists(versions("1.20.1") / "1.20.1.download.tmp"));
    EXPECT_FALSE(fs::exists(versions("1.20.1") / ".download_complete"));
    EXPECT_FALSE(DOWNLOAD_IN_PROGRESS.load());
    EXPECT_FALSE(cancel_download()) << "nothing runs now";
    server_.clear_faults(jar_path);
    environment_.downloads.sleeper = &sleeper_;
    const Status again = install();
    EXPECT_TRUE(again.ok()) << again.error();
}

TEST_F(VersionInstall, RepeatInstallSkipsWhatIsPresent) {
    ASSERT_TRUE(install().ok());
    testing::RecordingAppHandle again;
    ASSERT_TRUE(download_version(again, "1.20.1", environment_).ok());

    std::vector<std::string> statuses;
    for (const auto& payload : again.payloads("download-progress")) {
        statuses.push_back(payload.at("status").get<std::string>() + " | " + payload.at("file_name").get<std::string>());
    }
    const std::vector<std::string> expected = {
        "Fetching version info... | ",
        "Downloading version details... | 1.20.1",
        "Client JAR already downloaded | 1.20.1.jar",
        "Downloading libraries & assets in parallel... | Initializing parallel downloads...",
        "Preparing library downloads... | Analyzing required libraries",
        "Libraries: 3/3 | Skipped 3 already downloaded",
        "Libraries: 3/3 | Complete",
        "Preparing asset downloads... | Analyzing required assets",
        "Assets: 3/3 \u2022 0.0MB | Skipped 3 already downloaded",
        "Assets: 3/3 \u2022 0.0MB | Complete",
        "Complete! | Skipped 6 already downloaded files",
    };
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(server_.request_count(testing::GameWorld::client_path(release())), 1u);
    EXPECT_EQ(server_.request_count(world_.asset_index_path(release())), 1u);
}

TEST_F(VersionInstall, ASecondInstallIsRefusedWhileOneRuns) {
    Gate gate;
    const std::string path(testing::GameWorld::kManifestPath);
    const std::string manifest = world_.manifest_json(server_.base_url());
    server_.route("GET", path, [&](const testing::RecordedRequest&) {
        gate.pass();
        return testing::Reply::json(manifest);
    });

    BackgroundInstall first(gate, [this] { return install(); });
    ASSERT_TRUE(gate.wait_arrival());
    EXPECT_TRUE(DOWNLOAD_IN_PROGRESS.load());

    testing::RecordingAppHandle second_app;
    const Status second = download_version(second_app, "23w31a", environment_);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "Another download is already in progress. Please wait for it to finish.");
    EXPECT_TRUE(second_app.events().empty());
    EXPECT_TRUE(DOWNLOAD_IN_PROGRESS.load());

    const Status first_status = first.finish();
    EXPECT_TRUE(first_status.ok()) << first_status.error();
    EXPECT_FALSE(DOWNLOAD_IN_PROGRESS.load());
    expect_installed_files("1.20.1");

    // Once the first is over, the next one is accepted.
    EXPECT_TRUE(download_version(second_app, "23w31a", environment_).ok());
    expect_installed_files("23w31a");
}

TEST_F(VersionInstall, AVersionBeingInstalledIsNotListedOrMarked) {
    Gate gate;
    const std::string index_path = world_.asset_index_path(release());
    const std::string index = world_.asset_index_json(release());
    server_.route("GET", index_path, [&](const testing::RecordedRequest&) {
        gate.pass();
        return testing::Reply::json(index);
    });

    BackgroundInstall first(gate, [this] { return install(); });
    ASSERT_TRUE(gate.wait_arrival());
    // The JAR downloads beside the index: wait until it is in place.
    ASSERT_TRUE(app_.wait_for_payload("download-progress", [](const OJson& payload) {
        return payload.at("status") == "Client JAR downloaded!";
    }));
    // By now the description and the JAR are in place, the marker is not.
    EXPECT_FALSE(read_file(versions("1.20.1") / "1.20.1.jar").empty());
    EXPECT_TRUE(get_installed_versions().empty());
    EXPECT_FALSE(fs::exists(versions("1.20.1") / ".download_complete"));

    const Status done = first.finish();
    EXPECT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(get_installed_versions().size(), 1u);
}

TEST_F(VersionInstall, AFailedInstallCountsAsInstalledOnlyAfterARetryCompletes) {
    const auto& asset = release().assets[1];
    server_.set_fault(testing::GameWorld::asset_path(asset), testing::Fault{.status = 404});
    ASSERT_FALSE(install().ok());
    ASSERT_FALSE(read_file(versions("1.20.1") / "1.20.1.jar").empty());
    EXPECT_TRUE(get_installed_versions().empty());
    EXPECT_EQ(home_.count("DEBUG", kTarget, "Retroactively created download marker for version 1.20.1"), 0u);

    server_.clear_faults(testing::GameWorld::asset_path(asset));
    const Status retried = install();
    ASSERT_TRUE(retried.ok()) << retried.error();
    EXPECT_EQ(read_file(versions("1.20.1") / ".download_complete"), "1.20.1");
    EXPECT_FALSE(fs::exists(versions("1.20.1") / ".download_started"));
    ASSERT_EQ(get_installed_versions().size(), 1u);
}

TEST_F(VersionInstall, VersionMissingFromTheManifestWritesNoVersionFolder) {
    const Status status = install("1.7.10");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Version 1.7.10 not found in manifest");
    const auto events = progress_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status, "Fetching version info...");
    EXPECT_EQ(events[1], make_download_progress("Error", 0, 100, "", "Version 1.7.10 not found in manifest"));
    EXPECT_FALSE(fs::exists(game() / "versions"));
    EXPECT_EQ(home_.count("ERROR", kTarget, "Version 1.7.10 not found in manifest"), 1u);
    EXPECT_FALSE(reports_.wait_for_first(0ms).has_value());
}

TEST_F(VersionInstall, HostileVersionIdsAreRefusedBeforeAnythingIsWritten) {
    const std::pair<std::string, std::string> cases[] = {
        {"../escape", "Invalid version id: Unsafe file name \"../escape\": it holds a path separator"},
        {"a/b", "Invalid version id: Unsafe file name \"a/b\": it holds a path separator"},
        {"..", "Invalid version id: Unsafe file name \"..\": it names a directory link"},
        {".", "Invalid version id: Unsafe file name \".\": it names a directory link"},
        {"", "Invalid version id: Unsafe file name \"\": it is empty"},
        {"x\\y", "Invalid version id: Unsafe file name \"x\\\\y\": it holds a path separator"},
        {std::string("nul\0byte", 8), "Invalid version id: Unsafe file name \"nul\\0byte\": it holds a NUL byte"},
    };
    for (const auto& [id, message] : cases) {
        const Status status = install(id);
        ASSERT_FALSE(status.ok()) << id;
        EXPECT_EQ(status.error(), message);
    }
    EXPECT_FALSE(fs::exists(game()));
    EXPECT_TRUE(app_.events().empty());
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_FALSE(DOWNLOAD_IN_PROGRESS.load());
}

TEST_F(VersionInstall, HostileAssetIndexIdIsRefused) {
    testing::WorldVersion evil = world_.version("1.20.1");
    evil.id = "evil";
    evil.asset_index_id = "../../../escaped";
    world_.add_version(evil);
    world_.serve(server_);

    const Status status = install("evil");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(),
              "Invalid asset index id: Unsafe file name \"../../../escaped\": it holds a path separator");
    EXPECT_FALSE(fs::exists(game() / "escaped.json"));
    EXPECT_FALSE(fs::exists(home_.root() / "home" / "escaped.json"));
    EXPECT_EQ(server_.request_count(world_.asset_index_path(evil)), 0u);
    EXPECT_FALSE(fs::exists(versions("evil") / ".download_complete"));
}

TEST_F(VersionInstall, DescriptionComesFromTheLegacyHostWhenThePrimaryFails) {
    testing::FixtureServer legacy;
    legacy.serve_files(world_.files(server_.base_url()));
    endpoints::set("version_manifest_fallback", legacy.url(std::string(testing::GameWorld::kFallbackManifestPath)));
    server_.set_fault(description_path(release()), testing::Fault{.status = 502});

    const Status status = install();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(server_.request_count(description_path(release())), 4u);
    EXPECT_EQ(legacy.request_count(description_path(release())), 1u);
    expect_installed_files("1.20.1");
}

TEST_F(VersionInstall, SavedDescriptionStandsInWhenTheFetchFails) {
    ASSERT_TRUE(install().ok());
    const std::string saved = read_file(versions("1.20.1") / "1.20.1.json");
    server_.set_fault(description_path(release()), testing::Fault{.status = 500});

    ASSERT_TRUE(install().ok());
    EXPECT_EQ(read_file(versions("1.20.1") / "1.20.1.json"), saved);
    EXPECT_EQ(home_.count("WARN", kTarget, "Network fetch failed, falling back to cached version details for 1.20.1"), 1u);
    EXPECT_EQ(home_.count("INFO", kTarget, "Using cached version details for 1.20.1"), 1u);
    EXPECT_FALSE(reports_.wait_for_first(0ms).has_value());
}

TEST_F(VersionInstall, CorruptSavedDescriptionEndsTheInstall) {
    write_file(versions("1.20.1") / "1.20.1.json", "{ not json");
    server_.set_fault(description_path(release()), testing::Fault{.status = 500});

    const Status status = install();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(),
              "Failed to fetch version details: Version details: Version details: HTTP 500 Internal Server Error. "
              "Check your internet connection.");
    EXPECT_EQ(progress_events().back(), make_download_progress("Error", 0, 100, "", status.error()));
    const auto errors = home_.messages("ERROR", kTarget);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Cached version JSON is corrupted: ", 0), 0u);
}

TEST_F(VersionInstall, ACorruptCachedIndexIsDownloadedAgain) {
    const std::string index_file = "assets/indexes/" + release().asset_index_id + ".json";
    write_file(game() / index_file, R"({"objects":{}})");
    ASSERT_TRUE(install().ok());
    EXPECT_EQ(read_file(game() / index_file), world_.asset_index_json(release()));
    EXPECT_EQ(server_.request_count(world_.asset_index_path(release())), 1u);
    const auto warnings = home_.messages("WARN", kTarget);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Asset index SHA1 mismatch (expected: ", 0), 0u);
}

TEST_F(VersionInstall, ConcurrencyComesFromTheSettings) {
    ASSERT_TRUE(commands::settings::update_settings([](commands::settings::Settings& s) { s.downloadConcurrency = 0; }).ok());
    ASSERT_TRUE(install().ok());
    EXPECT_EQ(home_.count("INFO", kTarget, "Using 1 concurrent downloads (from settings)"), 1u);
}

// A disk that cannot take the game's assets ends the install at once with
// that cause and the folder: each asset is asked for once, none waits for a
// retry, and the message does not send the player to the network.
TEST_F(VersionInstall, AFullDiskEndsTheInstallAtOnceWithItsCause) {
    const fs::path objects = game() / "assets" / "objects";
    environment_.downloads.write = [objects](int fd, std::string_view bytes, const fs::path& file) {
        const auto relative = file.lexically_relative(objects);
        if (!relative.empty() && *relative.begin() != "..") return ENOSPC;
        return fdio::write_all(fd, bytes);
    };
    const auto& v = release();

    const Status status = install();

    ASSERT_FALSE(status.ok());
    const std::string head = fmt::format(
        "Download incomplete: 0 libraries and {} assets failed to download. They could not be saved on this computer: "
        "Write error: No space left on device (os error 28) in folder ",
        v.assets.size());
    EXPECT_EQ(status.error().substr(0, head.size()), head) << status.error();
    const std::string folder = paths::quoted_path(objects);
    EXPECT_NE(status.error().find(folder.substr(0, folder.size() - 1) + "/"), std::string::npos) << status.error();
    EXPECT_EQ(status.error().find("internet"), std::string::npos) << status.error();
    for (const auto& asset : v.assets) {
        EXPECT_EQ(server_.request_count(testing::GameWorld::asset_path(asset)), 1u) << asset.name;
    }
    for (const auto& line : home_.messages("INFO", "orvalis_lib::downloading::download_manager")) {
        EXPECT_NE(line.rfind("Retry ", 0), 0u) << line;
    }
}

// ------------------------------------------------------------- error reports

struct ReportCase {
    std::string name;
    std::string action;
    std::uint64_t error_current;

    friend void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.action; }
};

class InstallReport : public VersionInstall, public ::testing::WithParamInterface<ReportCase> {
protected:
    // Breaks the step of the case; answers the failure text it must end with.
    std::string break_step(const std::string& action) {
        const auto& v = release();
        if (action == "fetchVersionManifest") {
            server_.set_fault(std::string(testing::GameWorld::kManifestPath), testing::Fault{.status = 500});
            server_.set_fault(std::string(testing::GameWorld::kFallbackManifestPath), testing::Fault{.status = 500});
            return "Failed to fetch version manifest: Version manifest: Version manifest: HTTP 500 Internal Server "
                   "Error | Version manifest (fallback): Version manifest (fallback): HTTP 500 Internal Server Error. "
                   "Check your internet connection.";
        }
        if (action == "fetchVersionDetails") {
            server_.set_fault(description_path(v), testing::Fault{.status = 404});
            return "Failed to fetch version details after 4 attempts: Version details: Version details: HTTP 404 Not "
                   "Found. Check your internet connection.";
        }
        if (action == "downloadClientJar") {
            server_.set_fault(testing::GameWorld::client_path(v), testing::Fault{.status = 404});
            return "Failed to download client JAR after multiple retries: HTTP error: 404 Not Found (downloaded 0 "
                   "bytes)";
        }
        if (action == "downloadAssetIndex") {
            server_.set_fault(world_.asset_index_path(v), testing::Fault{.status = 404});
            return "Failed to download asset index: HTTP error: 404 Not Found";
        }
        const auto& asset = v.assets[1];
        server_.set_fault(testing::GameWorld::asset_path(asset), testing::Fault{.status = 404});
        return "Download incomplete: 0 libraries and 1 assets failed to download. Check your internet connection and "
               "try again.\n  Asset '" +
               asset.name + "': Failed after 11 attempts: HTTP 404 Not Found";
    }

    // What the report's metadata must hold, and the probe the step ran.
    Json expected_metadata(const std::string& action) {
        const auto& v = release();
        if (action == "downloadClientJar" || action == "downloadAssetIndex") {
            const std::string url = action == "downloadClientJar" ? url_of(testing::GameWorld::client_path(v))
                                                                  : url_of(world_.asset_index_path(v));
            EXPECT_EQ(snapshots_, std::vector<std::string>{url});
            return Json{{"download_url", url}, {"connectivity", {{"signal", "network_ok"}, {"host", "127.0.0.1"}}}};
        }
        EXPECT_TRUE(snapshots_.empty());
        const auto probes = diagnoses();
        EXPECT_FALSE(probes.empty());
        if (probes.empty()) return Json::object();
        EXPECT_EQ(probes.back().host, "127.0.0.1");
        if (action == "fetchVersionManifest") {
            EXPECT_EQ(probes.back().url, manifest_url());
        } else if (action == "fetchVersionDetails") {
            EXPECT_EQ(probes.back().url, url_of(description_path(v)));
        } else {
            EXPECT_EQ(probes.back().url, server_.url(std::string(testing::GameWorld::kAssetsPrefix)) + "/");
            return Json{{"network_diag", std::string(kDiagnosis)},
                        {"failed_libs", 0},
                        {"failed_assets", 1},
                        {"succeeded_libs", 3},
                        {"succeeded_assets", 2},
                        {"skipped_libs", 0},
                        {"skipped_assets", 0},
                        {"error_breakdown",
                         {{"timeout", 0}, {"sha1_mismatch", 0}, {"size_mismatch", 0}, {"connection_failed", 0},
                          {"file_disappeared", 0}, {"other", 1}}}};
        }
        return Json{{"network_diag", std::string(kDiagnosis)}};
    }
};

TEST_P(InstallReport, FailingStepPostsOneReportBeforeItsErrorEvent) {
    const ReportCase& c = GetParam();
    const std::string expected_error = break_step(c.action);

    const Status status = install();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), expected_error);
    EXPECT_EQ(progress_events().back(), make_download_progress("Error", c.error_current, 100, "", expected_error));
    EXPECT_EQ(home_.count("ERROR", kTarget, expected_error), 1u);
    EXPECT_FALSE(fs::exists(versions("1.20.1") / ".download_complete"));
    EXPECT_FALSE(DOWNLOAD_IN_PROGRESS.load());
    // Listing the versions afterwards (as the page does to confirm an
    // install) never counts the failed install as installed, whatever it
    // left in the version folder.
    EXPECT_TRUE(get_installed_versions().empty());
    EXPECT_FALSE(fs::exists(versions("1.20.1") / ".download_complete"));

    auto report = reports_.wait_for_first();
    ASSERT_TRUE(report.has_value()) << "no report reached the maker's service";
    EXPECT_EQ((*report)["component"], "Downloader");
    EXPECT_EQ((*report)["action"], c.action);
    EXPECT_EQ((*report)["message"], expected_error);
    EXPECT_EQ((*report)["minecraftVersion"], "1.20.1");
    EXPECT_TRUE((*report)["profileId"].is_null());
    EXPECT_TRUE((*report)["modLoader"].is_null());
    const Json metadata = Json::parse((*report)["metadata"].dump());
    const Json expected = expected_metadata(c.action);
    for (const auto& [key, value] : expected.items()) {
        EXPECT_EQ(metadata.value(key, Json()), value) << key;
    }
    // The report entry point logs every report it is handed: exactly one here.
    std::size_t handed_over = 0;
    for (const auto& line : home_.lines()) handed_over += line.find("] Downloader - ") != std::string::npos;
    EXPECT_EQ(handed_over, 1u);
}

INSTANTIATE_TEST_SUITE_P(FiveSteps, InstallReport,
                         ::testing::Values(ReportCase{"Manifest", "fetchVersionManifest", 0},
                                           ReportCase{"Description", "fetchVersionDetails", 0},
                                           ReportCase{"ClientJar", "downloadClientJar", 10},
                                           ReportCase{"AssetIndex", "downloadAssetIndex", 25},
                                           ReportCase{"Assets", "downloadVersion", 100}),
                         [](const ::testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

TEST_F(VersionInstall, DroppedConnectionsAndWrongBytesStillEndInAVerifiedInstall) {
    // Every library and asset file fails once: a cut connection or wrong
    // bytes, alternately; the client JAR and asset index are cut once too.
    std::size_t n = 0;
    auto once = [&](const std::string& path) {
        testing::Fault fault;
        if (n++ % 2 == 0) {
            fault.drop_after = 3;
        } else {
            fault.body = "not the file";
        }
        server_.add_faults(path, {fault});
    };
    for (const auto& lib : release().libraries) {
        if (lib.artifact) once(testing::GameWorld::library_path(lib));
        for (const auto& [classifier, bytes] : lib.classifiers) once(testing::GameWorld::library_path(lib, classifier));
    }
    for (const auto& asset : release().assets) once(testing::GameWorld::asset_path(asset));
    server_.add_faults(testing::GameWorld::client_path(release()), {testing::Fault{.drop_after = 3}});
    server_.add_faults(world_.asset_index_path(release()), {testing::Fault{.drop_after = 3}});
    ASSERT_GT(n, 4u);

    auto result = install();
    ASSERT_TRUE(result.ok()) << result.error();
    expect_installed_files("1.20.1");
    EXPECT_EQ(read_file(versions("1.20.1") / ".download_complete"), "1.20.1");
    // Each faulted file was fetched again after its failure.
    EXPECT_EQ(server_.request_count(testing::GameWorld::client_path(release())), 2u);
    for (const auto& asset : release().assets) {
        EXPECT_GE(server_.request_count(testing::GameWorld::asset_path(asset)), 2u) << asset.name;
    }
}

TEST_F(VersionInstall, FailedClientJarLeavesNoFileBehind) {
    server_.set_fault(testing::GameWorld::client_path(release()), testing::Fault{.drop_after = 10});
    ASSERT_FALSE(install().ok());
    EXPECT_FALSE(fs::exists(versions("1.20.1") / "1.20.1.jar"));
    EXPECT_FALSE(fs::exists(versions("1.20.1") / "1.20.1.download.tmp"));
    // Nine attempts, each retry shown with its number.
    EXPECT_EQ(server_.request_count(testing::GameWorld::client_path(release())), 9u);
    bool saw_retry = false;
    for (const auto& e : progress_events()) saw_retry |= e.status == "Downloading client JAR (retry 8)...";
    EXPECT_TRUE(saw_retry);
}

}  // namespace
}  // namespace orvalis::commands::downloader
