// Masks the credentials in a rendered launch command before it is logged.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::commands::redact {

// Replaces the value after every "--accessToken", "--xuid" and "--clientId"
// argument with "[REDACTED]" in a rendering that quotes every argument.
std::string redact_launch_command(std::string_view rendered);

// Masks access tokens in free log text (a game's own log): the word after
// "--accessToken" (blank- or "="-separated, quotes kept) and the session
// text after "Session ID is " up to the next blank or ")".
std::string redact_log_text(std::string_view text);

}  // namespace orvalis::commands::redact
