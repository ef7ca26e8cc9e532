#include "util/json_reader.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvalis::jr {
namespace {

constexpr int kMaxDepth = 128;  // the 128th nested level fails

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<Node> run() {
        Node root;
        if (!skip_ws_then_value(root, 0)) return error_result();
        skip_ws();
        if (pos_ < text_.size()) {
            fail_at_peek("trailing characters");
            return error_result();
        }
        return root;
    }

private:
    // The position of the last consumed byte.
    Pos here() const { return Pos{line_, column_}; }
    // The position of the next byte (as a peek error reports it).
    Pos peek_pos() const { return Pos{line_, column_ + 1}; }

    void advance() {
        if (text_[pos_] == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
        ++pos_;
    }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_ws() {
        while (!at_end()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                advance();
            } else {
                break;
            }
        }
    }

    bool fail_here(std::string message) {
        error_ = ReadError{std::move(message), here()};
        return false;
    }
    bool fail_at_peek(std::string message) {
        error_ = ReadError{std::move(message), peek_pos()};
        return false;
    }
    Result<Node> error_result() const { return fail(format_error(error_)); }

    bool skip_ws_then_value(Node& out, int depth) {
        skip_ws();
        if (at_end()) return fail_here("EOF while parsing a value");
        return value(out, depth);
    }

    bool value(Node& out, int depth) {
        out.before = here();
        out.start = peek_pos();
        char c = peek();
        bool ok;
        switch (c) {
            case '{': ok = object(out, depth + 1); break;
            case '[': ok = array(out, depth + 1); break;
            case '"':
                out.kind = Node::Kind::String;
                ok = string(out.string);
                break;
            case 't': ok = literal("true", out, Node::Kind::Bool, true); break;
            case 'f': ok = literal("false", out, Node::Kind::Bool, false); break;
            case 'n': ok = literal("null", out, Node::Kind::Null, false); break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    ok = number(out);
                } else {
                    return fail_at_peek("expected value");
                }
        }
        if (!ok) return false;
        out.end = here();
        return true;
    }

    bool literal(std::string_view word, Node& out, Node::Kind kind, bool value) {
        for (char expected : word) {
            if (at_end()) return fail_here("EOF while parsing a value");
            if (peek() != expected) {
                advance();
                return fail_here("expected ident");
            }
            advance();
        }
        out.kind = kind;
        out.boolean = value;
        return true;
    }

    bool number(Node& out) {
        std::size_t begin = pos_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            advance();
        }
        if (at_end()) return fail_here("EOF while parsing a value");
        if (peek() == '0') {
            advance();
            if (!at_end() && peek() >= '0' && peek() <= '9') return fail_at_peek("invalid number");
        } else if (peek() >= '1' && peek() <= '9') {
            while (!at_end() && peek() >= '0' && peek() <= '9') advance();
        } else {
            return fail_at_peek("invalid number");
        }
        bool is_float = false;
        if (!at_end() && peek() == '.') {
            is_float = true;
            advance();
            if (at_end() || !(peek() >= '0' && peek() <= '9')) {
                return at_end() ? fail_here("EOF while parsing a value") : fail_at_peek("invalid number");
            }
            while (!at_end() && peek() >= '0' && peek() <= '9') advance();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-')) advance();
            if (at_end() || !(peek() >= '0' && peek() <= '9')) {
                return at_end() ? fail_here("EOF while parsing a value") : fail_at_peek("invalid number");
            }
            while (!at_end() && peek() >= '0' && peek() <= '9') advance();
        }
        std::string_view digits = text_.substr(begin, pos_ - begin);
        if (!is_float) {
            if (negative) {
                std::int64_t v = 0;
                auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
                if (ec == std::errc() && p == digits.data() + digits.size()) {
                    out.kind = v == 0 ? Node::Kind::Unsigned : Node::Kind::Negative;
                    out.negative_value = v;
                    out.unsigned_value = 0;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
                if (ec == std::errc() && p == digits.data() + digits.size()) {
                    out.kind = Node::Kind::Unsigned;
                    out.unsigned_value = v;
                    return true;
                }
            }
        }
        // Floats, and integers beyond 64 bits, read as a double.
        std::string copy(digits);
        char* endp = nullptr;
        double d = std::strtod(copy.c_str(), &endp);
        if (std::isinf(d)) return fail_here("number out of range");
        out.kind = Node::Kind::Float;
        out.float_value = d;
        return true;
    }

    static void append_utf8(std::string& s, std::uint32_t cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail_here("EOF while parsing a string");
            char c = peek();
            advance();
            int v;
            if (c >= '0' && c <= '9') {
                v = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                v = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                v = c - 'A' + 10;
            } else {
                return fail_here("invalid escape");
            }
            out = out * 16 + static_cast<std::uint32_t>(v);
        }
        return true;
    }

    bool string(std::string& out) {
        advance();  // opening quote
        out.clear();
        std::size_t run_start = pos_;
        for (;;) {
            if (at_end()) return fail_here("EOF while parsing a string");
            char c = peek();
            if (c == '"') {
                out.append(text_.substr(run_start, pos_ - run_start));
                advance();
                if (!utf8::valid(out)) return fail_here("invalid unicode code point");
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                advance();
                return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c != '\\') {
                advance();
                continue;
            }
            out.append(text_.substr(run_start, pos_ - run_start));
            advance();
            if (at_end()) return fail_here("EOF while parsing a string");
            char e = peek();
            advance();
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                            return fail_here("unexpected end of hex escape");
                        }
                        advance();
                        advance();
                        std::uint32_t low;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: return fail_here("invalid escape");
            }
            run_start = pos_;
        }
    }

    bool array(Node& out, int depth) {
        if (depth >= kMaxDepth) {
            advance();
            return fail_here("recursion limit exceeded");
        }
        out.kind = Node::Kind::Array;
        advance();  // [
        skip_ws();
        if (at_end()) return fail_here("EOF while parsing a list");
        if (peek() == ']') {
            out.before_close = here();
            advance();
            return true;
        }
        for (;;) {
            out.items.emplace_back();
            if (!skip_ws_then_value(out.items.back(), depth)) return false;
            skip_ws();
            if (at_end()) return fail_here("EOF while parsing a list");
            char c = peek();
            if (c == ']') {
                out.before_close = here();
                advance();
                return true;
            }
            if (c != ',') return fail_at_peek("expected `,` or `]`");
            advance();
            skip_ws();
            if (!at_end() && peek() == ']') return fail_at_peek("trailing comma");
        }
    }

    bool object(Node& out, int depth) {
        if (depth >= kMaxDepth) {
            advance();
            return fail_here("recursion limit exceeded");
        }
        out.kind = Node::Kind::Object;
        advance();  // {
        skip_ws();
        if (at_end()) return fail_here("EOF while parsing an object");
        if (peek() == '}') {
            out.before_close = here();
            advance();
            return true;
        }
        for (;;) {
            skip_ws();
            if (at_end()) return fail_here("EOF while parsing an object");
            if (peek() != '"') return fail_at_peek("key must be a string");
            std::string key;
            if (!string(key)) return false;
            out.key_ends.push_back(here());
            skip_ws();
            if (at_end()) return fail_here("EOF while parsing an object");
            if (peek() != ':') return fail_at_peek("expected `:`");
            advance();
            out.members.emplace_back(std::move(key), Node{});
            if (!skip_ws_then_value(out.members.back().second, depth)) return false;
            skip_ws();
            if (at_end()) return fail_here("EOF while parsing an object");
            char c = peek();
            if (c == '}') {
                out.before_close = here();
                advance();
                return true;
            }
            if (c != ',') return fail_at_peek("expected `,` or `}`");
            advance();
            skip_ws();
            if (!at_end() && peek() == '}') return fail_at_peek("trailing comma");
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 0;
    ReadError error_;
};

}  // namespace

std::string Node::unexpected() const {
    switch (kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return fmt::format("boolean `{}`", boolean ? "true" : "false");
        case Kind::Unsigned: return fmt::format("integer `{}`", unsigned_value);
        case Kind::Negative: return fmt::format("integer `{}`", negative_value);
        case Kind::Float: return fmt::format("floating point `{}`", json_errors::float_text(float_value));
        case Kind::String: return "string " + json_errors::debug_quoted(string);
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "value";
}

Json Node::to_json() const {
    switch (kind) {
        case Kind::Null: return nullptr;
        case Kind::Bool: return boolean;
        case Kind::Unsigned: return unsigned_value;
        case Kind::Negative: return negative_value;
        case Kind::Float: return float_value;
        case Kind::String: return string;
        case Kind::Array: {
            Json out = Json::array();
            for (const auto& item : items) out.push_back(item.to_json());
            return out;
        }
        case Kind::Object: {
            Json out = Json::object();
            for (const auto& [key, value] : members) out[key] = value.to_json();
            return out;
        }
    }
    return nullptr;
}

Result<Node> parse(std::string_view text) { return Parser(text).run(); }

Node from_value(const Json& value) {
    Node n;
    switch (value.type()) {
        case Json::value_t::null: n.kind = Node::Kind::Null; break;
        case Json::value_t::boolean:
            n.kind = Node::Kind::Bool;
            n.boolean = value.get<bool>();
            break;
        case Json::value_t::number_unsigned:
            n.kind = Node::Kind::Unsigned;
            n.unsigned_value = value.get<std::uint64_t>();
            break;
        case Json::value_t::number_integer: {
            auto v = value.get<std::int64_t>();
            if (v >= 0) {
                n.kind = Node::Kind::Unsigned;
                n.unsigned_value = static_cast<std::uint64_t>(v);
            } else {
                n.kind = Node::Kind::Negative;
                n.negative_value = v;
            }
            break;
        }
        case Json::value_t::number_float:
            n.kind = Node::Kind::Float;
            n.float_value = value.get<double>();
            break;
        case Json::value_t::string:
            n.kind = Node::Kind::String;
            n.string = value.get<std::string>();
            break;
        case Json::value_t::array:
            n.kind = Node::Kind::Array;
            n.items.reserve(value.size());
            for (const auto& item : value) n.items.push_back(from_value(item));
            break;
        case Json::value_t::object:
            n.kind = Node::Kind::Object;
            n.members.reserve(value.size());
            for (const auto& [key, member] : value.items()) n.members.emplace_back(key, from_value(member));
            break;
        default: break;
    }
    return n;
}

std::string format_error(const ReadError& error) {
    if (!error.pos.valid()) return error.message;
    return fmt::format("{} at line {} column {}", error.message, error.pos.line, error.pos.column);
}

}  // namespace orvalis::jr
