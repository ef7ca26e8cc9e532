// Small text helpers shared by the readers of files and program output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvalis::text {

// `text` without the ASCII blanks (space, tab, CR, LF, VT, FF) around it.
std::string_view trim_blanks(std::string_view text);

// The lines of a text: split at "\n", a "\r" ending a line dropped; a final
// line feed does not start an empty last line.
std::vector<std::string_view> lines_of(std::string_view text);

// The parts with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The pieces between the separators, empty ones kept ("a::b" gives three).
std::vector<std::string> split(std::string_view text, char separator);

}  // namespace orvalis::text
