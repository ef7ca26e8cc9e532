// The manual diagnostic report: on the user's request from the settings
// screen, one report to the maker's web service carrying a full snapshot of
// the machine and the launcher (hardware, the network probes, a Java launch
// test, process, path and certificate facts, and the tail of every profile's
// game log). Unlike the automatic error reports it waits for the service's
// answer and hands the user a guid to quote.
//
// It carries no credential: the game log tails, like every text of a report,
// are masked for every form of a sign-in token (Microsoft, Xbox, XSTS and
// game tokens) and for the token values the launcher knows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/diagnostics/exceptions.hpp"
#include "commands/java/java_launch_test.hpp"
#include "commands/diagnostics/network.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::exceptions {

inline constexpr std::size_t kMinecraftLogTailLines = 150;

// Where each section of the report comes from; the defaults are the real
// probes. Tests replace the slow or machine-dependent ones.
struct DiagnosticSources {
    std::function<network::NetworkDiagnosticsReport()> network;
    std::function<std::vector<std::string>()> dns_servers;
    std::function<Result<launcher::JavaTestResult>()> java_test;
    std::function<Json()> process_facts;
    std::function<Json(const std::optional<std::filesystem::path>&)> path_facts;
    std::function<Json()> security_facts;
    std::function<std::optional<Json>()> hardware;
    std::function<std::string(std::size_t)> minecraft_log_tail;

    static DiagnosticSources real();
};

// A new random (version 4) UUID, 36 lower-case characters with hyphens.
std::string new_report_guid();

// The first line of `text` that is not blank, without its line ending; ""
// when there is none.
std::string first_non_blank_line(std::string_view text);

// The "java" section: {"error"} when no Java was found, else the test's run.
Json java_section(const Result<launcher::JavaTestResult>& test);

// The eight sections (hardware, java, logs, network, paths, report,
// security, user), gathered in the report's order.
Json build_diagnostic_metadata(const std::string& guid, const DiagnosticSources& sources);

// The payload for `guid` with `metadata`.
ExceptionPayload build_test_payload(const std::string& guid, Json metadata);

// Gathers, posts once and answers the guid; fails with "Failed to build
// HTTP client: {}", "Failed to send test exception: {}" or
// "Server returned {}: {}".
Result<std::string> send_test_exception(const DiagnosticSources& sources = DiagnosticSources::real());

// The game-log text: for each profile directory below `profiles_dir` (in
// listing order) whose "logs/latest.log" yields lines, a heading and its
// last `lines` lines; sections joined with one empty line.
std::string minecraft_log_tail_in(const std::filesystem::path& profiles_dir, std::size_t lines);
// The same for the default game directory's "profiles".
std::string get_minecraft_log_tail(std::size_t lines);

// Binds send_test_exception.
void register_diagnostic_report_commands();

}  // namespace orvalis::commands::exceptions
