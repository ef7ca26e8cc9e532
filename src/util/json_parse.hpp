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
//
// A JSON answer from the network is scanned once: the HTTP client scans
// its body to refuse too many values before anything reads it, and the
// parse of that body takes the client's scan instead of reading it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis {

inline constexpr std::size_t kMaxJsonDepth = 512;
// Arrays, objects, strings (member names included), numbers and literals
// each count one.
inline constexpr std::size_t kMaxJsonValues = 1'000'000;

// One pass over a text for both limits.
class JsonLimitScan {
public:
    explicit JsonLimitScan(std::string_view text);

    bool too_many_values() const { return too_many_.has_value(); }
    // Throws the parse error parse_json throws for a text past a limit.
    void refuse_if_past_limits() const;
    // Whether this scan was made of these very bytes (the same text in the
    // same place), so that it holds for them.
    bool is_of(std::string_view text) const { return text.data() == data_ && text.size() == size_; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::optional<nlohmann::detail::position_t> too_deep_;
    std::optional<nlohmann::detail::position_t> too_many_;
};

// How many texts have been scanned for the limits in this process: the
// tests of a reader see from it how often that reader went over its text.
std::uint64_t json_limit_scans_made();

// Parses `text` as one JSON value followed only by whitespace. Throws
// Json::parse_error, as Json::parse does, for a syntax error, for nesting
// deeper than kMaxJsonDepth ("parse error at line 1, column 513: syntax
// error while parsing value - nesting deeper than 512 levels") and for more
// than kMaxJsonValues values ("parse error at line 1, column 2000000: too
// large - more than 1000000 values", at the first value past the limit).
Json parse_json(std::string_view text);
OJson parse_ordered_json(std::string_view text);
// The same with a scan already made: `scan` is used when it is of `text`
// itself, else the text is scanned as above.
Json parse_json(std::string_view text, const std::optional<JsonLimitScan>& scan);

// The same without exceptions; the failure is the parse error's text
// without its "[json.exception.parse_error.101] " prefix.
Result<Json> try_parse_json(std::string_view text);
Result<Json> try_parse_json(std::string_view text, const std::optional<JsonLimitScan>& scan);

// Whether `text` holds more than kMaxJsonValues values, counted as above,
// without parsing it: for a reader that refuses such a text as too large
// before anything is built.
bool holds_too_many_json_values(std::string_view text);

// "more than 1000000 values".
std::string json_too_many_values_text();

}  // namespace orvalis
