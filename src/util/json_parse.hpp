// Reading JSON text that comes from outside the process: answers from the
// network, files on disk, arguments from the page.
//
// The parser itself never recurses, but a value once built is copied,
// compared, written and destroyed recursively: a document nested a million
// levels deep would exhaust a thread's stack long after it was read. So the
// nesting of arrays and objects is checked before any value is built, and a
// document deeper than kMaxJsonDepth levels is refused as a parse error. No
// real launcher file or service answer comes near the limit.
//
// Likewise the number of values: every value is a node of its own, so a
// few bytes of text ("{}," or "[],") become a hundred bytes and more of
// memory, and a text of 8 MiB made of empty objects would need hundreds of
// megabytes. The same scan counts them and refuses a text holding more than
// kMaxJsonValues. The largest real texts (an asset index, the version
// manifest, a long mod repository listing) hold tens of thousands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis {

inline constexpr std::size_t kMaxJsonDepth = 512;
// Arrays, objects, strings (member names included), numbers and literals
// each count one.
inline constexpr std::size_t kMaxJsonValues = 1'000'000;

// Parses `text` as one JSON value followed only by whitespace. Throws
// Json::parse_error, as Json::parse does, for a syntax error, for nesting
// deeper than kMaxJsonDepth ("parse error at line 1, column 513: syntax
// error while parsing value - nesting deeper than 512 levels") and for more
// than kMaxJsonValues values ("parse error at line 1, column 2000000: too
// large - more than 1000000 values", at the first value past the limit).
Json parse_json(std::string_view text);
OJson parse_ordered_json(std::string_view text);

// The same without exceptions; the failure is the parse error's text
// without its "[json.exception.parse_error.101] " prefix.
Result<Json> try_parse_json(std::string_view text);

// Whether `text` holds more than kMaxJsonValues values, counted as above,
// without parsing it: for a reader that refuses such a text as too large
// before anything is built.
bool holds_too_many_json_values(std::string_view text);

// "more than 1000000 values".
std::string json_too_many_values_text();

}  // namespace orvalis
