#include "util/json_parse.hpp"

#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <string>

namespace orvalis {
namespace {

using Position = nlohmann::detail::position_t;

bool is_scalar_byte(char c) {
    switch (c) {
        case ' ': case '\t': case '\r': case '\n':
        case '[': case ']': case '{': case '}': case ',': case ':': case '"':
            return false;
        default: return true;
    }
}

// Written by every scan, read by tests.
std::atomic<std::uint64_t> SCANS_MADE{0};

}  // namespace

// One pass over the text, so the check costs no more than reading it.
// Brackets inside strings do not count. Every array, object, string
// (member names included) and number or literal counts as one value: each
// becomes a node the parser allocates. Positions are counted as the parser
// counts them (bytes; lines after each line feed). The scan goes on past
// the first array or object deeper than kMaxJsonDepth, so that a text both
// too deep and too large is known as too large, and stops at the value past
// kMaxJsonValues. Text that is not JSON may be miscounted here; the parser
// then refuses it anyway.
JsonLimitScan::JsonLimitScan(std::string_view text) : data_(text.data()), size_(text.size()) {
    SCANS_MADE.fetch_add(1, std::memory_order_relaxed);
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
        if (starts_value && ++values > kMaxJsonValues) {
            too_many_ = here(i);
            return;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '\n':
                ++line;
                line_start = i + 1;
                break;
            case '[':
            case '{':
                if (++depth > kMaxJsonDepth && !too_deep_) too_deep_ = here(i);
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
}

void JsonLimitScan::refuse_if_past_limits() const {
    // The first of the two in the text, as a parser reading it would meet them.
    if (too_deep_ && (!too_many_ || too_deep_->chars_read_total < too_many_->chars_read_total)) {
        throw Json::parse_error::create(
            101, *too_deep_,
            fmt::format("syntax error while parsing value - nesting deeper than {} levels", kMaxJsonDepth), nullptr);
    }
    if (too_many_) {
        throw Json::parse_error::create(101, *too_many_, "too large - " + json_too_many_values_text(), nullptr);
    }
}

std::uint64_t json_limit_scans_made() { return SCANS_MADE.load(std::memory_order_relaxed); }

namespace {

void refuse_deep_or_large(std::string_view text, const std::optional<JsonLimitScan>& scan = std::nullopt) {
    if (scan && scan->is_of(text)) {
        scan->refuse_if_past_limits();
    } else {
        JsonLimitScan(text).refuse_if_past_limits();
    }
}

}  // namespace

bool holds_too_many_json_values(std::string_view text) { return JsonLimitScan(text).too_many_values(); }

std::string json_too_many_values_text() { return fmt::format("more than {} values", kMaxJsonValues); }

Json parse_json(std::string_view text) { return parse_json(text, std::nullopt); }

Json parse_json(std::string_view text, const std::optional<JsonLimitScan>& scan) {
    refuse_deep_or_large(text, scan);
    return Json::parse(text.begin(), text.end());
}

OJson parse_ordered_json(std::string_view text) {
    refuse_deep_or_large(text);
    return OJson::parse(text.begin(), text.end());
}

Result<Json> try_parse_json(std::string_view text) { return try_parse_json(text, std::nullopt); }

Result<Json> try_parse_json(std::string_view text, const std::optional<JsonLimitScan>& scan) {
    try {
        return parse_json(text, scan);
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
