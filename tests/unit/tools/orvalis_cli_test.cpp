// The command-line tool as a user runs it: a separate process per command.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/diagnostics/web_service.hpp"
#include "fixture_server.hpp"
#include "platform/process.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "util/json.hpp"

namespace orvalis {
namespace {

// Runs `command` `runs` times, eight processes at a time, and answers how
// each run ended that did not exit with `exit_code` (a failed start counts
// as such an ending).
std::vector<std::string> other_endings(const platform::process::Command& command, int runs, int exit_code) {
    constexpr int kAtOnce = 8;
    std::vector<std::string> endings;
    for (int started = 0; started < runs; started += kAtOnce) {
        std::vector<platform::process::Child> batch;
        for (int i = 0; i < kAtOnce && started + i < runs; ++i) {
            std::error_code error;
            auto child = platform::process::spawn(command, error);
            if (error) {
                endings.push_back("not started: " + error.message());
                continue;
            }
            batch.push_back(std::move(child));
        }
        for (auto& child : batch) {
            std::error_code error;
            const auto status = child.wait(error);
            if (!status) {
                endings.push_back("not waited for: " + error.message());
            } else if (!status->exited() || status->exit_code() != exit_code) {
                endings.push_back(status->text());
            }
        }
    }
    return endings;
}

// An install whose version list is a network filter's HTML page fails at
// once and queues an error report; the process then ends while the report
// is still on its way. It must end by its own exit, never by a signal.
TEST(OrvalisCli, FailingCommandsThatQueueAReportEndWithoutASignal) {
    testing::TempDir tmp;
    testing::FixtureServer server;
    for (const char* path : {"/mc/version_manifest_v2.json", "/fallback/version_manifest_v2.json"}) {
        server.route("GET", path, [](const testing::RecordedRequest&) {
            testing::Reply reply = testing::Reply::text("<html><body>Blocked</body></html>");
            reply.content_type = "text/html";
            return reply;
        });
    }
    server.route("POST", std::string(commands::web_service::kExceptionsPath),
                 [](const testing::RecordedRequest&) { return testing::Reply::json(R"({"ok":true})", 201); });

    const std::string base = server.base_url();
    const Json endpoints = {
        {"version_manifest", base + "/mc/version_manifest_v2.json"},
        {"version_manifest_fallback", base + "/fallback/version_manifest_v2.json"},
        {"web_service", base},
        {"diagnostics_game_metadata", base},
        {"diagnostics_fabric_meta", base},
        {"diagnostics_modrinth_cdn", base},
        {"diagnostics_modrinth_api", base},
        {"public_dns_resolver", "127.0.0.1"},
    };
    const auto endpoints_file = tmp / "endpoints.json";
    std::ofstream(endpoints_file) << endpoints.dump();
    testing::ScopedEnv home("HOME", (tmp / "home").string());
    testing::ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
    testing::ScopedEnv file("ORVALIS_ENDPOINTS_FILE", endpoints_file.string());

    constexpr int kRuns = 200;
    platform::process::Command command;
    command.program = ORVALIS_CLI;
    command.args = {"invoke", "download_version", R"({"versionId":"1.20.1"})"};
    command.stdout_mode = platform::process::Stdio::Null;
    command.stderr_mode = platform::process::Stdio::Null;
    const auto endings = other_endings(command, kRuns, 1);
    EXPECT_TRUE(endings.empty()) << endings.size() << " runs ended otherwise, first: " << endings.front();
    // The runs did queue reports, and ending waited for them to go out (all
    // of them, unless the machine is too busy to send one within the bound).
    EXPECT_GT(server.request_count(commands::web_service::kExceptionsPath), 0u);
}

// The presence worker is still connecting when the tool's commands are
// done. With an endpoints file it cannot use, and with no configuration at
// all, the tool must end by its own exit every time: nothing may escape the
// worker thread, and nothing the worker reads may be torn down under it.
TEST(OrvalisCli, PresenceCommandsEndWithoutASignal) {
    testing::TempDir tmp;
    const auto endpoints_file = tmp / "endpoints.json";
    std::ofstream(endpoints_file) << R"({"discord_application_idx":"1317430226470584320"})";
    testing::ScopedEnv home("HOME", (tmp / "home").string());
    testing::ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
    // No Discord listens anywhere the worker looks.
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp / "run").string());
    testing::ScopedEnv temp("TMPDIR", (tmp / "run").string());

    struct Case {
        std::string name;
        std::optional<std::string> endpoints;
        int runs;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {"unusable endpoints file", endpoints_file.string(), 20, 1},
        {"no configuration", std::nullopt, 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testing::ScopedEnv> file;
        std::optional<testing::ScopedUnset> no_file;
        if (c.endpoints) {
            file.emplace("ORVALIS_ENDPOINTS_FILE", *c.endpoints);
        } else {
            no_file.emplace("ORVALIS_ENDPOINTS_FILE");
        }
        platform::process::Command command;
        command.program = ORVALIS_CLI;
        command.args = {"run", "discord_connect", "{}", "discord_set_launcher", "{}", "discord_set_playing",
                        R"({"version":"1.21.1"})", "discord_disconnect", "{}"};
        command.stdout_mode = platform::process::Stdio::Null;
        command.stderr_mode = platform::process::Stdio::Null;
        const auto endings = other_endings(command, c.runs, c.exit_code);
        EXPECT_TRUE(endings.empty()) << endings.size() << " of " << c.runs
                                     << " runs ended otherwise, first: " << endings.front();
    }
}

}  // namespace
}  // namespace orvalis
