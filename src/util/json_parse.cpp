#include "util/json_parse.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

namespace orvalis {
namespace {

using Position = nlohmann::detail::position_t;

// Where the first array or object deeper than `limit` opens, counted as the
// parser counts (bytes; lines after each line feed). Brackets inside strings
// do not count. Text that is not JSON may be miscounted here; the parser
// then refuses it anyway.
std::optional<Position> first_too_deep(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t line = 0;
    std::size_t line_start = 0;
    bool in_string = false;
    bool escaped = false;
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
        switch (c) {
            case '"': in_string = true; break;
            case '\n':
                ++line;
                line_start = i + 1;
                break;
            case '[':
            case '{':
                if (++depth > limit) return Position{i + 1, i + 1 - line_start, line};
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

void refuse_deep_nesting(std::string_view text) {
    if (auto at = first_too_deep(text, kMaxJsonDepth)) {
        throw Json::parse_error::create(
            101, *at, fmt::format("syntax error while parsing value - nesting deeper than {} levels", kMaxJsonDepth),
            nullptr);
    }
}

}  // namespace

Json parse_json(std::string_view text) {
    refuse_deep_nesting(text);
    return Json::parse(text.begin(), text.end());
}

OJson parse_ordered_json(std::string_view text) {
    refuse_deep_nesting(text);
    return OJson::parse(text.begin(), text.end());
}

Result<Json> try_parse_json(std::string_view text) {
    try {
        return parse_json(text);
    } catch (const Json::exception& e) {
        // A syntax error, too deep a nesting, or a number no double holds
        // ("9e389"). Drop nlohmann's "[json.exception.parse_error.101] " prefix.
        std::string_view what = e.what();
        if (const auto end = what.find("] "); !what.empty() && what.front() == '[' && end != std::string_view::npos) {
            what.remove_prefix(end + 2);
        }
        return fail(std::string(what));
    }
}

}  // namespace orvalis
