// Two launcher processes on one game directory: orvalis-cli installs a
// version or sets up a runtime while this process is asked to do the same.
// The other process holds the work's lock file; this one refuses the second
// install and waits for the second setup.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/game_files/downloader.hpp"
#include "commands/java/java_runtime.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "fixture_server.hpp"
#include "gate.hpp"
#include "game_world.hpp"
#include "java_runtime_world.hpp"
#include "lib/endpoints.hpp"
#include "log_capture.hpp"
#include "other_launcher.hpp"
#include "platform/process.hpp"
#include "recording_app_handle.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "util/file_lock.hpp"

namespace orvalis::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

constexpr auto kDeadline = 30s;

using testing::OtherLauncher;

class TwoLaunchers : public ::testing::Test {
protected:
    TwoLaunchers() {
        world_.serve(server_);
        runtimes_.serve(server_);
        runtimes_.apply_endpoints(server_.base_url());
        endpoints::set(web_service::kBaseUrlSetting, server_.base_url());
        Json settings = testing::GameWorld::endpoint_overrides(server_.base_url());
        settings.update(runtimes_.endpoints(server_.base_url()));
        settings[std::string(web_service::kBaseUrlSetting)] = server_.base_url();
        write_file(endpoints_file_, settings.dump());
    }
    ~TwoLaunchers() override { gate_.open(); }

    // Holds every answer for `path` at the gate.
    void hold(const std::string& path, const std::string& bytes, const std::string& type) {
        server_.route("GET", path, [this, bytes, type](const testing::RecordedRequest&) {
            gate_.pass();
            return testing::Reply{200, {}, bytes, type};
        });
    }

    testing::GameWorld world_ = testing::GameWorld::synthetic();
    testing::JavaRuntimeWorld runtimes_;
    testing::FixtureServer server_;
    testing::WorldHome home_{server_};
    fs::path endpoints_file_ = home_.root() / "endpoints.json";
    testing::ScopedEnv endpoints_env_{"ORVALIS_ENDPOINTS_FILE", endpoints_file_.string()};
    testing::Gate gate_;
};

TEST_F(TwoLaunchers, AVersionAnotherProcessInstallsIsRefusedHere) {
    const auto& version = world_.version("1.20.1");
    hold(testing::GameWorld::client_path(version), version.client_jar, "application/java-archive");

    OtherLauncher other("download_version", {{"versionId", "1.20.1"}});
    ASSERT_TRUE(gate_.wait_arrival()) << "the other process never reached the client JAR";

    testing::RecordingAppHandle app;
    auto here = std::async(std::launch::async, [&] { return downloader::download_version(app, "1.20.1"); });
    const bool answered = here.wait_for(kDeadline) == std::future_status::ready;
    gate_.open();
    ASSERT_TRUE(answered) << "this process went on installing";
    const Status refused = here.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Another download is already in progress. Please wait for it to finish.");
    EXPECT_TRUE(app.events().empty());

    EXPECT_EQ(other.answer(), "null\n");
    EXPECT_EQ(server_.request_count(testing::GameWorld::client_path(version)), 1u);
    for (const auto& [relative, bytes] : world_.installed_files("1.20.1")) {
        EXPECT_EQ(read_file(home_.game_dir() / relative), bytes) << relative;
    }
    // With the other process gone, this one installs again.
    EXPECT_TRUE(downloader::download_version(app, "1.20.1").ok());
}

TEST_F(TwoLaunchers, ARuntimeAnotherProcessSetsUpIsWaitedForAndTaken) {
    const auto& archive = runtimes_.archive(java::kJava27Install);
    hold(archive.url_path(), archive.bytes, "application/gzip");

    OtherLauncher other("setup_bundled_java", {{"forceRedownload", false}});
    ASSERT_TRUE(gate_.wait_arrival()) << "the other process never reached the archive";

    testing::LogCapture log(java::kLogTarget);
    testing::RecordingAppHandle app;
    auto here = std::async(std::launch::async, [&] { return java::setup_runtime(java::kJava27Install, true, app); });
    const bool waiting = log.wait_for("Waiting for another setup of Java 27 to finish", kDeadline).has_value();
    gate_.open();
    ASSERT_TRUE(waiting) << "this process did not wait for the other one";

    const auto path = here.get();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(other.answer(), Json(*path).dump() + "\n");
    EXPECT_EQ(server_.request_count(archive.url_path()), 1u) << "downloaded once, by the other process";
    EXPECT_TRUE(app.events().empty()) << "this process took what the other one installed";
}

TEST(FileLock, IsExclusiveUntilItsHolderLetsGo) {
    testing::TempDir tmp;
    const auto path = tmp / "locks" / "work.lock";
    {
        auto first = file_lock::FileLock::try_lock(path);
        ASSERT_TRUE(first) << first.error();
        EXPECT_TRUE(first->held());
        auto second = file_lock::FileLock::try_lock(path);
        ASSERT_TRUE(second) << second.error();
        EXPECT_FALSE(second->held());
    }
    auto again = file_lock::FileLock::try_lock(path);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->held());
    EXPECT_TRUE(fs::exists(path)) << "the file stays for the next holder";

    write_file(tmp / "elsewhere", "keep");
    fs::create_symlink(tmp / "elsewhere", tmp / "locks" / "link.lock");
    EXPECT_FALSE(file_lock::FileLock::try_lock(tmp / "locks" / "link.lock")) << "a link is never followed";
    EXPECT_EQ(read_file(tmp / "elsewhere"), "keep");
}

}  // namespace
}  // namespace orvalis::commands
