#include "util/json_parse.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>

namespace orvalis {
namespace {

using Position = nlohmann::detail::position_t;

// What the scan before parsing finds: where the first array or object
// deeper than kMaxJsonDepth opens, and where the value past kMaxJsonValues
// starts, counted as the parser counts positions (bytes; lines after each
// line feed). The scan stops at the first of the two.
struct Scan {
    std::optional<Position> too_deep;
    std::optional<Position> too_many;
};

bool is_scalar_byte(char c) {
    switch (c) {
        case ' ': case '\t': case '\r': case '\n':
        case '[': case ']': case '{': case '}': case ',': case ':': case '"':
            return false;
        default: return true;
    }
}

// One pass over the text, so the check costs no more than reading it.
// Brackets inside strings do not count. Every array, object, string
// (member names included) and number or literal counts as one value: each
// becomes a node the parser allocates. Text that is not JSON may be
// miscounted here; the parser then refuses it anyway.
Scan scan(std::string_view text, std::size_t depth_limit, std::size_t value_limit) {
    std::size_t depth = 0;
    std::size_t values = 0;
    std::size_t line = 0;
    std::size_t line_start = 0;
    bool in_string = false;
    bool escaped = false;
    bool in_scalar = false;
    const auto here = [&](std::size_t i) { return Position{i + 1, i + 1 - line_start, line}; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        const bool scalar_byte = is_scalar_byte(c);
        const bool starts_value = c == '"' || c == '[' || c == '{' || (scalar_byte && !in_scalar);
        in_scalar = scalar_byte;
        if (starts_value && ++values > value_limit) return {std::nullopt, here(i)};
        switch (c) {
            case '"': in_string = true; break;
            case '\n':
                ++line;
                line_start = i + 1;
                break;
            case '[':
            case '{':
                if (++depth > depth_limit) return {here(i), std::nullopt};
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return {};
}

void refuse_deep_or_large(std::string_view text) {
    const Scan found = scan(text, kMaxJsonDepth, kMaxJsonValues);
    if (found.too_deep) {
        throw Json::parse_error::create(
            101, *found.too_deep,
            fmt::format("syntax error while parsing value - nesting deeper than {} levels", kMaxJsonDepth), nullptr);
    }
    if (found.too_many) {
        throw Json::parse_error::create(101, *found.too_many, "too large - " + json_too_many_values_text(), nullptr);
    }
}

}  // namespace

bool holds_too_many_json_values(std::string_view text) {
    return scan(text, std::numeric_limits<std::size_t>::max(), kMaxJsonValues).too_many.has_value();
}

std::string json_too_many_values_text() { return fmt::format("more than {} values", kMaxJsonValues); }

Json parse_json(std::string_view text) {
    refuse_deep_or_large(text);
    return Json::parse(text.begin(), text.end());
}

OJson parse_ordered_json(std::string_view text) {
    refuse_deep_or_large(text);
    return OJson::parse(text.begin(), text.end());
}

Result<Json> try_parse_json(std::string_view text) {
    try {
        return parse_json(text);
    } catch (const Json::exception& e) {
        // A syntax error, too deep a nesting, too many values, or a number no double holds
        // ("9e389"). Drop nlohmann's "[json.exception.parse_error.101] " prefix.
        std::string_view what = e.what();
        if (const auto end = what.find("] "); !what.empty() && what.front() == '[' && end != std::string_view::npos) {
            what.remove_prefix(end + 2);
        }
        return fail(std::string(what));
    }
}

}  // namespace orvalis
