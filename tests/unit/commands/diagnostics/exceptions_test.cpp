#include "commands/diagnostics/exceptions.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <set>

#include "commands/diagnostics/hardware.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "fixed_clock.hpp"
#include "fixture_server.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "platform/os_version.hpp"
#include "platform/platform.hpp"
#include "log_capture.hpp"
#include "recording_app_handle.hpp"
#include "temp_dir.hpp"
#include "util/time_format.hpp"

namespace orvalis::commands::exceptions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FixedClock;

FixedClock at_nanos(std::int64_t ns) {
    return FixedClock(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns))));
}

// ---------------------------------------------------------------- report id

TEST(ReportId, EightTimeCharactersThenEightRandomOnes) {
    // 0x17F0A1B2C3D4E5F6 ns after the epoch.
    auto clock = at_nanos(0x17F0A1B2C3D4E5F6);
    const std::regex shape("[0-9A-Z]{16}");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        auto id = generate_exception_id(clock);
        ASSERT_TRUE(std::regex_match(id, shape)) << id;
        EXPECT_EQ(id.substr(0, 8), "17F0A1B2");
        seen.insert(id);
    }
    // The same instant still gives a new id every time.
    EXPECT_EQ(seen.size(), 2000u);

    // Every character of the alphabet turns up in the random half.
    std::set<char> random_chars;
    for (const auto& id : seen) random_chars.insert(id.begin() + 8, id.end());
    EXPECT_EQ(random_chars.size(), 36u);
}

TEST(ReportId, ClockBeforeTheEpochCountsAsZero) {
    auto id = generate_exception_id(at_nanos(-5'000'000'000));
    EXPECT_EQ(id.substr(0, 8), "00000000");
    EXPECT_EQ(id.size(), 16u);
}

// --------------------------------------------------------------- session id

TEST(FallbackSessionId, MillisecondsAndEightHexDigits) {
    auto clock = at_nanos(1'700'000'000'123'456'789);
    const std::regex shape("rs-1700000000123-[0-9a-f]{8}");
    auto a = make_fallback_session_id(clock);
    auto b = make_fallback_session_id(clock);
    EXPECT_TRUE(std::regex_match(a, shape)) << a;
    EXPECT_TRUE(std::regex_match(b, shape)) << b;
    EXPECT_NE(a, b);
    EXPECT_EQ(make_fallback_session_id(at_nanos(-1)).substr(0, 5), "rs-0-");
}

TEST(SessionStoreRules, PageIdTrimmedBlankRefusedFallbackKept) {
    SessionStore store;
    EXPECT_EQ(store.current(), std::nullopt);

    // A report before the page sets its id makes a fallback and keeps it.
    auto fallback = store.get_or_create();
    EXPECT_EQ(fallback.rfind("rs-", 0), 0u) << fallback;
    EXPECT_EQ(store.get_or_create(), fallback);

    // The page's id replaces the fallback, without its surrounding blanks.
    ASSERT_TRUE(store.set("  page-42\t\n"));
    EXPECT_EQ(store.get_or_create(), "page-42");

    // Blanks only (Unicode blanks too) are refused and the id stays.
    for (std::string_view blank : {"", "   ", "\t\r\n", "\u00A0\u3000"}) {
        auto refused = store.set(blank);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "session_id cannot be empty");
    }
    EXPECT_EQ(store.get_or_create(), "page-42");

    ASSERT_TRUE(store.set("\u00A0page-43\u2003"));
    EXPECT_EQ(store.current(), "page-43");
}

TEST(SessionStoreRules, BrokenLockRefusesSetAndGivesFreshUnstoredFallbacks) {
    SessionStore store;
    ASSERT_TRUE(store.set("page-1"));
    EXPECT_THROW(store.with_lock([](std::optional<std::string>&) { throw std::runtime_error("holder failed"); }),
                 std::runtime_error);

    auto refused = store.set("page-2");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "failed to lock session store");
    // The emptiness check comes first.
    EXPECT_EQ(store.set(" ").error(), "session_id cannot be empty");

    auto a = store.get_or_create();
    auto b = store.get_or_create();
    EXPECT_EQ(a.rfind("rs-", 0), 0u);
    EXPECT_EQ(b.rfind("rs-", 0), 0u);
    EXPECT_NE(a, b);
}

// ------------------------------------------------------------ build channel

TEST(BuildChannel, TrimmedVariableOrStable) {
    struct Case {
        const char* raw;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "stable"},      {"", "stable"},           {"  \t ", "stable"},
        {" beta ", "beta"},       {"nightly", "nightly"},   {"\xff\xfe", "stable"},
        {"\u3000canary\u00A0", "canary"}, {"dev build", "dev build"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_channel_from(c.raw), c.expected) << (c.raw ? c.raw : "<unset>");
}

// ------------------------------------------------------- install-path class

TEST(InstallPathClass, FirstMatchingDirectoryWins) {
    const fs::path data = "/home/alex/.local/share";
    const fs::path home = "/home/alex";
    const fs::path mac_data = "/Users/alex/Library/Application Support";
    const fs::path mac_home = "/Users/alex";
    struct Case {
        fs::path path;
        std::optional<fs::path> data_dir;
        std::optional<fs::path> home_dir;
        std::string expected;
    };
    const Case cases[] = {
        {"/home/alex/.local/share/Orvalis/games", data, home, "app_data"},
        {"/home/alex/.local/share", data, home, "app_data"},
        {"/home/alex/.orvalis", data, home, "home"},
        {"/home/alex", data, home, "home"},
        {"/home/alex/", data, home, "home"},
        {"/home/alexander/.orvalis", data, home, "custom"},
        {"/home/alex/.local/shared", data, home, "home"},
        {"/tmp", data, home, "temp"},
        {"/tmp/", data, home, "temp"},
        {"/tmp/game", data, home, "temp"},
        {"/var/tmp", data, home, "temp"},
        {"/var/tmp/x/y", data, home, "temp"},
        {"/tmpdir/game", data, home, "custom"},
        {"/var/tmpx", data, home, "custom"},
        {"/opt/games", data, home, "custom"},
        {"./.orvalis", data, home, "custom"},  // no home directory: a relative default
        {"/home/alex/.orvalis", std::nullopt, home, "home"},
        {"/home/alex/.local/share/Orvalis", std::nullopt, home, "home"},
        {"/home/alex/.orvalis", std::nullopt, std::nullopt, "custom"},
        {"/tmp/x", std::nullopt, std::nullopt, "temp"},
        // macOS: the data directory lies inside the home directory and wins.
        {"/Users/alex/Library/Application Support/Orvalis", mac_data, mac_home, "app_data"},
        {"/Users/alex/.orvalis", mac_data, mac_home, "home"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_install_path_with(c.path, c.data_dir, c.home_dir), c.expected) << c.path;
    }
}

// ----------------------------------------------------------------- metadata

TEST(ReportMetadata, CallerValueMergedUnderTheLaunchersKeys) {
    const Json hardware = {{"cpuLogicalCores", 8}, {"cpuModel", "Apple M2"}};
    struct Case {
        std::string name;
        std::optional<Json> caller;
        std::optional<Json> hardware;
        std::string expected;
    };
    const Case cases[] = {
        {"no metadata", std::nullopt, std::nullopt, R"({"build_channel":"beta","install_path_class":"home"})"},
        {"no metadata, hardware collected", std::nullopt, hardware,
         R"({"build_channel":"beta","hardware":{"cpuLogicalCores":8,"cpuModel":"Apple M2"},"install_path_class":"home"})"},
        {"a text becomes value", Json("disk full"), std::nullopt,
         R"({"build_channel":"beta","install_path_class":"home","value":"disk full"})"},
        {"null becomes value", Json(nullptr), std::nullopt,
         R"({"build_channel":"beta","install_path_class":"home","value":null})"},
        {"an array becomes value", Json::array({1, "two"}), std::nullopt,
         R"({"build_channel":"beta","install_path_class":"home","value":[1,"two"]})"},
        {"a number becomes value", Json(3.5), std::nullopt,
         R"({"build_channel":"beta","install_path_class":"home","value":3.5})"},
        {"object keys kept, reserved ones replaced",
         Json{{"url", "https://x/y.jar"}, {"build_channel", "caller"}, {"hardware", "fake"},
              {"install_path_class", "fake"}, {"Zeta", 1}},
         hardware,
         R"({"Zeta":1,"build_channel":"beta","hardware":{"cpuLogicalCores":8,"cpuModel":"Apple M2"},)"
         R"("install_path_class":"home","url":"https://x/y.jar"})"},
        {"caller's hardware key stays while not collected", Json{{"hardware", "mine"}}, std::nullopt,
         R"({"build_channel":"beta","hardware":"mine","install_path_class":"home"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_compact(build_metadata(c.caller, "beta", "home", c.hardware)), c.expected) << c.name;
    }
}

// ------------------------------------------------------------------ payload

const std::vector<std::string> kPayloadKeys = {
    "id",        "message",   "stack",          "errorType", "errorCode",        "component", "action",
    "appVersion", "os",       "osVersion",      "arch",      "locale",           "profileId", "minecraftVersion",
    "modLoader", "logTail",   "sessionId",      "metadata",  "occurredAt"};

std::vector<std::string> keys_of(const OJson& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(ExceptionPayloadJson, NineteenKeysInOrderAbsentAsNullMetadataSorted) {
    ExceptionPayload p;
    p.id = "0123456789ABCDEF";
    p.message = "boom";
    p.app_version = "2.1.1";
    p.os = "macos";
    p.os_version = "macOS 14.4";
    p.arch = "x86_64";
    p.metadata = Json{{"zeta", Json{{"b", 1}, {"a", 2}}}, {"alpha", true}};
    p.occurred_at = "2025-03-01T13:02:07+00:00";
    EXPECT_EQ(to_body(p),
              R"({"id":"0123456789ABCDEF","message":"boom","stack":null,"errorType":null,"errorCode":null,)"
              R"("component":null,"action":null,"appVersion":"2.1.1","os":"macos","osVersion":"macOS 14.4",)"
              R"("arch":"x86_64","locale":null,"profileId":null,"minecraftVersion":null,"modLoader":null,)"
              R"("logTail":null,"sessionId":null,"metadata":{"alpha":true,"zeta":{"a":2,"b":1}},)"
              R"("occurredAt":"2025-03-01T13:02:07+00:00"})");
    p.metadata.reset();
    EXPECT_EQ(keys_of(to_json(p)), kPayloadKeys);
    EXPECT_TRUE(to_json(p)["metadata"].is_null());
}

// ----------------------------------------------------------------- log tail

class LogTail : public ::testing::Test {
protected:
    std::string tail_of(const std::string& bytes, std::size_t lines = kLogTailLines) {
        auto file = dir_ / "orvalis.log";
        testing::write_file(file, bytes);
        return read_log_tail(file, lines);
    }
    testing::TempDir dir_;
};

TEST_F(LogTail, LineRules) {
    std::string bad_tenth;
    for (int i = 1; i <= 12; ++i) bad_tenth += (i == 10 ? std::string("bad \xC3\x28 line") : "line " + std::to_string(i)) + "\n";
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"five lines", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\ne"},
        {"empty file", "", ""},
        {"one empty line", "\n", ""},
        {"CRLF endings", "one\r\ntwo\r\n", "one\ntwo"},
        {"last line without line feed", "one\ntwo", "one\ntwo"},
        {"lone CR inside a line stays", "a\rb\n", "a\rb"},
        {"CR of an unterminated last line stays", "a\r\nb\r", "a\nb\r"},
        {"blank lines count", "a\n\n\nb\n", "a\n\n\nb"},
        {"stops at the first line that is not UTF-8", bad_tenth,
         "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9"},
        {"UTF-8 kept", "caf\xC3\xA9 \xE2\x9C\x93\n", "caf\xC3\xA9 \xE2\x9C\x93"},
    };
    for (const auto& c : cases) EXPECT_EQ(tail_of(c.bytes), c.expected) << c.name;
}

TEST_F(LogTail, KeepsOnlyTheLastLines) {
    std::string bytes;
    for (int i = 1; i <= 250; ++i) bytes += "line " + std::to_string(i) + "\n";
    std::string expected;
    for (int i = 51; i <= 250; ++i) expected += (i > 51 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(tail_of(bytes), expected);
    EXPECT_EQ(tail_of(bytes, 2), "line 249\nline 250");
    EXPECT_EQ(tail_of(bytes, 0), "");
}

TEST_F(LogTail, MissingFileGivesEmptyText) {
    EXPECT_EQ(read_log_tail(dir_ / "absent.log", 200), "");
    EXPECT_EQ(read_log_tail(dir_.path(), 200), "");  // a directory cannot be read as a log
}

// ------------------------------------------------------- the report itself

// Sets an environment variable for the test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The maker's web service imitated on loopback, a fresh home and data
// directory, and a launcher log with three known lines.
class ReportException : public ::testing::Test {
protected:
    void SetUp() override {
        endpoints::set(web_service::kBaseUrlSetting, server_.base_url());
        server_.route("POST", std::string(web_service::kExceptionsPath),
                      [](const testing::RecordedRequest&) { return testing::Reply::json(R"({"ok":true})", 201); });
        testing::write_file(dir_ / "data/Orvalis/logs/orvalis.log", "first\r\nsecond\nthird\n");
    }
    void TearDown() override { endpoints::reset(); }

    std::vector<testing::RecordedRequest> reports() const {
        return server_.requests_to(web_service::kExceptionsPath);
    }
    // The one report with `id`, parsed keeping the wire order of its keys.
    OJson report_with_id(const std::string& id) const {
        for (const auto& r : reports()) {
            auto body = OJson::parse(r.body);
            if (body.value("id", "") == id) return body;
        }
        ADD_FAILURE() << "no report with id " << id;
        return OJson::object();
    }
    // The report task has finished once it logged its outcome.
    void wait_until_reported(const std::string& id) {
        ASSERT_TRUE(log_.wait_for(fmt::format("Exception {} reported successfully", id)).has_value());
    }

    testing::TempDir dir_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").c_str()};
    ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").c_str()};
    ScopedEnv channel_{"ORVALIS_BUILD_CHANNEL", nullptr};
    testing::FixtureServer server_;
    testing::LogCapture log_;
};

TEST_F(ReportException, ReturnsAtOnceWithItsErrorLineAndPostsOnePayload) {
    server_.set_fault(std::string(web_service::kExceptionsPath), testing::Fault{.delay = 2s});

    ExceptionContext context;
    context.profile_id = "Survival";
    context.minecraft_version = "1.20.1";
    context.mod_loader = "fabric";
    context.error_code = "E_DOWNLOAD";
    context.session_id = "page-session";
    context.build_channel = "";
    context.install_path = "  /var/tmp/games  ";
    context.metadata = Json{{"url", "https://libraries.example/a.jar"}, {"attempts", 3},
                            {"connectivity", Json{{"signal", "ok"}, {"dns_target", Json{{"ok", true}}}}}};

    auto started = std::chrono::steady_clock::now();
    std::string id = report_exception("Checksum mismatch", "Downloader", "downloadClientJar", context);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, 1s) << "the caller must not wait for the 2 s answer";
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-Z]{16}"))) << id;

    auto error_lines = log_.matching("[Exception " + id + "]");
    ASSERT_EQ(error_lines.size(), 1u);
    EXPECT_NE(error_lines[0].find("[ERROR][orvalis_lib::commands::exceptions] [Exception " + id +
                                  "] Downloader - downloadClientJar: Checksum mismatch"),
              std::string::npos)
        << error_lines[0];

    ASSERT_TRUE(server_.wait_for_requests(1, 10s));
    wait_until_reported(id);
    const auto posted = reports();
    ASSERT_EQ(posted.size(), 1u);
    const auto& request = posted[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("content-type").value_or(""), "application/json");
    EXPECT_FALSE(request.header("authorization").has_value());

    auto body = OJson::parse(request.body);
    EXPECT_EQ(keys_of(body), kPayloadKeys);
    EXPECT_EQ(body["id"], id);
    EXPECT_EQ(body["message"], "Checksum mismatch");
    EXPECT_TRUE(body["stack"].is_null());
    EXPECT_EQ(body["errorType"], std::string(kErrorType));
    EXPECT_EQ(body["errorCode"], "E_DOWNLOAD");
    EXPECT_EQ(body["component"], "Downloader");
    EXPECT_EQ(body["action"], "downloadClientJar");
    EXPECT_EQ(body["appVersion"], ORVALIS_VERSION);
    EXPECT_EQ(body["os"], std::string(platform::current().short_name));
    EXPECT_EQ(body["osVersion"], platform::os_version());
    EXPECT_EQ(body["arch"], std::string(platform::arch_name()));
    EXPECT_TRUE(body["locale"].is_null());
    EXPECT_EQ(body["profileId"], "Survival");
    EXPECT_EQ(body["minecraftVersion"], "1.20.1");
    EXPECT_EQ(body["modLoader"], "fabric");
    EXPECT_EQ(body["logTail"], "first\nsecond\nthird");
    EXPECT_EQ(body["sessionId"], "page-session");

    Json expected_metadata = build_metadata(context.metadata, "", "temp", hardware::cached_report_json());
    EXPECT_EQ(body["metadata"].dump(), to_compact(expected_metadata));
    // Nested objects travel with sorted keys too.
    EXPECT_NE(request.body.find(R"("connectivity":{"dns_target":{"ok":true},"signal":"ok"})"), std::string::npos);
    EXPECT_NE(request.body.find(R"("build_channel":"")"), std::string::npos);

    auto occurred = body["occurredAt"].get<std::string>();
    EXPECT_TRUE(occurred.ends_with("+00:00")) << occurred;
    auto when = time_format::parse_rfc3339(occurred);
    ASSERT_TRUE(when.ok()) << occurred;
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *when), 60s);

    EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(ReportException, WithoutContextCarriesTheLaunchersOwnFacts) {
    std::string id = report_exception("Failed to spawn", "Launcher", "spawnGameProcess");
    wait_until_reported(id);
    auto body = report_with_id(id);
    for (const char* key : {"errorCode", "profileId", "minecraftVersion", "modLoader", "stack", "locale"}) {
        EXPECT_TRUE(body[key].is_null()) << key;
    }
    // The default game directory lies in the home directory.
    Json expected = build_metadata(std::nullopt, "stable", "home", hardware::cached_report_json());
    EXPECT_EQ(body["metadata"].dump(), to_compact(expected));
    EXPECT_EQ(body["sessionId"], get_or_create_session_id());
    EXPECT_EQ(body["logTail"], "first\nsecond\nthird");
}

TEST_F(ReportException, ContextFieldsFollowTheirRules) {
    ScopedEnv channel("ORVALIS_BUILD_CHANNEL", "  beta  ");
    ExceptionContext blank_path;
    blank_path.install_path = " \t ";
    blank_path.metadata = Json("just text");
    ExceptionContext data_path;
    data_path.install_path = (dir_.path() / "data" / "Orvalis" / "games").string();
    data_path.build_channel = "  nightly ";
    ExceptionContext everything_absent;

    std::string a = report_exception("a", "Java", "downloadJava", blank_path);
    std::string b = report_exception("b", "Java", "verifyJavaInstallation", data_path);
    std::string c = report_exception("c", "Mods", "downloadMod", everything_absent);
    for (const auto& id : {a, b, c}) wait_until_reported(id);

    auto hw = hardware::cached_report_json();
    EXPECT_EQ(report_with_id(a)["metadata"].dump(), to_compact(build_metadata(Json("just text"), "beta", "home", hw)));
    EXPECT_EQ(report_with_id(b)["metadata"].dump(), to_compact(build_metadata(std::nullopt, "  nightly ", "app_data", hw)));
    EXPECT_EQ(report_with_id(c)["metadata"].dump(), to_compact(build_metadata(std::nullopt, "beta", "home", hw)));
    EXPECT_EQ(server_.request_count(web_service::kExceptionsPath), 3u);
}

TEST_F(ReportException, SessionIdFromThePageReachesLaterReports) {
    app::bind_all_handlers();
    register_exceptions_commands();
    auto app = std::make_shared<testing::RecordingAppHandle>();
    auto call = [&](const std::string& session) {
        std::optional<std::pair<bool, OJson>> answer;
        lib::dispatch("set_exception_session_id", Json{{"sessionId", session}}, app,
                      [&](bool ok, const OJson& value) { answer = std::make_pair(ok, value); });
        return answer;
    };

    // Before the page speaks (a fresh process under ctest), reports share one
    // fallback id.
    const bool page_has_spoken = EXCEPTION_SESSION_ID.current().has_value();
    std::string first = report_exception("x", "Mods", "downloadHudMod");
    wait_until_reported(first);
    std::string carried = report_with_id(first)["sessionId"];
    if (!page_has_spoken) {
        EXPECT_EQ(carried.rfind("rs-", 0), 0u) << carried;
    }
    EXPECT_EQ(carried, get_or_create_session_id());

    auto refused = call("   ");
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->first);
    EXPECT_EQ(refused->second, "session_id cannot be empty");

    auto accepted = call("  page-7 ");
    ASSERT_TRUE(accepted.has_value());
    EXPECT_TRUE(accepted->first);
    EXPECT_TRUE(accepted->second.is_null());

    std::string second = report_exception("y", "Mods", "downloadHudMod");
    wait_until_reported(second);
    EXPECT_EQ(report_with_id(second)["sessionId"], "page-7");
}

TEST_F(ReportException, TwoQuickReportsArePostedIndependently) {
    std::string a = report_exception("one", "Downloader", "fetchVersionManifest");
    std::string b = report_exception("two", "Downloader", "fetchVersionManifest");
    EXPECT_NE(a, b);
    wait_until_reported(a);
    wait_until_reported(b);
    EXPECT_EQ(report_with_id(a)["message"], "one");
    EXPECT_EQ(report_with_id(b)["message"], "two");
    EXPECT_EQ(reports().size(), 2u);
}

TEST_F(ReportException, RefusedReportLogsTheStatusOnly) {
    server_.set_fault(std::string(web_service::kExceptionsPath), testing::Fault{.status = 500});
    std::string id = report_exception("boom", "Mods", "fetchFabricVersions");
    auto line = log_.wait_for("Exception report failed with status: ");
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("[DEBUG][orvalis_lib::commands::exceptions] Exception report failed with status: 500 "
                         "Internal Server Error"),
              std::string::npos)
        << *line;
    EXPECT_TRUE(log_.matching("reported successfully").empty());
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(report_with_id(id)["message"], "boom");
}

TEST_F(ReportException, UnreachableServiceLogsTheError) {
    endpoints::set(web_service::kBaseUrlSetting, "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    std::string id = report_exception("boom", "Launcher", "findForgeVersion");
    auto line = log_.wait_for("Failed to report exception: ");
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("[DEBUG][orvalis_lib::commands::exceptions] Failed to report exception: "), std::string::npos);
    EXPECT_EQ(log_.matching("[Exception " + id + "] Launcher - findForgeVersion: boom").size(), 1u);
}

}  // namespace
}  // namespace orvalis::commands::exceptions
