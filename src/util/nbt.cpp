#include "util/nbt.hpp"

#include <bit>
#include <cstring>

namespace orvalis::nbt {
namespace {

constexpr int kMaxDepth = 512;

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool take(std::size_t n, const char*& out) {
        if (bytes_.size() - pos_ < n) return false;
        out = bytes_.data() + pos_;
        pos_ += n;
        return true;
    }

    template <class T>
    bool number(T& out) {
        const char* p;
        if (!take(sizeof(T), p)) return false;
        using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                     std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                        std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
        U v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>((v << 8) | static_cast<std::uint8_t>(p[i]));
        std::memcpy(&out, &v, sizeof(T));
        return true;
    }

    Result<std::string> string() {
        std::uint16_t len;
        if (!number(len)) return fail("unexpected end of data");
        const char* p;
        if (!take(len, p)) return fail("unexpected end of data");
        return from_modified_utf8(std::string_view(p, len));
    }

    Result<std::size_t> length() {
        std::int32_t len;
        if (!number(len)) return fail("unexpected end of data");
        if (len < 0) return fail("negative length");
        if (static_cast<std::size_t>(len) > kMaxElements) return fail("list or array too long");
        return static_cast<std::size_t>(len);
    }

    template <class T>
    Result<std::vector<T>> array() {
        auto len = length();
        if (!len) return len.failure();
        if (bytes_.size() - pos_ < *len * sizeof(T)) return fail("unexpected end of data");
        std::vector<T> out(*len);
        for (auto& v : out) number(v);
        return out;
    }

    Result<Tag> payload(TagType type, int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        switch (type) {
            case TagType::Byte: return scalar<std::int8_t>();
            case TagType::Short: return scalar<std::int16_t>();
            case TagType::Int: return scalar<std::int32_t>();
            case TagType::Long: return scalar<std::int64_t>();
            case TagType::Float: return scalar<float>();
            case TagType::Double: return scalar<double>();
            case TagType::ByteArray: return wrap(array<std::int8_t>());
            case TagType::String: {
                auto s = string();
                if (!s) return s.failure();
                return Tag::string(std::move(s).value());
            }
            case TagType::List: {
                std::uint8_t element;
                if (!number(element)) return fail("unexpected end of data");
                if (element > 12) return fail("unknown tag type " + std::to_string(element));
                auto len = length();
                if (!len) return len.failure();
                List list;
                list.element_type = static_cast<TagType>(element);
                if (*len > 0 && list.element_type == TagType::End) return fail("list of end tags");
                for (std::size_t i = 0; i < *len; ++i) {
                    auto item = payload(list.element_type, depth + 1);
                    if (!item) return item.failure();
                    list.items.push_back(std::move(item).value());
                }
                return Tag::list(std::move(list));
            }
            case TagType::Compound: {
                Compound compound;
                for (;;) {
                    std::uint8_t t;
                    if (!number(t)) return fail("unexpected end of data");
                    if (t == 0) break;
                    if (t > 12) return fail("unknown tag type " + std::to_string(t));
                    auto name = string();
                    if (!name) return name.failure();
                    auto value = payload(static_cast<TagType>(t), depth + 1);
                    if (!value) return value.failure();
                    compound.emplace_back(std::move(name).value(), std::move(value).value());
                }
                return Tag::compound(std::move(compound));
            }
            case TagType::IntArray: return wrap(array<std::int32_t>());
            case TagType::LongArray: return wrap(array<std::int64_t>());
            case TagType::End: break;
        }
        return fail("unknown tag type");
    }

    bool at_end() const { return pos_ == bytes_.size(); }

private:
    template <class T>
    Result<Tag> scalar() {
        T v;
        if (!number(v)) return fail("unexpected end of data");
        return Tag{Tag::Value(v)};
    }
    template <class T>
    static Result<Tag> wrap(Result<std::vector<T>> r) {
        if (!r) return r.failure();
        return Tag{Tag::Value(std::move(r).value())};
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

class Writer {
public:
    template <class T>
    void number(T v) {
        using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                     std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                        std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
        U u;
        std::memcpy(&u, &v, sizeof(T));
        for (int i = sizeof(T) - 1; i >= 0; --i) out_ += static_cast<char>((u >> (8 * i)) & 0xFF);
    }

    Status string(std::string_view s) {
        auto m = to_modified_utf8(s);
        if (!m) return m.failure();
        if (m->size() > 0xFFFF) return fail("string too long");
        number(static_cast<std::uint16_t>(m->size()));
        out_ += *m;
        return {};
    }

    Status payload(const Tag& tag) {
        return std::visit([this](const auto& v) { return write_value(v); }, tag.value);
    }

    std::string take() { return std::move(out_); }

private:
    template <class T>
    Status write_value(const T& v) {
        if constexpr (std::is_arithmetic_v<T>) {
            number(v);
            return {};
        } else if constexpr (std::is_same_v<T, std::string>) {
            return string(v);
        } else if constexpr (std::is_same_v<T, List>) {
            number(static_cast<std::uint8_t>(v.items.empty() ? v.element_type : v.items.front().type()));
            number(static_cast<std::int32_t>(v.items.size()));
            for (const auto& item : v.items) {
                if (auto st = payload(item); !st) return st;
            }
            return {};
        } else if constexpr (std::is_same_v<T, Compound>) {
            for (const auto& [name, value] : v) {
                number(static_cast<std::uint8_t>(value.type()));
                if (auto st = string(name); !st) return st;
                if (auto st = payload(value); !st) return st;
            }
            number(static_cast<std::uint8_t>(0));
            return {};
        } else {
            // Arrays.
            number(static_cast<std::int32_t>(v.size()));
            for (auto x : v) number(x);
            return {};
        }
    }

    std::string out_;
};

}  // namespace

Result<std::string> to_modified_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    auto put3 = [&out](std::uint32_t cp) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0) {
            out += "\xC0\x80";
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            out.append(s, i, 2);
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            out.append(s, i, 3);
            i += 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            std::uint32_t cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                               ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                               (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            cp -= 0x10000;
            put3(0xD800 + (cp >> 10));
            put3(0xDC00 + (cp & 0x3FF));
            i += 4;
        } else {
            return fail("invalid UTF-8 in string");
        }
    }
    return out;
}

Result<std::string> from_modified_utf8(std::string_view m) {
    std::string out;
    out.reserve(m.size());
    std::size_t i = 0;
    auto cont = [&](std::size_t k) { return k < m.size() && (static_cast<unsigned char>(m[k]) & 0xC0) == 0x80; };
    while (i < m.size()) {
        unsigned char c = static_cast<unsigned char>(m[i]);
        if (c < 0x80) {
            if (c == 0) return fail("invalid modified UTF-8: raw NUL");
            out += static_cast<char>(c);
            ++i;
        } else if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
            std::uint32_t cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(m[i + 1]) & 0x3Fu);
            if (cp == 0) {
                out += '\0';
            } else {
                out.append(m, i, 2);
            }
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            std::uint32_t cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(m[i + 1]) & 0x3Fu) << 6) |
                               (static_cast<unsigned char>(m[i + 2]) & 0x3Fu);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                std::size_t j = i + 3;
                if (j + 2 < m.size() && static_cast<unsigned char>(m[j]) == 0xED && cont(j + 1) && cont(j + 2)) {
                    std::uint32_t low = ((0x0Du) << 12) | ((static_cast<unsigned char>(m[j + 1]) & 0x3Fu) << 6) |
                                        (static_cast<unsigned char>(m[j + 2]) & 0x3Fu);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        std::uint32_t full = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        out += static_cast<char>(0xF0 | (full >> 18));
                        out += static_cast<char>(0x80 | ((full >> 12) & 0x3F));
                        out += static_cast<char>(0x80 | ((full >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (full & 0x3F));
                        i = j + 3;
                        continue;
                    }
                }
                return fail("invalid modified UTF-8: lone surrogate");
            }
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("invalid modified UTF-8: lone surrogate");
            out.append(m, i, 3);
            i += 3;
        } else {
            return fail("invalid modified UTF-8");
        }
    }
    return out;
}

Result<NamedRoot> read(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
        static_cast<unsigned char>(bytes[1]) == 0x8B) {
        return fail("compressed NBT is not supported");
    }
    Reader reader(bytes);
    std::uint8_t type;
    if (!reader.number(type)) return fail("unexpected end of data");
    if (type == 0 || type > 12) return fail("invalid root tag type " + std::to_string(type));
    auto name = reader.string();
    if (!name) return name.failure();
    auto tag = reader.payload(static_cast<TagType>(type), 0);
    if (!tag) return tag.failure();
    return NamedRoot{std::move(name).value(), std::move(tag).value()};
}

Result<std::string> write(const NamedRoot& root) {
    Writer writer;
    writer.number(static_cast<std::uint8_t>(root.tag.type()));
    if (auto st = writer.string(root.name); !st) return st.failure();
    if (auto st = writer.payload(root.tag); !st) return st.failure();
    return writer.take();
}

}  // namespace orvalis::nbt
