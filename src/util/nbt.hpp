// The game's NBT format (Java Edition, uncompressed, big-endian): a tree of
// named tags. Strings use Java's modified UTF-8 on disk and UTF-8 in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace orvalis::nbt {

enum class TagType : std::uint8_t {
    End = 0,
    Byte = 1,
    Short = 2,
    Int = 3,
    Long = 4,
    Float = 5,
    Double = 6,
    ByteArray = 7,
    String = 8,
    List = 9,
    Compound = 10,
    IntArray = 11,
    LongArray = 12,
};

struct Tag;

// Members in file order; a name may repeat only in malformed files, which
// the readers of specific files refuse.
using Compound = std::vector<std::pair<std::string, Tag>>;

struct List {
    TagType element_type = TagType::End;
    std::vector<Tag> items;
};

struct Tag {
    using Value = std::variant<std::int8_t, std::int16_t, std::int32_t, std::int64_t, float, double,
                               std::vector<std::int8_t>, std::string, List, Compound, std::vector<std::int32_t>,
                               std::vector<std::int64_t>>;
    Value value;

    TagType type() const { return static_cast<TagType>(value.index() + 1); }

    static Tag string(std::string s) { return Tag{Value(std::in_place_index<7>, std::move(s))}; }
    static Tag compound(Compound c) { return Tag{Value(std::in_place_index<9>, std::move(c))}; }
    static Tag list(List l) { return Tag{Value(std::in_place_index<8>, std::move(l))}; }

    const std::string* as_string() const { return std::get_if<std::string>(&value); }
    const Compound* as_compound() const { return std::get_if<Compound>(&value); }
    const List* as_list() const { return std::get_if<List>(&value); }
};

// The longest list or array a reader accepts.
inline constexpr std::size_t kMaxElements = 10'000'000;

struct NamedRoot {
    std::string name;
    Tag tag;
};

// Reads one named root tag (normally a compound). Gzip input, truncated
// data, unknown tag types, lists over kMaxElements and nesting deeper than
// 512 levels are refused.
Result<NamedRoot> read(std::string_view bytes);

// Writes one named root tag.
Result<std::string> write(const NamedRoot& root);

// Java's modified UTF-8 from UTF-8 (NUL as C0 80, supplementary characters
// as two 3-byte surrogate halves), and back.
Result<std::string> to_modified_utf8(std::string_view utf8);
Result<std::string> from_modified_utf8(std::string_view mutf8);

}  // namespace orvalis::nbt
