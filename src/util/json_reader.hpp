// Strict reading of typed records from JSON.
//
// Records are read by their declared fields: a required field that is
// missing, a field given twice, a value of the wrong JSON type or out of the
// field's integer range fails the whole read with the reader's text
// ("missing field `id`", "duplicate field `id`", "invalid type: string \"x\",
// expected u32", ...). Reading from text appends the position of the fault
// (" at line {} column {}") and refuses anything but whitespace after the
// value ("trailing characters"). A record may also be given as an array of
// its field values in field order.
//
// A record type declares itself with two static members:
//
//   struct LatestVersions {
//       std::string release, snapshot;
//       static constexpr std::string_view json_name = "LatestVersions";
//       static constexpr auto json_fields() {
//           return std::make_tuple(jr::field("release", &LatestVersions::release),
//                                  jr::field("snapshot", &LatestVersions::snapshot));
//       }
//   };
//
// std::optional members take null or a missing key as absent; fields built
// with jr::field_or(key, member, default_fn) take the default when missing.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <variant>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/json.hpp"
#include "util/json_errors.hpp"
#include "util/result.hpp"

namespace orvalis::jr {

// A position in the source text: 1-based line, column of the last byte
// consumed on that line (0 before the first). line 0 means "no position"
// (values that did not come from text).
struct Pos {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool valid() const { return line != 0; }
};

// A parsed JSON value that keeps object members in their order, repeated
// keys included, and the positions the reader's messages refer to.
struct Node {
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;  // Unsigned
    std::int64_t negative_value = 0;   // Negative
    double float_value = 0;            // Float
    std::string string;                // String
    std::vector<Node> items;           // Array
    struct Member;
    std::vector<Member> members;       // Object, in order
    std::vector<Pos> key_ends;         // Object: position after each key

    Pos before;        // last byte consumed before the value began
    Pos start;         // the value's first byte
    Pos end;           // the value's last byte
    Pos before_close;  // Array/Object: last byte consumed before the closing bracket

    bool is_null() const { return kind == Kind::Null; }
    bool is_container() const { return kind == Kind::Array || kind == Kind::Object; }
    // How the value is named in an invalid-type text.
    std::string unexpected() const;
    // The position an invalid-type or invalid-value error refers to.
    Pos type_error_pos() const { return is_container() ? before : end; }
    // The untyped value (sorted keys; a repeated key keeps its last value).
    Json to_json() const;
};

// One object member: its key and its value. (A std::pair would need Node
// complete where Node declares its members.)
struct Node::Member {
    Member(std::string key, Node value) : first(std::move(key)), second(std::move(value)) {}
    std::string first;
    Node second;
};

// Parses one JSON value followed only by whitespace. Nesting deeper than
// 127 levels fails with "recursion limit exceeded".
Result<Node> parse(std::string_view text);

// Wraps an in-memory value; the resulting nodes carry no position.
Node from_value(const Json& value);

// ---------------------------------------------------------------------------
// Reading machinery.

struct ReadError {
    std::string message;
    Pos pos;
};

template <class T>
using ReadResult = std::variant<T, ReadError>;

namespace detail {
template <class M>
inline constexpr bool is_optional = false;
template <class M>
inline constexpr bool is_optional<std::optional<M>> = true;

template <class T>
bool failed(const ReadResult<T>& r) {
    return r.index() == 1;
}
inline ReadError type_error(const Node& n, std::string_view expected) {
    return ReadError{json_errors::invalid_type(n.unexpected(), expected), n.type_error_pos()};
}
}  // namespace detail

enum class FieldMode { Required, WithDefault };

template <class C, class M>
struct Field {
    std::string_view key;
    M C::*member;
    FieldMode mode;
    M (*make_default)();
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
    return Field<C, M>{key, member, FieldMode::Required, nullptr};
}

template <class C, class M>
constexpr Field<C, M> field_or(std::string_view key, M C::*member, M (*make_default)()) {
    return Field<C, M>{key, member, FieldMode::WithDefault, make_default};
}

template <class T>
concept Record = requires {
    { T::json_name } -> std::convertible_to<std::string_view>;
    T::json_fields();
};

// Codec<T>: read from a Node / write to OJson. Specialised below for the
// kinds records use; record types use the generic record codec.
template <class T, class Enable = void>
struct Codec;

template <class T>
ReadResult<T> read_node(const Node& n) {
    return Codec<T>::read(n);
}

template <class T>
OJson write_value(const T& v) {
    return Codec<T>::write(v);
}

template <>
struct Codec<std::string> {
    static constexpr std::string_view expected = "a string";
    static ReadResult<std::string> read(const Node& n) {
        if (n.kind != Node::Kind::String) return detail::type_error(n, expected);
        return n.string;
    }
    static OJson write(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
    static constexpr std::string_view expected = "a boolean";
    static ReadResult<bool> read(const Node& n) {
        if (n.kind != Node::Kind::Bool) return detail::type_error(n, expected);
        return n.boolean;
    }
    static OJson write(bool v) { return v; }
};

template <class U>
struct UnsignedCodec {
    static constexpr std::string_view expected = sizeof(U) == 8   ? "u64"
                                                 : sizeof(U) == 4 ? "u32"
                                                 : sizeof(U) == 2 ? "u16"
                                                                  : "u8";
    static ReadResult<U> read(const Node& n) {
        if (n.kind == Node::Kind::Unsigned) {
            if (n.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<U>::max())) {
                return ReadError{json_errors::invalid_value(n.unexpected(), expected), n.end};
            }
            return static_cast<U>(n.unsigned_value);
        }
        if (n.kind == Node::Kind::Negative) {
            return ReadError{json_errors::invalid_value(n.unexpected(), expected), n.end};
        }
        return detail::type_error(n, expected);
    }
    static OJson write(U v) { return static_cast<std::uint64_t>(v); }
};
template <>
struct Codec<std::uint64_t> : UnsignedCodec<std::uint64_t> {};
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t> {};
template <>
struct Codec<std::uint16_t> : UnsignedCodec<std::uint16_t> {};
template <>
struct Codec<std::uint8_t> : UnsignedCodec<std::uint8_t> {};

template <class S>
struct SignedCodec {
    static constexpr std::string_view expected = sizeof(S) == 8 ? "i64" : "i32";
    static ReadResult<S> read(const Node& n) {
        if (n.kind == Node::Kind::Unsigned) {
            if (n.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<S>::max())) {
                return ReadError{json_errors::invalid_value(n.unexpected(), expected), n.end};
            }
            return static_cast<S>(n.unsigned_value);
        }
        if (n.kind == Node::Kind::Negative) {
            if (n.negative_value < static_cast<std::int64_t>(std::numeric_limits<S>::min())) {
                return ReadError{json_errors::invalid_value(n.unexpected(), expected), n.end};
            }
            return static_cast<S>(n.negative_value);
        }
        return detail::type_error(n, expected);
    }
    static OJson write(S v) { return static_cast<std::int64_t>(v); }
};
template <>
struct Codec<std::int64_t> : SignedCodec<std::int64_t> {};
template <>
struct Codec<std::int32_t> : SignedCodec<std::int32_t> {};

template <>
struct Codec<double> {
    static constexpr std::string_view expected = "f64";
    static ReadResult<double> read(const Node& n) {
        switch (n.kind) {
            case Node::Kind::Float: return n.float_value;
            case Node::Kind::Unsigned: return static_cast<double>(n.unsigned_value);
            case Node::Kind::Negative: return static_cast<double>(n.negative_value);
            default: return detail::type_error(n, expected);
        }
    }
    static OJson write(double v) { return v; }
};

// Any JSON value, kept as read (objects sorted by key).
template <>
struct Codec<Json> {
    static ReadResult<Json> read(const Node& n) { return n.to_json(); }
    static OJson write(const Json& v) { return OJson(v); }
};

template <class T>
struct Codec<std::optional<T>> {
    static ReadResult<std::optional<T>> read(const Node& n) {
        if (n.is_null()) return std::optional<T>{};
        auto r = Codec<T>::read(n);
        if (detail::failed(r)) return std::get<1>(std::move(r));
        return std::optional<T>(std::get<0>(std::move(r)));
    }
    static OJson write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : OJson(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
    static constexpr std::string_view expected = "a sequence";
    static ReadResult<std::vector<T>> read(const Node& n) {
        if (n.kind != Node::Kind::Array) return detail::type_error(n, expected);
        std::vector<T> out;
        out.reserve(n.items.size());
        for (const auto& item : n.items) {
            auto r = Codec<T>::read(item);
            if (detail::failed(r)) return std::get<1>(std::move(r));
            out.push_back(std::get<0>(std::move(r)));
        }
        return out;
    }
    static OJson write(const std::vector<T>& v) {
        OJson out = OJson::array();
        for (const auto& item : v) out.push_back(Codec<T>::write(item));
        return out;
    }
};

template <class MapT>
struct MapCodec {
    using V = typename MapT::mapped_type;
    static constexpr std::string_view expected = "a map";
    static ReadResult<MapT> read(const Node& n) {
        if (n.kind != Node::Kind::Object) return detail::type_error(n, expected);
        MapT out;
        for (const auto& [key, value] : n.members) {
            auto r = Codec<V>::read(value);
            if (detail::failed(r)) return std::get<1>(std::move(r));
            out.insert_or_assign(key, std::get<0>(std::move(r)));
        }
        return out;
    }
    static OJson write(const MapT& m) {
        OJson out = OJson::object();
        for (const auto& [key, value] : m) out[key] = Codec<V>::write(value);
        return out;
    }
};
template <class V>
struct Codec<std::map<std::string, V>> : MapCodec<std::map<std::string, V>> {};
template <class V>
struct Codec<std::unordered_map<std::string, V>> : MapCodec<std::unordered_map<std::string, V>> {};

// Records: object form (keys) or array form (values in field order).
template <Record T>
struct Codec<T> {
    static constexpr auto fields = T::json_fields();
    static constexpr std::size_t field_count = std::tuple_size_v<decltype(fields)>;

    static std::string expected() { return "struct " + std::string(T::json_name); }
    static std::string array_expected() {
        return "struct " + std::string(T::json_name) + " with " + std::to_string(field_count) +
               (field_count == 1 ? " element" : " elements");
    }

    static ReadResult<T> read(const Node& n) {
        if (n.kind == Node::Kind::Object) return read_object(n);
        if (n.kind == Node::Kind::Array) return read_array(n);
        return detail::type_error(n, expected());
    }

    static OJson write(const T& v) {
        OJson out = OJson::object();
        std::apply([&](const auto&... f) { ((out[std::string(f.key)] = write_value(v.*(f.member))), ...); },
                   fields);
        return out;
    }

private:
    static ReadResult<T> read_object(const Node& n) {
        T out{};
        std::array<bool, field_count> seen{};
        std::optional<ReadError> error;
        for (std::size_t m = 0; m < n.members.size() && !error; ++m) {
            // Named references, not a structured binding: the lambda below
            // captures them.
            const std::string& key = n.members[m].first;
            const Node& value = n.members[m].second;
            std::size_t index = 0;
            std::apply(
                [&](const auto&... f) {
                    (
                        [&] {
                            std::size_t i = index++;
                            if (error || f.key != key) return;
                            if (seen[i]) {
                                error = ReadError{json_errors::duplicate_field(f.key),
                                                  m < n.key_ends.size() ? n.key_ends[m] : Pos{}};
                                return;
                            }
                            seen[i] = true;
                            using M = std::remove_cvref_t<decltype(out.*(f.member))>;
                            auto r = Codec<M>::read(value);
                            if (detail::failed(r)) {
                                error = std::get<1>(std::move(r));
                                return;
                            }
                            out.*(f.member) = std::get<0>(std::move(r));
                        }(),
                        ...);
                },
                fields);
        }
        if (error) return *error;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        std::size_t i = index++;
                        if (error || seen[i]) return;
                        using M = std::remove_cvref_t<decltype(out.*(f.member))>;
                        if (f.mode == FieldMode::WithDefault) {
                            out.*(f.member) = f.make_default();
                        } else if constexpr (detail::is_optional<M>) {
                            out.*(f.member) = M{};
                        } else {
                            // Reading stopped at the closing brace, like every other
                            // read error's position names the last byte read.
                            error = ReadError{json_errors::missing_field(f.key), n.end};
                        }
                    }(),
                    ...);
            },
            fields);
        if (error) return *error;
        return out;
    }

    static ReadResult<T> read_array(const Node& n) {
        T out{};
        std::optional<ReadError> error;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        std::size_t i = index++;
                        if (error) return;
                        if (i >= n.items.size()) {
                            if (f.mode == FieldMode::WithDefault) {
                                out.*(f.member) = f.make_default();
                            } else {
                                error = ReadError{json_errors::invalid_length(i, array_expected()), n.before_close};
                            }
                            return;
                        }
                        using M = std::remove_cvref_t<decltype(out.*(f.member))>;
                        auto r = Codec<M>::read(n.items[i]);
                        if (detail::failed(r)) {
                            error = std::get<1>(std::move(r));
                            return;
                        }
                        out.*(f.member) = std::get<0>(std::move(r));
                    }(),
                    ...);
            },
            fields);
        if (error) return *error;
        if (n.items.size() > field_count) {
            if (n.end.valid()) return ReadError{"trailing characters", n.items[field_count].start};
            return ReadError{json_errors::invalid_length(n.items.size(), "fewer elements in array"), Pos{}};
        }
        return out;
    }
};

// Formats a read error: the message, with its position when it has one.
std::string format_error(const ReadError& error);

// ---------------------------------------------------------------------------
// Entry points.

// Reads a record (or any codec type) from a parsed node.
template <class T>
Result<T> read(const Node& n) {
    auto r = Codec<T>::read(n);
    if (detail::failed(r)) return fail(format_error(std::get<1>(r)));
    return std::get<0>(std::move(r));
}

// Parses text and reads it; syntax errors and read errors carry positions.
template <class T>
Result<T> from_text(std::string_view text) {
    auto node = parse(text);
    if (!node) return node.failure();
    return read<T>(node.value());
}

// Reads from an in-memory value (no positions).
template <class T>
Result<T> from_json(const Json& value) {
    return read<T>(from_value(value));
}

// Writes a record with its fields in declaration order.
template <class T>
OJson to_ojson(const T& value) {
    return Codec<T>::write(value);
}

}  // namespace orvalis::jr
