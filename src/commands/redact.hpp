// Masks the credentials in a rendered launch command before it is logged.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::commands::redact {

// Replaces the value after every "--accessToken", "--xuid" and "--clientId"
// argument with "[REDACTED]" in a rendering that quotes every argument.
std::string redact_launch_command(std::string_view rendered);

}  // namespace orvalis::commands::redact
