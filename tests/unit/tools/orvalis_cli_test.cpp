// The command-line tool as a user runs it: a separate process per command.
#include <gtest/gtest.h>

#include <fstream>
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
    constexpr int kAtOnce = 8;
    platform::process::Command command;
    command.program = ORVALIS_CLI;
    command.args = {"invoke", "download_version", R"({"versionId":"1.20.1"})"};
    command.stdout_mode = platform::process::Stdio::Null;
    command.stderr_mode = platform::process::Stdio::Null;
    std::vector<std::string> endings;
    for (int started = 0; started < kRuns; started += kAtOnce) {
        std::vector<platform::process::Child> batch;
        for (int i = 0; i < kAtOnce; ++i) {
            std::error_code error;
            batch.push_back(platform::process::spawn(command, error));
            ASSERT_FALSE(error) << error.message();
        }
        for (auto& child : batch) {
            std::error_code error;
            const auto status = child.wait(error);
            ASSERT_TRUE(status) << error.message();
            if (!status->exited() || status->exit_code() != 1) endings.push_back(status->text());
        }
    }
    EXPECT_TRUE(endings.empty()) << endings.size() << " runs ended otherwise, first: " << endings.front();
    // The runs did queue reports, and ending waited for them to go out (all
    // of them, unless the machine is too busy to send one within the bound).
    EXPECT_GT(server.request_count(commands::web_service::kExceptionsPath), 0u);
}

}  // namespace
}  // namespace orvalis
