// The Java launch test: starts the Java the launcher would pick once with
// "-version" and reports what happened, so a user whose game does not start
// can see whether Java starts at all. The diagnostic report embeds the same
// result.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "commands/java/java_probe.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::launcher {

struct JavaTestResult {
    std::string javaPath;
    bool success = false;           // the process ran and its raw wait status is 0
    std::optional<int> exitCode;    // none when a signal ended it or it never started
    std::string stdout_text;        // UTF-8, invalid sequences replaced
    std::string stderr_text;
    std::optional<std::string> spawnError;  // why it could not be started
    bool usedCreateNoWindow = false;        // the negation of the setting disableCreateNoWindow
};
// {"javaPath", "success", "exitCode", "stdout", "stderr", "spawnError",
// "usedCreateNoWindow"} in that order, absent values as null.
OJson to_json(const JavaTestResult& result);

// Runs the automatic Java choice (get_java_path) with "-version", without
// the Java option variables of the launcher's environment, and waits for it
// within the bounds of the Java detection's probe (`limit`, and its output
// bound). Fails when no Java is found, with the detection's message, and
// with "Not a Java executable: {path}" when the program ran past those
// bounds. `choose` stands in for the automatic choice in tests.
Result<JavaTestResult> run_java_test(const std::function<Result<std::string>()>& choose = {},
                                     std::chrono::milliseconds limit = java::kProbeTimeLimit);

// Binds "test_java_launch" {javaPath?}: the automatic choice, or the given
// absolute path ("Not a Java executable: {}" for any other).
void register_java_test_commands();

}  // namespace orvalis::commands::launcher
