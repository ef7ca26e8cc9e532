// The operating system's version as error reports show it: "macOS 14.4.1"
// from `sw_vers -productVersion` on macOS, the PRETTY_NAME of os-release on
// Linux ("Debian GNU/Linux 12 (bookworm)"). Asked anew for every report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace orvalis::platform {

// The version text of the running system. Never fails: without a readable
// answer it is the bare OS name ("macOS", "Linux").
std::string os_version();

// From the standard output of `sw_vers -productVersion` (none when the
// program could not be run): "macOS " and the output without surrounding
// white space, or "macOS" when there is no output or it is not UTF-8.
std::string macos_version_text(const std::optional<std::string>& sw_vers_output);

// From the text of /etc/os-release (or /usr/lib/os-release): PRETTY_NAME,
// else NAME and VERSION_ID joined by a blank, else NAME; "Linux" when the
// file is missing or names nothing. Values may be quoted with '"' or '\''
// and use backslash escapes inside double quotes.
std::string linux_version_text(const std::optional<std::string>& os_release);

// Runs `program` (an absolute path; no shell, no PATH search) with `args`
// and answers its standard output, whatever its exit status; none when it
// could not be started. Standard input and error are /dev/null.
std::optional<std::string> capture_program_output(const std::string& program, const std::vector<std::string>& args);

}  // namespace orvalis::platform
