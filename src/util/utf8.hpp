// UTF-8 checks shared by every reader of outside text (files, program
// output, environment values).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvalis::utf8 {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid(std::string_view text);

// `text` with every byte that does not start a well-formed sequence
// replaced by U+FFFD.
std::string lossy(std::string_view text);

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void append(std::string& out, char32_t cp);

// `text` lower-cased character by character with the C library's Unicode
// tables (C.UTF-8); bytes that are not well-formed UTF-8 are kept as they are.
std::string to_lower(std::string_view text);

// Splits at every Unicode white-space character (ASCII blanks and the wider
// spaces such as U+00A0 and U+3000); empty pieces are dropped.
std::vector<std::string> split_whitespace(std::string_view text);

}  // namespace orvalis::utf8
