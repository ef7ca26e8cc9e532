#include "commands/java/java_launch_test.hpp"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "commands/java/java_choice.hpp"
#include "commands/java/java_probe.hpp"
#include "commands/profiles/settings.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/digest.hpp"

namespace orvalis::commands::launcher {
namespace {

constexpr std::string_view kLogTarget = "orvalis_lib::commands::launcher";
// Java option variables of the user's shell would change what "-version"
// shows (or stop Java from starting), so the test runs without them.
const std::vector<std::string> kDroppedVariables = {"_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS"};

// "Some(n)" or "None", as the log and the spawn error show optional numbers.
std::string optional_number(std::optional<int> value) {
    return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

// The first line of `text` without its end of line, "(empty)" when there is none.
std::string first_line(const std::string& text) {
    if (text.empty()) return "(empty)";
    auto line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r' && line.size() < text.size()) line.pop_back();
    return line;
}

}  // namespace

OJson to_json(const JavaTestResult& result) {
    OJson out = OJson::object();
    out["javaPath"] = result.javaPath;
    out["success"] = result.success;
    out["exitCode"] = result.exitCode ? OJson(*result.exitCode) : OJson(nullptr);
    out["stdout"] = result.stdout_text;
    out["stderr"] = result.stderr_text;
    out["spawnError"] = result.spawnError ? OJson(*result.spawnError) : OJson(nullptr);
    out["usedCreateNoWindow"] = result.usedCreateNoWindow;
    return out;
}

std::string not_java_message(const std::string& path) { return fmt::format("Not a Java executable: {}", path); }

Result<JavaTestResult> run_java_test(const std::function<Result<std::string>()>& choose,
                                     std::chrono::milliseconds limit) {
    auto java = choose ? choose() : get_java_path();
    if (!java) return java.failure();
    logging::info(kLogTarget, "[JavaTest] Resolved java path: {}", *java);

    JavaTestResult result;
    result.javaPath = *java;
    result.usedCreateNoWindow = !settings::load_settings().disableCreateNoWindow;
    logging::info(kLogTarget, "[JavaTest] Spawning: {} -version (CREATE_NO_WINDOW={})", *java,
                  result.usedCreateNoWindow);

    // The same run, bounds and all, as the Java detection's probe: a file
    // picked by mistake that never ends is not a Java.
    std::error_code error;
    auto run = java::run_program(*java, {"-version"}, error,
                                 java::ProbeOptions{.env_remove = kDroppedVariables, .limit = limit});
    if (!run && java::ran_past_probe_bounds(error)) {
        logging::warn(kLogTarget, "[JavaTest] Stopped {}: {}", *java, digest::io_error_text(error));
        return fail(not_java_message(*java));
    }
    if (!run) {
        std::optional<int> code;
        if (error) code = error.value();
        const std::string text = error ? digest::io_error_text(error) : "unknown error";
        logging::error(kLogTarget, "[JavaTest] Failed to spawn: {}", text);
        result.spawnError = text + " (os error " + optional_number(code) + ")";
        return result;
    }

    result.exitCode = run->exit_code;
    result.success = run->success();
    result.stdout_text = java::utf8_lossy(run->stdout_text);
    result.stderr_text = java::utf8_lossy(run->stderr_text);
    logging::info(kLogTarget, "[JavaTest] Exited {} — stderr: {}", optional_number(result.exitCode),
                  first_line(result.stderr_text));
    return result;
}

void register_java_test_commands() {
    lib::bind("test_java_launch", [](const lib::Args& args) -> Result<OJson> {
        // With a path (a Java the user picked by hand) that file is tested,
        // so the page takes only a file that starts as Java does.
        const auto picked = args.opt_str(0);
        if (picked && !std::filesystem::path(*picked).is_absolute()) {
            return fail(not_java_message(*picked));
        }
        auto result = picked ? run_java_test([&]() -> Result<std::string> { return *picked; }) : run_java_test();
        if (!result) return result.failure();
        return to_json(*result);
    });
}

}  // namespace orvalis::commands::launcher
