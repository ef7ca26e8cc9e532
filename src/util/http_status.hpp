// How a response status is shown in messages and log lines: its number, a
// blank and the standard reason phrase ("404 Not Found"), or
// "<unknown status code>" for a number without one ("599 <unknown status code>").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

// The standard reason phrase of `code`, or nothing.
std::optional<std::string_view> reason_phrase(int code);

std::string status_text(int code);

}  // namespace orvalis
