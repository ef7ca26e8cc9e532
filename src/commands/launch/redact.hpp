// Masks the credentials in a rendered launch command before it is logged.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::commands::redact {

// Replaces the value after every "--accessToken", "--xuid" and "--clientId"
// argument with "[REDACTED]" in a rendering that quotes every argument.
std::string redact_launch_command(std::string_view rendered);

// Masks the credentials in free log text (a game's own log): every form of
// a sign-in token and every token value the launcher knows
// (util/secret_mask.hpp).
std::string redact_log_text(std::string_view text);

}  // namespace orvalis::commands::redact
