// Reading JSON text that comes from outside the process: answers from the
// network, files on disk, arguments from the page.
//
// The parser itself never recurses, but a value once built is copied,
// compared, written and destroyed recursively: a document nested a million
// levels deep would exhaust a thread's stack long after it was read. So the
// nesting of arrays and objects is checked before any value is built, and a
// document deeper than kMaxJsonDepth levels is refused as a parse error. No
// real launcher file or service answer comes near the limit.
#pragma once

#include <cstddef>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis {

inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses `text` as one JSON value followed only by whitespace. Throws
// Json::parse_error, as Json::parse does, for a syntax error and for nesting
// deeper than kMaxJsonDepth ("parse error at line 1, column 513: syntax
// error while parsing value - nesting deeper than 512 levels").
Json parse_json(std::string_view text);
OJson parse_ordered_json(std::string_view text);

// The same without exceptions; the failure is the parse error's text
// without its "[json.exception.parse_error.101] " prefix.
Result<Json> try_parse_json(std::string_view text);

}  // namespace orvalis
