#include "commands/diagnostics/diagnostic_report.hpp"

#include <fmt/format.h>

#include "commands/diagnostics/hardware.hpp"
#include "commands/diagnostics/process_info.hpp"
#include "commands/launch/redact.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "net/http/client.hpp"
#include "platform/platform.hpp"
#include "util/clock.hpp"
#include "util/http_status.hpp"
#include "util/text.hpp"
#include "util/time_format.hpp"
#include "util/utf8.hpp"
#include "util/json_parse.hpp"

namespace orvalis::commands::exceptions {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = kLogTarget;
constexpr std::string_view kErrorCode = "TEST_CLIENT_LOGIC";
constexpr std::string_view kTestErrorType = "TestException";
constexpr std::string_view kComponent = "Diagnostics";
constexpr std::string_view kAction = "sendTestException";
constexpr std::size_t kShortIdChars = 8;

Json untyped(const OJson& value) { return parse_json(to_compact(value)); }

Json network_section(const network::NetworkDiagnosticsReport& report, const std::vector<std::string>& dns) {
    Json endpoints = Json::array();
    for (const auto& endpoint : report.endpoints) endpoints.push_back(untyped(network::to_json(endpoint)));
    return Json{{"all_ok", report.all_ok},
                {"summary", report.summary},
                {"checked_at", report.timestamp},
                {"endpoints", std::move(endpoints)},
                {"dns_servers", dns}};
}

}  // namespace

DiagnosticSources DiagnosticSources::real() {
    DiagnosticSources s;
    s.network = [] { return network::run_network_diagnostics(); };
    s.dns_servers = [] { return process_info::collect_dns_servers(); };
    s.java_test = [] { return launcher::run_java_test(); };
    s.process_facts = [] { return process_info::collect_process_info(); };
    s.path_facts = [](const std::optional<fs::path>& java) { return process_info::collect_path_diagnostics(java); };
    s.security_facts = [] { return process_info::collect_security_info(); };
    s.hardware = [] { return hardware::cached_report_json(); };
    s.minecraft_log_tail = [](std::size_t lines) { return get_minecraft_log_tail(lines); };
    return s;
}

std::string new_report_guid() {
    unsigned char bytes[16];
    secure_random_bytes(bytes, sizeof(bytes));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02x}", bytes[i]);
    }
    return out;
}

std::string first_non_blank_line(std::string_view text) {
    for (auto line : orvalis::text::lines_of(text)) {
        if (!trim_white_space(line).empty()) return std::string(line);
    }
    return "";
}

Json java_section(const Result<launcher::JavaTestResult>& test) {
    if (!test) return Json{{"error", test.error()}};
    const auto& run = *test;
    return Json{{"path", run.javaPath},
                {"version", first_non_blank_line(run.stderr_text)},
                {"success", run.success},
                {"exit_code", run.exitCode ? Json(*run.exitCode) : Json(nullptr)},
                {"stdout", run.stdout_text},
                {"stderr", run.stderr_text},
                {"spawn_error", run.spawnError ? Json(*run.spawnError) : Json(nullptr)},
                {"used_create_no_window", run.usedCreateNoWindow}};
}

Json build_diagnostic_metadata(const std::string& guid, const DiagnosticSources& sources) {
    std::string build_channel = get_build_channel();
    std::string install_class = classify_install_path(default_game_dir());

    auto hardware = sources.hardware();
    Json hardware_section = hardware ? *hardware : Json{{"note", "not yet collected at startup"}};

    auto network_report = sources.network();
    Json network = network_section(network_report, sources.dns_servers());

    auto java_test = sources.java_test();
    Json java = java_section(java_test);

    Json user = sources.process_facts();
    std::optional<fs::path> java_path;
    if (java_test) java_path = fs::path(java_test->javaPath);
    Json paths = sources.path_facts(java_path);
    std::string game_logs = sources.minecraft_log_tail(kMinecraftLogTailLines);
    Json security = sources.security_facts();

    Json report = {{"guid", guid},
                   {"build_channel", build_channel},
                   {"install_path_class", install_class},
                   {"triggered_at", time_format::report_time(system_clock().now())}};
    Json logs = game_logs.empty() ? Json{{"note", "no minecraft logs found"}}
                                  : Json{{"minecraft_log_tail", game_logs}};

    return Json{{"report", std::move(report)},     {"user", std::move(user)},
                {"hardware", std::move(hardware_section)}, {"network", std::move(network)},
                {"java", std::move(java)},         {"paths", std::move(paths)},
                {"security", std::move(security)}, {"logs", std::move(logs)}};
}

ExceptionPayload build_test_payload(const std::string& guid, Json metadata) {
    ExceptionPayload p;
    p.id = generate_exception_id();
    p.message = fmt::format("[{} {}] Manual diagnostic report from Settings", kErrorCode, guid);
    p.error_type = std::string(kTestErrorType);
    p.error_code = std::string(kErrorCode);
    p.component = std::string(kComponent);
    p.action = std::string(kAction);
    p.app_version = ORVALIS_VERSION;
    p.os = std::string(platform::current().short_name);
    p.os_version = get_os_version();
    p.arch = std::string(platform::arch_name());
    p.log_tail = get_log_tail(kLogTailLines);
    p.session_id = get_or_create_session_id();
    p.metadata = std::move(metadata);
    p.occurred_at = time_format::report_time(system_clock().now());
    return p;
}

Result<std::string> send_test_exception(const DiagnosticSources& sources) {
    std::string guid = new_report_guid();
    std::string short_id = guid.substr(0, kShortIdChars);
    ExceptionPayload payload = build_test_payload(guid, build_diagnostic_metadata(guid, sources));

    auto client = net::http::build_client(net::http::presets::kTestReport);
    if (!client) return fail(fmt::format("Failed to build HTTP client: {}", client.error()));
    logging::info(kTarget, "[TestClientLogic {}] Sending test exception with full diagnostics...", short_id);

    auto response = client->send(exception_request(payload));
    if (!response) return fail(fmt::format("Failed to send test exception: {}", response.error().message));

    std::string status = status_text(static_cast<int>(response->status));
    if (web_service::accepted(response->status)) {
        logging::info(kTarget, "[TestClientLogic {}] Test exception sent successfully (status: {})", short_id, status);
        return guid;
    }
    std::string body = utf8::lossy(response->body);
    logging::error(kTarget, "[TestClientLogic {}] Test exception POST failed (status: {}): {}", short_id, status,
                   body);
    return fail(fmt::format("Server returned {}: {}", status, body));
}

std::string minecraft_log_tail_in(const fs::path& profiles_dir, std::size_t lines) {
    std::error_code error;
    if (!fs::is_directory(profiles_dir, error)) return "";
    fs::directory_iterator it(profiles_dir, error);
    if (error) return "";
    std::vector<std::string> sections;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code type_error;
        if (!it->is_directory(type_error) || type_error) continue;
        fs::path log = it->path() / "logs" / "latest.log";
        std::string tail = redact::redact_log_text(read_log_tail(log, lines));
        if (tail.empty()) continue;
        sections.push_back(fmt::format("=== Minecraft log for profile '{}' (last {} lines) ===\n{}",
                                       utf8::lossy(it->path().filename().native()), lines, tail));
    }
    std::string out;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += sections[i];
    }
    return out;
}

std::string get_minecraft_log_tail(std::size_t lines) {
    return minecraft_log_tail_in(default_game_dir() / "profiles", lines);
}

void register_diagnostic_report_commands() {
    lib::bind("send_test_exception", [](const lib::Args&) -> Result<OJson> {
        auto guid = send_test_exception();
        if (!guid) return guid.failure();
        return OJson(*guid);
    });
}

}  // namespace orvalis::commands::exceptions
