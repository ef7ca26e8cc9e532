// The JSON reader's error texts, shared by the record reader and the
// command registry's argument reading:
//   invalid type: floating point `4096.5`, expected u32
//   invalid value: integer `-1`, expected u32
//   missing field `name` / duplicate field `id`
#pragma once

#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::json_errors {

// How a JSON value is named in an invalid-type text: string "abc",
// integer `5`, floating point `4096.5`, boolean `true`, null, sequence, map.
std::string unexpected(const Json& value);

std::string invalid_type(std::string_view unexpected_text, std::string_view expected);
std::string invalid_value(std::string_view unexpected_text, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view value, std::initializer_list<std::string_view> variants);

// Reads an unsigned integer that must fit in `max`; the failure is the
// invalid-type or invalid-value text with `expected` ("u16", "u32", "u64").
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected);

// Rust-style debug text of a string: quoted, with \" \\ \n \r \t \0 and
// \u{..} escapes for other control characters. A long string is cut to its
// excerpt (util/excerpt.hpp), the length following the closing quote.
std::string debug_quoted(std::string_view text);

// Shortest float text that reads back to the same double, with ".0" for
// whole numbers and "e" exponents as the reader writes them.
std::string float_text(double value);

}  // namespace orvalis::json_errors
