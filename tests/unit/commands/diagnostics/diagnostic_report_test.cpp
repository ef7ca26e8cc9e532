// The manual diagnostic report: its sections from stand-in probes, the game
// log tails from profile directories on disk, and the post to the maker's
// web service imitated by the fixture server (accepted, refused, absent).
#include "commands/diagnostics/diagnostic_report.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "command_answer.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "exception_reports.hpp"
#include "commands/accounts/accounts.hpp"
#include "commands/launch/logs.hpp"
#include "fixture_server.hpp"
#include "hostile_files.hpp"
#include "launcher_home.hpp"
#include "lib/endpoints.hpp"
#include "lib/registry.hpp"
#include "log_capture.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "util/secret_mask.hpp"
#include "util/url.hpp"

namespace orvalis::commands::exceptions {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

std::string numbered_lines(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

TEST(ReportGuid, RandomVersionFourInCanonicalForm) {
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto guid = new_report_guid();
        EXPECT_TRUE(std::regex_match(guid, shape)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(JavaSection, VersionLineErrorFormAndExitCodes) {
    struct Case {
        std::string stderr_text;
        std::string version;
    };
    const Case cases[] = {
        {"\n  \r\nopenjdk version \"21.0.5\" 2024-10-15\r\nOpenJDK Runtime\n", "openjdk version \"21.0.5\" 2024-10-15"},
        {"java version \"1.8.0_432\"", "java version \"1.8.0_432\""},
        {"", ""},
        {" \n\t\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(first_non_blank_line(c.stderr_text), c.version) << c.stderr_text;

    launcher::JavaTestResult run;
    run.javaPath = "/opt/jdk/bin/java";
    run.success = false;
    run.stderr_text = "\nopenjdk version \"17\"\n";
    run.spawnError = "Permission denied (os error 13)";
    EXPECT_EQ(java_section(run), (Json{{"path", "/opt/jdk/bin/java"},
                                       {"version", "openjdk version \"17\""},
                                       {"success", false},
                                       {"exit_code", nullptr},
                                       {"stdout", ""},
                                       {"stderr", "\nopenjdk version \"17\"\n"},
                                       {"spawn_error", "Permission denied (os error 13)"},
                                       {"used_create_no_window", false}}));
    run.exitCode = 1;
    run.spawnError.reset();
    EXPECT_EQ(java_section(run)["exit_code"], 1);
    EXPECT_TRUE(java_section(run)["spawn_error"].is_null());
    EXPECT_EQ(java_section(Result<launcher::JavaTestResult>(fail("No Java installation found"))),
              (Json{{"error", "No Java installation found"}}));
}

TEST(MinecraftLogTail, SectionsPerProfileWithLogLines) {
    TempDir dir;
    fs::path profiles = dir / "profiles";
    EXPECT_EQ(minecraft_log_tail_in(profiles, 150), "");  // no profiles directory

    fs::create_directories(profiles / "no-logs");
    write_file(profiles / "empty/logs/latest.log", "");
    write_file(profiles / "stray-file", "not a profile");
    EXPECT_EQ(minecraft_log_tail_in(profiles, 150), "");

    write_file(profiles / "short/logs/latest.log", numbered_lines(1, 20));
    EXPECT_EQ(minecraft_log_tail_in(profiles, 150),
              "=== Minecraft log for profile 'short' (last 150 lines) ===\n" +
                  numbered_lines(1, 20).substr(0, numbered_lines(1, 20).size() - 1));

    write_file(profiles / "long/logs/latest.log", numbered_lines(1, 200));
    std::string long_section = "=== Minecraft log for profile 'long' (last 150 lines) ===\n" +
                               numbered_lines(51, 200).substr(0, numbered_lines(51, 200).size() - 1);
    std::string short_section = "=== Minecraft log for profile 'short' (last 150 lines) ===\n" +
                                numbered_lines(1, 20).substr(0, numbered_lines(1, 20).size() - 1);
    // Directory-listing order, whatever it is.
    std::vector<std::string> order;
    for (const auto& entry : fs::directory_iterator(profiles)) {
        auto name = entry.path().filename().string();
        if (name == "long") order.push_back(long_section);
        if (name == "short") order.push_back(short_section);
    }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(minecraft_log_tail_in(profiles, 150), order[0] + "\n\n" + order[1]);
}

// A profile's "latest.log" may be anything the game folder holds: none of
// it stalls the report, and nothing outside the game folder goes into it.
TEST(MinecraftLogTail, AHostileLatestLogAddsNothingFromOutside) {
    for (const auto& hostile : testing::hostile_files()) {
        SCOPED_TRACE(hostile.name);
        TempDir dir;
        write_file(dir / "private.txt", "a line of another file\n");
        const auto log = dir / "profiles" / "odd" / "logs" / "latest.log";
        fs::create_directories(log.parent_path());
        if (!hostile.make(log, dir / "private.txt")) continue;
        write_file(dir / "profiles" / "plain" / "logs" / "latest.log", numbered_lines(1, 3));
        std::string text;
        ASSERT_TRUE(testing::reads_without_waiting(log, [&] { text = minecraft_log_tail_in(dir / "profiles", 150); }));
        EXPECT_EQ(text.find("another file"), std::string::npos);
        EXPECT_NE(text.find("=== Minecraft log for profile 'plain' (last 150 lines) ===\nline 1\nline 2\nline 3"),
                  std::string::npos);
        // The sparse file's end is one line of zero bytes: held to the
        // bound of one read, not 1.5 GB.
        EXPECT_LE(text.size(), commands::logs::kMaxLogReadBytes + 200);
    }
}

TEST(MinecraftLogTail, AccessTokensInGameLogsAreMasked) {
    TempDir dir;
    write_file(dir / "profiles/old/logs/latest.log",
               "[Client thread/INFO]: Setting user: Steve\n"
               "(Session ID is token:eyJhbGciOi.secret:0123456789abcdef)\n"
               "Launching with --accessToken eyJsecret2 --version 1.7.10\n"
               "args: \"--accessToken\" \"eyJsecret3\"\n");
    std::string text = minecraft_log_tail_in(dir / "profiles", 150);
    for (const char* secret : {"eyJhbGciOi", "eyJsecret2", "eyJsecret3"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(text.find("Setting user: Steve"), std::string::npos);
    EXPECT_NE(text.find("(Session ID is [REDACTED])"), std::string::npos);
    EXPECT_NE(text.find("--accessToken [REDACTED] --version 1.7.10"), std::string::npos);
    EXPECT_NE(text.find("\"--accessToken\" \"[REDACTED]\""), std::string::npos);
}

// A mod or the game may print the signed-in player's tokens in any form: none
// of them reaches the report (its game-log section, its message and
// metadata) or the launcher log.
class SignedInPlayer : public testing::LauncherHome {
protected:
    const std::string access_ = "eyJraWQiOiIxIn0.eyJ4dWlkIjoiMjUzNSJ9.c2lnbmF0dXJl";
    const std::string refresh_ = "M.C552_BAY.0.U.-CqWxyz!Abc*Def$$";
    ~SignedInPlayer() override { secrets::forget_all(); }
};

TEST_F(SignedInPlayer, TokensReachNeitherTheReportNorTheLog) {
    accounts::Account player;
    player.id = "ms-account";
    player.type = accounts::AccountType::Microsoft;
    player.profile.username = "Alex";
    player.profile.uuid = "0c7a8bd4-5b6e-4c8e-9f0a-1b2c3d4e5f60";
    player.tokens = accounts::AccountTokens{refresh_, access_, 4102444800};
    auto data = accounts::load_accounts();
    data.accounts.push_back(player);
    ASSERT_TRUE(accounts::save_accounts_data(data));
    // As at the next start: only the stored accounts tell which tokens are live.
    secrets::forget_all();
    (void)accounts::load_accounts();

    write_file(game_dir() / "profiles/main/logs/latest.log",
               "[Render thread/INFO]: Setting user: Alex\n"
               "[HttpClient/DEBUG]: > Authorization: Bearer " + access_ + "\n"
               "[Auth/DEBUG]: {\"accessToken\":\"" + access_ + "\",\"refreshToken\":\"" + refresh_ + "\"}\n"
               "[Auth/DEBUG]: POST accessToken=" + access_ + "&refresh_token=" + refresh_ + "\n"
               "[Auth/DEBUG]: {\"access_token\": \"" + access_ + "\", \"refresh_token\": \"" + refresh_ + "\"}\n"
               "[SkinMod/WARN]: session " + access_ + " rejected, kept " + refresh_ + "\n");
    const std::string game_logs = get_minecraft_log_tail(kMinecraftLogTailLines);
    EXPECT_NE(game_logs.find("Setting user: Alex"), std::string::npos);
    EXPECT_NE(game_logs.find("rejected, kept [REDACTED]"), std::string::npos);

    logging::info("orvalis_lib::commands::launcher", "A mod printed {} and {}", access_, refresh_);
    ExceptionContext context;
    context.metadata = Json{{"game_output", {"Bearer " + access_, "refreshToken=" + refresh_}}};
    ExceptionPayload payload = build_payload("0123456789ABCDEF", "Skin upload failed for token " + access_,
                                             "Mods", "uploadSkin", context);
    payload.metadata = Json{{"logs", {{"minecraft_log_tail", game_logs}}}, {"caller", payload.metadata.value()}};
    const std::string body = to_body(payload);

    for (const std::string& token : {access_, refresh_}) {
        EXPECT_EQ(game_logs.find(token), std::string::npos) << game_logs;
        EXPECT_EQ(body.find(token), std::string::npos) << body;
        for (const auto& line : lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
    EXPECT_NE(body.find("Skin upload failed for token [REDACTED]"), std::string::npos) << body;
}

// Stand-ins for every probe, recording what the path facts were given.
struct FakeSources {
    std::optional<std::optional<fs::path>> paths_given;
    bool java_found = true;
    bool hardware_done = false;

    DiagnosticSources sources() {
        DiagnosticSources s;
        s.network = [] {
            network::NetworkDiagnosticsReport report;
            report.timestamp = "2026-01-01T00:00:00+00:00";
            network::EndpointDiagnostic endpoint;
            endpoint.host = "meta.example";
            endpoint.url = "https://meta.example/v2";
            endpoint.dns_ok = true;
            report.endpoints = {endpoint};
            report.all_ok = false;
            report.summary = "meta.example[dns:0ms,http:FAIL()]";
            return report;
        };
        s.dns_servers = [] { return std::vector<std::string>{"192.0.2.1"}; };
        s.java_test = [this]() -> Result<launcher::JavaTestResult> {
            if (!java_found) return fail("No Java installation found");
            launcher::JavaTestResult run;
            run.javaPath = "/opt/jdk/bin/java";
            run.success = true;
            run.exitCode = 0;
            run.stderr_text = "openjdk version \"21\"\n";
            return run;
        };
        s.process_facts = [] { return Json{{"pid", 1}}; };
        s.path_facts = [this](const std::optional<fs::path>& java) {
            paths_given = java;
            return Json{{"temp_dir", {{"exists", true}}}};
        };
        s.security_facts = [] { return Json{{"api_tls_cert", {{"note", "x"}}}}; };
        s.hardware = [this]() -> std::optional<Json> {
            if (!hardware_done) return std::nullopt;
            return Json{{"cpuModel", "Test CPU"}};
        };
        s.minecraft_log_tail = [](std::size_t lines) {
            return lines == 150 ? std::string("=== Minecraft log ===") : std::string("wrong count");
        };
        return s;
    }
};

class DiagnosticReport : public ::testing::Test {
protected:
    DiagnosticReport() {
        app::bind_all_handlers();
        reports_.install(server_);
        endpoints::set(web_service::kBaseUrlSetting, server_.base_url());
        write_file(dir_ / "data/Orvalis/logs/orvalis.log", "launcher line 1\nlauncher line 2\n");
    }
    ~DiagnosticReport() override { endpoints::reset(); }

    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
    ScopedEnv channel_{"ORVALIS_BUILD_CHANNEL", "beta"};
    testing::FixtureServer server_;
    testing::ExceptionReports reports_;
    testing::LogCapture log_{"orvalis_lib::commands::exceptions"};
};

TEST_F(DiagnosticReport, SectionsAndTheirFallbacks) {
    FakeSources fakes;
    Json metadata = build_diagnostic_metadata("0f3c9a7e-1b2d-4c5e-8f90-123456789abc", fakes.sources());
    std::vector<std::string> keys;
    for (const auto& [key, value] : metadata.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"hardware", "java", "logs", "network", "paths", "report", "security",
                                              "user"}));
    EXPECT_EQ(metadata["hardware"], (Json{{"note", "not yet collected at startup"}}));
    EXPECT_EQ(metadata["java"]["version"], "openjdk version \"21\"");
    ASSERT_TRUE(fakes.paths_given.has_value());
    EXPECT_EQ(*fakes.paths_given, std::optional<fs::path>("/opt/jdk/bin/java"));
    EXPECT_EQ(metadata["logs"], (Json{{"minecraft_log_tail", "=== Minecraft log ==="}}));
    EXPECT_EQ(metadata["network"]["dns_servers"], (Json{"192.0.2.1"}));
    EXPECT_EQ(metadata["network"]["all_ok"], false);
    EXPECT_EQ(metadata["network"]["checked_at"], "2026-01-01T00:00:00+00:00");
    EXPECT_EQ(metadata["network"]["summary"], "meta.example[dns:0ms,http:FAIL()]");
    EXPECT_EQ(metadata["network"]["endpoints"][0]["host"], "meta.example");
    EXPECT_TRUE(metadata["network"]["endpoints"][0].contains("dnsOk"));
    EXPECT_EQ(metadata["report"]["guid"], "0f3c9a7e-1b2d-4c5e-8f90-123456789abc");
    EXPECT_EQ(metadata["report"]["build_channel"], "beta");
    EXPECT_EQ(metadata["report"]["install_path_class"], "home");
    EXPECT_TRUE(metadata["report"]["triggered_at"].get<std::string>().ends_with("+00:00"));
    EXPECT_EQ(metadata["user"], (Json{{"pid", 1}}));
    EXPECT_EQ(metadata["security"], (Json{{"api_tls_cert", {{"note", "x"}}}}));

    fakes.java_found = false;
    fakes.hardware_done = true;
    auto sources = fakes.sources();
    sources.minecraft_log_tail = [](std::size_t) { return std::string(); };
    metadata = build_diagnostic_metadata("g", sources);
    EXPECT_EQ(metadata["java"], (Json{{"error", "No Java installation found"}}));
    ASSERT_TRUE(fakes.paths_given.has_value());
    EXPECT_FALSE(fakes.paths_given->has_value());
    EXPECT_EQ(metadata["hardware"], (Json{{"cpuModel", "Test CPU"}}));
    EXPECT_EQ(metadata["logs"], (Json{{"note", "no minecraft logs found"}}));
}

TEST_F(DiagnosticReport, AcceptedReportAnswersItsGuid) {
    FakeSources fakes;
    auto guid = send_test_exception(fakes.sources());
    ASSERT_TRUE(guid) << guid.error();
    ASSERT_EQ(guid->size(), 36u);
    auto bodies = reports_.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    OJson payload = OJson::parse(bodies[0]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : payload.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "message", "stack", "errorType", "errorCode", "component",
                                              "action", "appVersion", "os", "osVersion", "arch", "locale",
                                              "profileId", "minecraftVersion", "modLoader", "logTail", "sessionId",
                                              "metadata", "occurredAt"}));
    EXPECT_EQ(payload["id"].get<std::string>().size(), 16u);
    EXPECT_NE(payload["id"], *guid);
    EXPECT_EQ(payload["message"], "[TEST_CLIENT_LOGIC " + *guid + "] Manual diagnostic report from Settings");
    EXPECT_TRUE(payload["stack"].is_null());
    EXPECT_EQ(payload["errorType"], "TestException");
    EXPECT_EQ(payload["errorCode"], "TEST_CLIENT_LOGIC");
    EXPECT_EQ(payload["component"], "Diagnostics");
    EXPECT_EQ(payload["action"], "sendTestException");
    for (const char* key : {"locale", "profileId", "minecraftVersion", "modLoader"}) {
        EXPECT_TRUE(payload[key].is_null()) << key;
    }
    EXPECT_EQ(payload["logTail"], "launcher line 1\nlauncher line 2");
    EXPECT_EQ(payload["sessionId"], get_or_create_session_id());
    EXPECT_EQ(payload["metadata"]["report"]["guid"], *guid);
    // The metadata goes out with its keys in byte order.
    EXPECT_LT(bodies[0].find("\"hardware\""), bodies[0].find("\"user\""));

    const std::string short_id = guid->substr(0, 8);
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{
                  "INFO [TestClientLogic " + short_id + "] Sending test exception with full diagnostics...",
                  "INFO [TestClientLogic " + short_id + "] Test exception sent successfully (status: 201 Created)"}));
}

TEST_F(DiagnosticReport, RefusedOrUnreachableServiceFailsWithTheCause) {
    FakeSources fakes;
    server_.set_fault(std::string(web_service::kExceptionsPath), testing::Fault{.status = 500, .body = "boom"});
    auto refused = send_test_exception(fakes.sources());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Server returned 500 Internal Server Error: boom");
    auto errors = log_.lines_starting("ERROR ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].ends_with("Test exception POST failed (status: 500 Internal Server Error): boom"));

    endpoints::set(web_service::kBaseUrlSetting, "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    auto unreachable = send_test_exception(fakes.sources());
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().starts_with("Failed to send test exception: ")) << unreachable.error();
    EXPECT_EQ(log_.lines_starting("ERROR ").size(), 1u);  // no second Error line
}

// A game log of an earlier session, when the launcher no longer knows the
// tokens: a mod traced every token of the sign-in chain, each in a form it
// is printed in. The report posted to the web service holds none of them,
// and the lines around them arrive as they were.
TEST_F(DiagnosticReport, SignInTokensInAGameLogNeverReachThePostedReport) {
    secrets::forget_all();
    const std::string ms_access = "EwBwA+l3BAAUWm1xSeJRIJK8txKGfBtkd/ab+cd/efGHAAQ==";
    const std::string ms_refresh = "M.C552_BAY.0.U.-CqWxyz!Abc*Def$$";
    const std::string id_token = "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.eyJvaWQiOiIwMDAifQ.aWQtc2ln";
    const std::string xbox_user = "eyJlbmMiOiJBMTI4Q0JDK0hTMjU2IiwiYWxnIjoiUlNBLU9BRVAifQ.xbox-user.c2ln";
    const std::string xsts = "eyJlbmMiOiJBMTI4Q0JDK0hTMjU2IiwiYWxnIjoiUlNBLU9BRVAifQ.xsts-token.c2ln";
    const std::string game = "eyJraWQiOiJhYzg0YSIsImFsZyI6IkhTMjU2In0.eyJ4dWlkIjoiMjUzNSJ9.Z2FtZQ";
    const std::string uhs = "2535405290213345";
    const auto json_escaped = [](std::string token) {  // "/" written as "\/", as some JSON writers do
        for (std::size_t at = token.find('/'); at != std::string::npos; at = token.find('/', at + 2)) {
            token.insert(at, "\\");
        }
        return token;
    };

    const std::string grant_json = R"({"token_type":"bearer","access_token":")" + ms_access +
                                   R"(","refresh_token":")" + ms_refresh + R"(","id_token":")" + id_token + R"("})";
    write_file(dir_ / "home/.orvalis/profiles/main/logs/latest.log",
               "[Render thread/INFO]: Setting user: Alex\n"
               "[HttpClient/DEBUG]: token answer data=" + url::percent_encode(grant_json) + "\n"
               "[Auth/DEBUG]: {\"IssueInstant\":\"2024-05-01T10:00:00.0Z\",\"Token\":\"" + xbox_user +
                   "\",\"DisplayClaims\":{\"xui\":[{\"uhs\":\"" + uhs + "\"}]}}\n"
               "[HttpClient/DEBUG]: > Authorization: XBL3.0 x=" + uhs + ";" + xsts + "\n"
               "[Auth/DEBUG]: {\"access_token\":\"" + json_escaped(ms_access) + "\",\"expires_in\":3600}\n"
               "[Auth/DEBUG]: GET /link?access%5Ftoken=" + url::percent_encode(ms_access) + "&state=1\n"
               "[main/INFO]: Launching wrapped minecraft with -accessToken " + game + " -uuid 0c7a8bd4\n"
               "[SkinMod/DEBUG]: mcAccessToken=" + game + ", minecraft_access_token: " + game + "\n"
               "[HttpClient/DEBUG]: > Authorization: Bearer\t" + game + "\n"
               "[Auth/DEBUG]: bearer_token=" + game + "; access-token=" + game + "\n"
               "[Auth/DEBUG]: accessToken:\n" + game + "\n"
               "[Render thread/INFO]: Stopping!\n");
    // An older launcher wrote its own log unmasked.
    write_file(dir_ / "data/Orvalis/logs/orvalis.log",
               "[2024-05-01 10:00:00][DEBUG][orvalis_lib::commands::oauth] {\"Token\":\"" + xsts + "\"}\n");

    FakeSources fakes;
    auto sources = fakes.sources();
    sources.minecraft_log_tail = [](std::size_t lines) { return get_minecraft_log_tail(lines); };
    auto guid = send_test_exception(sources);
    ASSERT_TRUE(guid) << guid.error();
    auto bodies = reports_.bodies();
    ASSERT_EQ(bodies.size(), 1u);

    const Json payload = Json::parse(bodies[0]);
    const std::string game_logs = payload["metadata"]["logs"]["minecraft_log_tail"];
    for (const std::string& token : {ms_access, ms_refresh, id_token, xbox_user, xsts, game}) {
        for (const std::string& written : {token, url::percent_encode(token), json_escaped(token)}) {
            EXPECT_EQ(bodies[0].find(written), std::string::npos) << written;
            EXPECT_EQ(game_logs.find(written), std::string::npos) << written;
        }
    }
    for (const std::string& kept : std::vector<std::string>{
             "[Render thread/INFO]: Setting user: Alex\n",
             "%22access_token%22%3A%22[REDACTED]%22%2C%22refresh_token%22%3A%22[REDACTED]%22%2C%22id_token%22%3A%22"
             "[REDACTED]%22%7D\n",
             "\"Token\":\"[REDACTED]\",\"DisplayClaims\":{\"xui\":[{\"uhs\":\"" + uhs + "\"}]}}\n",
             "> Authorization: XBL3.0 x=[REDACTED]\n",
             "{\"access_token\":\"[REDACTED]\",\"expires_in\":3600}\n",
             "GET /link?access%5Ftoken=[REDACTED]&state=1\n",
             "with -accessToken [REDACTED] -uuid 0c7a8bd4\n",
             "mcAccessToken=[REDACTED], minecraft_access_token: [REDACTED]\n",
             "> Authorization: Bearer\t[REDACTED]\n",
             "bearer_token=[REDACTED]; access-token=[REDACTED]\n",
             "accessToken:\n[REDACTED]\n",
             "[Render thread/INFO]: Stopping!",
         }) {
        EXPECT_NE(game_logs.find(kept), std::string::npos) << kept << "\nin\n" << game_logs;
    }
    EXPECT_EQ(payload["logTail"], "[2024-05-01 10:00:00][DEBUG][orvalis_lib::commands::oauth] {\"Token\":\"[REDACTED]\"}");
}

// The command as the settings screen calls it, with every probe real but
// pointed at the fixture server (the Java test runs this machine's Java).
TEST_F(DiagnosticReport, CommandPostsAFullSnapshot) {
    for (const char* key : {"diagnostics_game_metadata", "diagnostics_fabric_meta", "diagnostics_modrinth_cdn",
                            "diagnostics_modrinth_api"}) {
        endpoints::set(key, server_.base_url());
    }
    write_file(dir_ / "home/.orvalis/profiles/survival/logs/latest.log", "[Render thread/INFO]: Loaded\n");
    auto answer = testing::call_and_wait("send_test_exception", Json::object());
    ASSERT_TRUE(answer.ok) << to_compact(answer.value);
    ASSERT_TRUE(answer.value.is_string());
    auto bodies = reports_.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    Json metadata = Json::parse(bodies[0])["metadata"];
    EXPECT_EQ(metadata["report"]["guid"], answer.value.get<std::string>());
    EXPECT_EQ(metadata["network"]["endpoints"].size(), 5u);
    EXPECT_EQ(metadata["logs"]["minecraft_log_tail"],
              "=== Minecraft log for profile 'survival' (last 150 lines) ===\n[Render thread/INFO]: Loaded");
    EXPECT_EQ(metadata["paths"]["game_dir"]["path"], (dir_.path() / "home/.orvalis").string());
    EXPECT_TRUE(metadata["user"].contains("id_output"));
    EXPECT_EQ(metadata["security"]["api_tls_cert"], (Json{{"note", "openssl unavailable or connection failed"}}));
    EXPECT_TRUE(metadata["java"].contains("path") || metadata["java"].contains("error"));
}

}  // namespace
}  // namespace orvalis::commands::exceptions
