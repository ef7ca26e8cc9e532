// Managed Java runtimes: the progress events, the unpacking of runtime
// archives (hostile ones included) and the setup commands against runtime
// archives served by the fixture server.
#include "commands/java/java_runtime.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "virtual_time.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "commands/java/java_choice.hpp"
#include "fixture_server.hpp"
#include "java_runtime_world.hpp"
#include "launcher_home.hpp"
#include "log_capture.hpp"
#include "lib/endpoints.hpp"
#include "recording_app_handle.hpp"
#include "temp_dir.hpp"
#include "util/digest.hpp"
#include "platform/process.hpp"

namespace orvalis::commands::java {
namespace {

namespace fs = std::filesystem;
using testing::JavaRuntimeWorld;
using testing::make_tar_gz;
using testing::read_file;
using testing::RecordingAppHandle;
using testing::TarEntry;
using testing::TempDir;
using testing::write_file;
using Kind = TarEntry::Kind;

// (stage, status, current) of every "java-setup-progress" event.
struct Step {
    std::string stage;
    std::string status;
    std::uint64_t current;
    bool operator==(const Step&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Step& s) {
    return out << "{" << s.stage << ", " << s.status << ", " << s.current << "}";
}

std::vector<Step> steps_of(const RecordingAppHandle& app, std::string_view label) {
    std::vector<Step> steps;
    for (const auto& p : app.payloads(std::string(kSetupProgressEvent))) {
        EXPECT_EQ(p["total"], 100);
        EXPECT_EQ(p["javaVersion"], label);
        steps.push_back({p["stage"], p["status"], p["current"]});
    }
    return steps;
}

std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        names.insert(fs::relative(it->path(), root).string());
    }
    return names;
}

TEST(JavaSetupProgress, WritesItsKeysInOrderWithACappedPercentage) {
    struct Case {
        std::uint64_t current, total;
        float percentage;
    };
    for (const auto& c : std::vector<Case>{{50, 100, 50.0f}, {150, 100, 100.0f}, {7, 0, 0.0f}, {1, 3, 100.0f / 3}}) {
        EXPECT_FLOAT_EQ(progress_percentage(c.current, c.total), c.percentage) << c.current << "/" << c.total;
    }
    RecordingAppHandle app;
    emit_progress(app, "downloading", "Downloading Java 8...", 50, 100, "8");
    const auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "java-setup-progress");
    EXPECT_EQ(events[0].second.dump(),
              R"({"status":"Downloading Java 8...","stage":"downloading","current":50,"total":100,)"
              R"("percentage":50.0,"javaVersion":"8"})");
}

class RuntimeArchive : public ::testing::Test {
protected:
    std::uint64_t extracting(const std::vector<TarEntry>& entries, std::vector<std::uint64_t>* currents = nullptr) {
        write_file(archive_, make_tar_gz(entries));
        return run(currents);
    }
    std::uint64_t run(std::vector<std::uint64_t>* currents) {
        RecordingAppHandle app;
        fs::create_directories(dest_);
        result_ = extract_tar_gz(archive_, dest_, app, "8", "Extracting Java 8...");
        for (const auto& step : steps_of(app, "8")) {
            EXPECT_EQ(step.stage, "extracting");
            EXPECT_EQ(step.status, "Extracting Java 8...");
            if (currents) currents->push_back(step.current);
        }
        return app.events().size();
    }

    TempDir tmp_;
    fs::path archive_ = tmp_ / "runtime.tar.gz";
    fs::path dest_ = tmp_ / "staging";
    fs::path outside_ = tmp_ / "outside";
    Status result_;
};

TEST_F(RuntimeArchive, SendsOneEventPerEntryAsAShareOfTheWhole) {
    struct Case {
        std::size_t entries;
        std::vector<std::uint64_t> currents;
    };
    for (const auto& c : std::vector<Case>{{4, {25, 50, 75, 100}}, {3, {33, 66, 100}}, {0, {}}}) {
        std::vector<TarEntry> entries;
        for (std::size_t i = 0; i < c.entries; ++i) entries.push_back({"f" + std::to_string(i), Kind::File, "x"});
        std::vector<std::uint64_t> currents;
        extracting(entries, &currents);
        EXPECT_TRUE(result_.ok()) << result_.error();
        EXPECT_EQ(currents, c.currents) << c.entries << " entries";
    }
}

TEST_F(RuntimeArchive, UnpacksARuntimeTreeWithItsModesAndLinks) {
    extracting({
        {"./", Kind::Directory, "", "", 0755},
        {"./jdk/", Kind::Directory, "", "", 0755},
        {"./jdk/bin/", Kind::Directory, "", "", 0755},
        {"./jdk/bin/java", Kind::File, "#!/bin/sh\n", "", 04755},
        {"./jdk/bin/javaw", Kind::Symlink, "", "java", 0777},
        {"./jdk/legal/", Kind::Directory, "", "", 0755},
        {"./jdk/legal/LICENSE", Kind::File, "license", "", 0444},
        {"./jdk/legal/COPY", Kind::Hardlink, "", "jdk/legal/LICENSE", 0444},
        {"./jdk/lib/", Kind::Directory, "", "", 0755},
        {"./jdk/lib/legal", Kind::Symlink, "", "../legal", 0777},
    });
    ASSERT_TRUE(result_.ok()) << result_.error();
    struct stat st {};
    ASSERT_EQ(::stat((dest_ / "jdk/bin/java").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-id bits never survive";
    EXPECT_EQ(fs::read_symlink(dest_ / "jdk/bin/javaw"), "java");
    EXPECT_EQ(fs::read_symlink(dest_ / "jdk/lib/legal"), "../legal");
    EXPECT_EQ(read_file(dest_ / "jdk/legal/COPY"), "license");
    EXPECT_TRUE(fs::equivalent(dest_ / "jdk/legal/COPY", dest_ / "jdk/legal/LICENSE"));
}

TEST_F(RuntimeArchive, ANonGzipFileFailsAtItsFirstEntryAndWritesNothing) {
    write_file(archive_, "this is not a runtime archive");
    EXPECT_EQ(run(nullptr), 0u);
    ASSERT_FALSE(result_.ok());
    EXPECT_EQ(result_.error().rfind("Failed to read entry: ", 0), 0u) << result_.error();
    EXPECT_TRUE(fs::is_empty(dest_));
}

TEST_F(RuntimeArchive, MissingArchiveFailsToOpen) {
    EXPECT_EQ(run(nullptr), 0u);
    ASSERT_FALSE(result_.ok());
    EXPECT_EQ(result_.error().rfind("Failed to open archive: ", 0), 0u) << result_.error();
}

TEST_F(RuntimeArchive, HostileEntriesWriteNothingOutside) {
    struct Case {
        std::string what;
        std::vector<TarEntry> entries;
        bool fails;  // else the hostile entries are left out and the rest unpacks
    };
    const std::string victim = (outside_ / "victim.txt").string();
    const std::vector<Case> cases = {
        {"dot-dot names", {{"../escape.txt", Kind::File, "up"}, {"a/../../escape2.txt", Kind::File, "up"}}, false},
        {"an absolute name", {{victim, Kind::File, "overwritten"}}, false},
        {"a write through a directory link",
         {{"dir", Kind::Symlink, "", outside_.string(), 0777}, {"dir/victim.txt", Kind::File, "overwritten"}},
         true},
        {"a write through a relative directory link",
         {{"dir", Kind::Symlink, "", "../outside", 0777}, {"dir/new.txt", Kind::File, "planted"}},
         true},
        {"a file over a link to an outside file",
         {{"file", Kind::Symlink, "", victim, 0777}, {"file", Kind::File, "overwritten"}},
         false},
        {"a hard link to an outside file by absolute name", {{"hard", Kind::Hardlink, "overwritten", victim}}, true},
        {"a hard link to an outside file by ..", {{"hard", Kind::Hardlink, "overwritten", "../outside/victim.txt"}},
         true},
        {"a hard link to a link to an outside file",
         {{"soft", Kind::Symlink, "", victim, 0777}, {"hard", Kind::Hardlink, "overwritten", "soft"}},
         true},
        {"a hard link through a directory link",
         {{"dir", Kind::Symlink, "", outside_.string(), 0777}, {"hard", Kind::Hardlink, "overwritten", "dir/victim.txt"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest_);
        fs::remove_all(outside_);
        write_file(outside_ / "victim.txt", "original");
        auto entries = c.entries;
        entries.push_back({"good.txt", Kind::File, "fine"});
        std::vector<std::uint64_t> currents;
        extracting(entries, &currents);
        EXPECT_EQ(read_file(outside_ / "victim.txt"), "original");
        EXPECT_EQ(tree(outside_), std::set<std::string>{"victim.txt"});
        EXPECT_FALSE(fs::exists(tmp_ / "escape.txt"));
        EXPECT_FALSE(fs::exists(tmp_ / "escape2.txt"));
        if (c.fails) {
            ASSERT_FALSE(result_.ok());
            EXPECT_EQ(result_.error().rfind("Failed to extract entry: ", 0), 0u) << result_.error();
        } else {
            ASSERT_TRUE(result_.ok()) << result_.error();
            EXPECT_EQ(read_file(dest_ / "good.txt"), "fine");
            EXPECT_EQ(currents.size(), entries.size()) << "left-out entries still count";
        }
    }
}

// A launcher home whose runtime archives come from the fixture server.
class RuntimeSetup : public testing::LauncherHome {
protected:
    RuntimeSetup() {
        world_.serve(server_);
        world_.apply_endpoints(server_.base_url());
        endpoints::set(web_service::kBaseUrlSetting, server_.base_url());
        server_.route("POST", std::string(web_service::kExceptionsPath),
                      [](const testing::RecordedRequest&) { return testing::Reply::json(R"({"ok":true})", 201); });
        effects_.download.clock = &clock_;
        effects_.download.sleeper = &sleeper_;
    }
    ~RuntimeSetup() override {
        reports(expected_reports_);
        endpoints::reset();
    }

    Result<std::string> setup(const RuntimeInstall& install, bool force = false) {
        return setup_runtime(install, force, *app_, effects_);
    }
    fs::path runtime_dir(const RuntimeInstall& install) const { return data_dir() / install.runtime.directory; }
    std::string archive_path(const RuntimeInstall& install) const { return world_.archive(install).url_path(); }

    // Installs `install` and leaves a marker file in it, to tell the old
    // runtime from a new one.
    fs::path installed_with_marker(const RuntimeInstall& install) {
        auto path = setup(install);
        EXPECT_TRUE(path) << (path ? "" : path.error());
        const auto marker = runtime_dir(install) / install.runtime.folder / "old-runtime";
        write_file(marker, "still here");
        app_ = std::make_shared<RecordingAppHandle>();
        server_.clear_requests();
        return marker;
    }

    // The reports posted to the maker's service.
    std::vector<Json> reports(std::size_t expected) {
        expected_reports_ = expected;
        // Reports are posted from a detached task: wait for them by count.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server_.requests_to(web_service::kExceptionsPath).size() < expected &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        std::vector<Json> out;
        for (const auto& r : server_.requests_to(web_service::kExceptionsPath)) out.push_back(Json::parse(r.body));
        return out;
    }

    JavaRuntimeWorld world_;
    testing::FixtureServer server_;
    std::shared_ptr<RecordingAppHandle> app_ = std::make_shared<RecordingAppHandle>();
    testing::VirtualClock clock_;
    testing::RecordingSleeper sleeper_{clock_};
    SetupEffects effects_;
    std::size_t expected_reports_ = 0;
};

TEST_F(RuntimeSetup, InstallsARuntimeThatRunsAndReportsEachStep) {
    // Leftovers of an interrupted run go first.
    write_file(data_dir() / "java8.installing" / "junk", "partial");
    write_file(data_dir() / "java8.backup" / "junk", "stale");

    auto answer = call("check_bundled_java_8");
    EXPECT_FALSE(answer.value["installed"].get<bool>());

    auto path = setup(kJava8Install);
    ASSERT_TRUE(path) << path.error();
    const auto executable = runtime_dir(kJava8Install) / "jdk8u492-b09-jre" / "bin" / "java";
    EXPECT_EQ(*path, executable.string());
    EXPECT_EQ(names_in(data_dir()), (std::set<std::string>{"java8"}));
    EXPECT_EQ(tree(runtime_dir(kJava8Install)),
              (std::set<std::string>{"jdk8u492-b09-jre", "jdk8u492-b09-jre/bin", "jdk8u492-b09-jre/bin/java",
                                     "jdk8u492-b09-jre/release"}));

    // The whole sequence the page sees, downloads summarised.
    auto steps = steps_of(*app_, "8");
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front(), (Step{"downloading", "Downloading Java 8...", 0}));
    std::size_t first_after_download = 1;
    while (first_after_download < steps.size() && steps[first_after_download].stage == "downloading") {
        EXPECT_EQ(steps[first_after_download].status, "Downloading Java 8...");
        EXPECT_GE(steps[first_after_download].current, steps[first_after_download - 1].current);
        ++first_after_download;
    }
    EXPECT_EQ(steps[first_after_download - 1].current, 100u) << "the download ends at 100";
    const std::vector<Step> after_download(steps.begin() + static_cast<std::ptrdiff_t>(first_after_download),
                                           steps.end());
    EXPECT_EQ(after_download, (std::vector<Step>{
                                  {"extracting", "Extracting Java 8...", 0},
                                  {"extracting", "Extracting Java 8...", 25},
                                  {"extracting", "Extracting Java 8...", 50},
                                  {"extracting", "Extracting Java 8...", 75},
                                  {"extracting", "Extracting Java 8...", 100},
                                  {"cleaning", "Cleaning up...", 90},
                                  {"verifying", "Verifying Java 8 installation...", 95},
                                  {"complete", "Java 8 ready!", 100},
                              }));

    // The installed wrapper really runs this machine's JVM.
    std::error_code error;
    platform::process::Command command;
    command.program = *path;
    command.args = {"-version"};
    auto run = platform::process::run_and_capture(command, error, std::chrono::seconds(60));
    ASSERT_TRUE(run) << error.message();
    EXPECT_TRUE(run->status.success());
    EXPECT_NE(run->stderr_text.find("version"), std::string::npos) << run->stderr_text;

    answer = call("check_bundled_java_8");
    EXPECT_EQ(answer.value["path"], *path);

    // Installed and not forced: the path at once, without a request or an event.
    app_ = std::make_shared<RecordingAppHandle>();
    server_.clear_requests();
    EXPECT_EQ(setup(kJava8Install).value_or(""), *path);
    EXPECT_TRUE(app_->events().empty());
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_TRUE(reports(0).empty());
}

TEST_F(RuntimeSetup, TakesTheExpectedDigestFromThePublishersChecksumFileWhenNoneIsSet) {
    endpoints::set(kNeoForgeJdk21Install.sha256_setting, "");
    auto path = setup(kNeoForgeJdk21Install);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(server_.request_count(archive_path(kNeoForgeJdk21Install) + ".sha256.txt"), 1u);

    // A checksum file naming other bytes stops the install.
    server_.serve_file(archive_path(kNeoForgeJdk21Install) + ".sha256.txt", std::string(64, 'a') + "  x.tar.gz\n");
    auto forced = setup(kNeoForgeJdk21Install, true);
    ASSERT_FALSE(forced);
    EXPECT_EQ(forced.error().rfind("Failed to download NeoForge JDK 21 after multiple retries: SHA256 mismatch", 0),
              0u)
        << forced.error();
    EXPECT_EQ(setup(kNeoForgeJdk21Install).value_or(""), *path) << "the installed runtime stays";
    reports(1);
}

TEST_F(RuntimeSetup, AFailedForcedReinstallKeepsThePreviousRuntime) {
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::string message_start;
        std::optional<std::string> report_action;
    };
    const auto& install = kJava27Install;
    const std::vector<Case> cases = {
        {"activation fails",
         [&] {
             effects_.rename = [&](const fs::path& from, const fs::path& to) {
                 if (from.filename() == "java.installing") return std::make_error_code(std::errc::permission_denied);
                 std::error_code ec;
                 fs::rename(from, to, ec);
                 return ec;
             };
         },
         "Failed to activate new Java installation: Permission denied", std::nullopt},
        {"moving the runtime aside fails",
         [&] {
             effects_.rename = [&](const fs::path& from, const fs::path&) {
                 if (from.filename() == "java") return std::make_error_code(std::errc::device_or_resource_busy);
                 return std::error_code{};
             };
         },
         "Failed to move current Java to backup: Device or resource busy", std::nullopt},
        {"wrong SHA-256",
         [&] { endpoints::set(install.sha256_setting, std::string(64, '0')); },
         "Failed to download Java after multiple retries: SHA256 mismatch: expected 0000", "downloadJava"},
        {"corrupted archive",
         [&] {
             const std::string broken = "not gzip at all";
             server_.serve_file(archive_path(install), broken);
             endpoints::set(install.sha256_setting, digest::hex_digest(digest::Algorithm::Sha256, broken));
         },
         "Failed to read entry: ", std::nullopt},
        {"executable missing",
         [&] {
             const auto bytes = make_tar_gz({{"other-folder/bin/java", Kind::File, "#!/bin/sh\n", "", 0755}});
             server_.serve_file(archive_path(install), bytes);
             endpoints::set(install.sha256_setting, digest::hex_digest(digest::Algorithm::Sha256, bytes));
         },
         "Java installation failed: executable not found at \"", "verifyJavaInstallation"},
    };
    const auto marker = installed_with_marker(install);
    const auto installed = get_bundled_java_path();
    ASSERT_TRUE(installed);
    std::size_t reported = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        effects_.rename = nullptr;
        world_.serve(server_);
        world_.apply_endpoints(server_.base_url());
        c.arrange();

        auto result = setup(install, true);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().rfind(c.message_start, 0), 0u) << result.error();
        EXPECT_EQ(read_file(marker), "still here");
        EXPECT_EQ(get_bundled_java_path(), installed);
        EXPECT_FALSE(fs::exists(data_dir() / "java.backup"));
        if (c.report_action) {
            const auto posted = reports(++reported);
            ASSERT_EQ(posted.size(), reported);
            EXPECT_EQ(posted.back()["component"], "Java");
            EXPECT_EQ(posted.back()["action"], *c.report_action);
            EXPECT_EQ(posted.back()["message"], result.error());
        }
    }
    // A download that never succeeded leaves neither the archive nor its partial file.
    EXPECT_EQ(names_in(data_dir() / "java.installing").count(archive_file_name(install)), 0u);

    // And a forced reinstall that succeeds replaces the runtime.
    effects_.rename = nullptr;
    world_.serve(server_);
    world_.apply_endpoints(server_.base_url());
    auto replaced = setup(install, true);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(names_in(data_dir()), (std::set<std::string>{"java"}));
}

TEST_F(RuntimeSetup, ARetriedDownloadTellsItsAttemptAndCancellingItKeepsThePreviousRuntime) {
    const auto& install = kJava27Install;
    const auto marker = installed_with_marker(install);
    server_.set_fault(archive_path(install), testing::Fault{.status = 503});
    // The player presses Cancel during the second back-off wait.
    int waits = 0;
    sleeper_.on_sleep = [&](std::chrono::milliseconds) {
        if (++waits == 2) EXPECT_EQ(cancel_runtime_setup("27").value_or(false), true);
    };

    auto result = setup(install, true);
    sleeper_.on_sleep = nullptr;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Java download cancelled");
    EXPECT_EQ(server_.request_count(archive_path(install)), 2u) << "no attempt after the cancel";

    // The first event carries no attempt; each retry's wait names the attempt to come.
    std::vector<std::string> shown;
    for (const auto& p : app_->payloads(std::string(kSetupProgressEvent))) {
        shown.push_back(p["status"].get<std::string>() + " attempt " +
                        (p.contains("attempt") ? p["attempt"].dump() : std::string("-")));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Downloading Java 27... attempt -",
                                               "Retrying Java 27 download... attempt 2",
                                               "Retrying Java 27 download... attempt 3"}));

    EXPECT_FALSE(fs::exists(data_dir() / "java.installing")) << "nothing of the stopped download is kept";
    EXPECT_EQ(read_file(marker), "still here");
    EXPECT_TRUE(reports(0).empty()) << "a cancel is not a fault to report";

    // With nothing running a cancel stops nothing, and is not kept for the next setup.
    EXPECT_EQ(cancel_runtime_setup("27").value_or(true), false);
    EXPECT_FALSE(cancel_runtime_setup("11").ok());
    server_.clear_faults(archive_path(install));
    auto replaced = setup(install, true);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(RuntimeSetup, ACancelOnceTheDownloadIsOverStopsNothingAndSaysSo) {
    const auto& install = kJava27Install;
    // The player presses Cancel while the unpacked runtime is being put in
    // place: too late to stop anything, so the answer is false and the setup
    // goes on to install the runtime.
    std::optional<Result<bool>> answer;
    effects_.rename = [&](const fs::path& from, const fs::path& to) {
        if (!answer) answer = cancel_runtime_setup("27");
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    };
    auto installed = setup(install);
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok());
    EXPECT_FALSE(answer->value()) << "a cancel that can no longer stop the setup says so";
    EXPECT_TRUE(fs::exists(*installed));
    const auto payloads = app_->payloads(std::string(kSetupProgressEvent));
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(payloads.back()["stage"], "complete");
}

TEST_F(RuntimeSetup, PutsBackARuntimeLostInTheMiddleOfASwap) {
    auto path = setup(kNeoForgeJdk25Install);
    ASSERT_TRUE(path) << path.error();
    fs::rename(runtime_dir(kNeoForgeJdk25Install), data_dir() / "java_jdk.backup");
    server_.clear_requests();

    EXPECT_EQ(setup(kNeoForgeJdk25Install).value_or(""), *path);
    EXPECT_EQ(server_.request_count(), 0u) << "restored, not downloaded again";
    EXPECT_EQ(names_in(data_dir()), (std::set<std::string>{"java_jdk"}));
}

TEST_F(RuntimeSetup, TwoSetupsOfOneRuntimeDownloadOnce) {
    // The archive's answer waits until the second setup has been started.
    std::promise<void> release;
    auto released = release.get_future().share();
    const auto bytes = world_.archive(kJava27Install).bytes;
    server_.route("GET", archive_path(kJava27Install), [released, bytes](const testing::RecordedRequest&) {
        released.wait();
        return testing::Reply{200, {}, bytes, "application/gzip"};
    });

    auto first = std::async(std::launch::async, [&] { return setup(kJava27Install); });
    ASSERT_TRUE(server_.wait_for_requests(1));
    RecordingAppHandle second_app;
    testing::LogCapture log(kLogTarget);
    auto second = std::async(std::launch::async, [&] { return setup_runtime(kJava27Install, true, second_app, effects_); });
    // Only once the second setup waits for its turn may the first one finish.
    const bool waiting = log.wait_for("Waiting for another setup of Java 27 to finish").has_value();
    release.set_value();
    ASSERT_TRUE(waiting);

    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(server_.request_count(archive_path(kJava27Install)), 1u);
}

TEST_F(RuntimeSetup, CommandsAnswerThePathAndReadForceRedownload) {
    // The launcher's own runtime is what the automatic detection takes
    // first: once it is installed, what "auto" stood for is looked for
    // again. The other runtimes serve loader profiles only.
    struct Case {
        std::string command;
        const RuntimeInstall* install;
        bool auto_java_looked_for_again;
    };
    for (const auto& c : std::vector<Case>{{"setup_bundled_java", &kJava27Install, true},
                                           {"setup_bundled_java_8", &kJava8Install, false},
                                           {"setup_bundled_neoforge_jdk", &kNeoForgeJdk25Install, false},
                                           {"setup_bundled_neoforge_jdk21", &kNeoForgeJdk21Install, false}}) {
        SCOPED_TRACE(c.command);
        launcher::CACHED_JAVA_PATH.store("java");
        auto app = std::make_shared<RecordingAppHandle>();
        auto [ok, value] = testing::call_and_wait(c.command, {{"forceRedownload", nullptr}}, app);
        ASSERT_TRUE(ok) << value.dump();
        EXPECT_EQ(value, executable_in(c.install->runtime, runtime_dir(*c.install)).string());
        const auto events = app->payloads(std::string(kSetupProgressEvent));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["stage"], "complete");
        EXPECT_EQ(events.back()["javaVersion"], c.install->label);
        EXPECT_EQ(launcher::CACHED_JAVA_PATH.get(),
                  c.auto_java_looked_for_again ? std::nullopt : std::optional<std::string>("java"));
    }
    launcher::CACHED_JAVA_PATH.clear();
}

TEST(RuntimeArchiveNames, FollowThePublishersNamesForEachSystem) {
    EXPECT_EQ(archive_file_name(kJava27Install, platform::macos_row()), "OpenJDK-jre_x64_mac_hotspot_27_9-ea.tar.gz");
    EXPECT_EQ(archive_file_name(kJava8Install, platform::macos_row()), "OpenJDK8U-jre_x64_mac_hotspot_8u492b09.tar.gz");
    EXPECT_EQ(archive_file_name(kNeoForgeJdk25Install, platform::macos_row()),
              "OpenJDK25U-jdk_x64_mac_hotspot_25.0.3_9.tar.gz");
    EXPECT_EQ(archive_file_name(kNeoForgeJdk21Install, platform::linux_row()),
              "OpenJDK21U-jdk_x64_linux_hotspot_21.0.11_10.tar.gz");
    // The default addresses name the same files.
    for (const auto* install : {&kJava27Install, &kJava8Install, &kNeoForgeJdk25Install, &kNeoForgeJdk21Install}) {
        const auto& url = endpoints::defaults().at(std::string(install->url_setting));
        EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
        EXPECT_EQ(url.substr(url.rfind('/') + 1), archive_file_name(*install)) << url;
        EXPECT_TRUE(endpoints::defaults().count(std::string(install->sha256_setting)));
    }
}

}  // namespace
}  // namespace orvalis::commands::java
