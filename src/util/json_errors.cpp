#include "util/json_errors.hpp"

#include <fmt/format.h>

#include "util/excerpt.hpp"

#include <charconv>
#include <cmath>
#include <vector>

namespace orvalis::json_errors {

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text::excerpt_head(text)) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    out += text::excerpt_tail(text);
    return out;
}

std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Shortest round-trip digits, written out in plain decimal notation
    // (never with an exponent), with ".0" for whole numbers.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool negative = !sci.empty() && sci[0] == '-';
    if (negative) sci.erase(0, 1);
    auto e = sci.find('e');
    int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    // value = 0.digits * 10^(exponent + 1)
    int point = exponent + 1;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

std::string unexpected(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(std::string_view unexpected_text, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected_text, expected);
}

std::string invalid_value(std::string_view unexpected_text, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", unexpected_text, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string unknown_variant(std::string_view value, std::initializer_list<std::string_view> variants) {
    std::vector<std::string_view> v(variants);
    std::string expected;
    if (v.size() == 1) {
        expected = fmt::format("`{}`", v[0]);
    } else if (v.size() == 2) {
        expected = fmt::format("`{}` or `{}`", v[0], v[1]);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < v.size(); ++i) expected += fmt::format("{}`{}`", i ? ", " : "", v[i]);
    }
    return fmt::format("unknown variant `{}`, expected {}", text::excerpt(value), expected);
}

Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > max) return fail(invalid_value(unexpected(value), expected));
        return v;
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < 0 || static_cast<std::uint64_t>(v) > max) return fail(invalid_value(unexpected(value), expected));
        return static_cast<std::uint64_t>(v);
    }
    return fail(invalid_type(unexpected(value), expected));
}

}  // namespace orvalis::json_errors
