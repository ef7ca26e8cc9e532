#include "util/secret_mask.hpp"

#include <string.h>  // memmem

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace orvalis::secrets {
namespace {

// The mask reads text one character at a time, where a "%XX" escape counts
// as the one byte it stands for: a token copied out of a URL or a form body
// keeps its key, quotes and separators percent-encoded.
struct Char {
    char c = 0;
    std::size_t width = 0;  // bytes of the text it takes: 1, or 3 for "%XX"
    bool encoded = false;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Called for nearly every byte: kept inline even where the compiler would not.
[[gnu::always_inline]] inline Char char_at(std::string_view text, std::size_t at) {
    if (text[at] == '%' && at + 2 < text.size()) {
        const int high = hex_value(text[at + 1]);
        const int low = hex_value(text[at + 2]);
        if (high >= 0 && low >= 0) return {static_cast<char>(high * 16 + low), 3, true};
    }
    return {text[at], 1, false};
}

constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || is_upper(c) || (c >= '0' && c <= '9'); }
// Names of keys, options and header schemes: "mcAccessToken", "id_token",
// "x-access-token", "--accessToken".
constexpr std::array<bool, 256> kNameBytes = [] {
    std::array<bool, 256> bytes{};
    for (int c = 0; c < 256; ++c) bytes[c] = is_alnum(static_cast<char>(c)) || c == '_' || c == '-';
    return bytes;
}();
bool is_name_char(char c) { return kNameBytes[static_cast<unsigned char>(c)]; }
bool is_quote(char c) { return c == '"' || c == '\''; }
bool is_line_break(char c) { return c == '\n' || c == '\r'; }
// White space between a key and its value; '+' is a blank in a form body.
bool is_blank(Char ch) { return ch.c == ' ' || ch.c == '\t' || (ch.c == '+' && !ch.encoded); }

// Where `word` ends when the text at `at` spells it, in any letter case and
// with any of its characters percent-encoded ("x%3D" for "x=").
std::optional<std::size_t> word_end(std::string_view text, std::size_t at, std::string_view word) {
    for (char expected : word) {
        if (at >= text.size()) return std::nullopt;
        const Char ch = char_at(text, at);
        if (lower(ch.c) != lower(expected)) return std::nullopt;
        at += ch.width;
    }
    return at;
}

// A name read from the text: where it ends, how many dashes lead it (an
// option of a command line), and its last two words in lower case, split
// at '_', '-' and a lower-case letter or digit followed by a capital
// ("mcAccessToken": "access" and "token").
struct Name {
    static constexpr std::size_t kWordMax = 16;  // longer words are no key of ours
    struct Word {
        std::array<char, kWordMax> chars;  // the first `size` are set
        std::size_t size = 0;
        bool too_long = false;
        bool empty() const { return size == 0 && !too_long; }
        bool is(std::string_view word) const {
            return !too_long && size == word.size() && std::equal(word.begin(), word.end(), chars.begin());
        }
    };

    std::size_t end = 0;
    std::size_t dashes = 0;
    std::size_t words = 0;
    Word previous;
    Word last;
};

Name read_name(std::string_view text, std::size_t at) {
    Name name;
    Name::Word current;
    char before = 0;
    bool leading = true;
    auto close_word = [&] {
        if (current.empty()) return;
        name.previous = name.last;
        name.last = current;
        ++name.words;
        current.size = 0;
        current.too_long = false;
    };
    std::size_t i = at;
    while (i < text.size()) {
        const Char ch = char_at(text, i);
        if (!is_name_char(ch.c)) break;
        i += ch.width;
        if (!is_alnum(ch.c)) {  // '-' or '_'
            if (leading && ch.c == '-') ++name.dashes;
            close_word();
        } else if (leading && name.dashes == 1 && ch.c == 'D' && i < text.size() && is_alnum(char_at(text, i).c)) {
            // A Java system property, "-DxstsToken=X": "-D" is the option,
            // what follows it the key.
            leading = false;
            before = '-';
            continue;
        } else {
            leading = false;
            if (is_upper(ch.c) && before != 0 && !is_upper(before) && before != '-' && before != '_') close_word();
            if (current.size < Name::kWordMax) {
                current.chars[current.size++] = lower(ch.c);
            } else {
                current.too_long = true;
            }
        }
        before = ch.c;
    }
    close_word();
    name.end = i;
    return name;
}

constexpr std::uint64_t packed(std::string_view word) {
    std::uint64_t value = 0;
    for (char c : word) value = (value << 8) | static_cast<unsigned char>(lower(c));
    return value;
}

// Whether a name whose last eight letters and digits (lower case, the last
// in the lowest byte) are `last_chars` can be one kind_of() knows (a '-' or
// '_' only ends a word, as in "access_token_"): every key's last
// word ends in "token"; the schemes and the phrase are "bearer", "xbl3" (of
// "XBL3.0") and "session".
bool may_be_known(std::uint64_t last_chars) {
    const auto ends_with = [last_chars](std::string_view word) {
        const std::uint64_t bits = word.size() * 8;
        return (last_chars & ((std::uint64_t{1} << bits) - 1)) == packed(word);
    };
    return ends_with("token") || ends_with("bearer") || ends_with("session") || ends_with("xbl3");
}

// Where the name at `at` ends, and whether it may be one kind_of() knows.
// Most names in a log are none of those: they are passed over here, in one
// tight pass over their bytes, without being split into words.
struct NameExtent {
    std::size_t end = 0;
    bool may_be_known = false;
};

NameExtent extent_of_name(std::string_view text, std::size_t at) {
    std::size_t i = at;
    while (i < text.size() && is_name_char(text[i])) ++i;
    std::uint64_t last_chars = 0;
    if (i < text.size() && text[i] == '%' && is_name_char(char_at(text, i).c)) {
        // An escaped character inside the name ("access%5Ftoken"): read it all, decoded.
        i = at;
        while (i < text.size()) {
            const Char ch = char_at(text, i);
            if (!is_name_char(ch.c)) break;
            if (is_alnum(ch.c)) last_chars = (last_chars << 8) | static_cast<unsigned char>(lower(ch.c));
            i += ch.width;
        }
    } else {
        std::size_t taken = 0;
        for (std::size_t k = i; k > at && taken < 8; --k) {
            const char c = text[k - 1];
            if (!is_alnum(c)) continue;
            last_chars |= std::uint64_t{static_cast<unsigned char>(lower(c))} << (8 * taken++);
        }
    }
    return {i, may_be_known(last_chars)};
}

// What a name says about the text after it.
enum class NameKind {
    None,
    TokenKey,   // accessToken, refresh_token, id_token, bearer_token, identityToken, xblToken, xstsToken,
                // with any prefix; the oldest game's "--session token:<token>:<uuid>"
    BareToken,  // "Token" alone: a key only when quoted or followed by '=' (the Xbox answers' "Token")
    Bearer,     // the Authorization scheme: "Bearer X"
    Session,    // the old game's "(Session ID is X)"
    Xbox,       // the Xbox Authorization scheme: "XBL3.0 x=<user hash>;<token>"
};

NameKind kind_of(const Name& name) {
    // "xbl" and "xsts": the names the launcher's own sign-in commands give the Xbox tokens.
    static constexpr std::array<std::string_view, 7> kTokenKinds = {"access", "refresh", "id",  "bearer",
                                                                    "identity", "xbl", "xsts"};
    static constexpr std::array<std::string_view, 7> kJoined = {"accesstoken",   "refreshtoken", "idtoken",
                                                                "bearertoken",   "identitytoken", "xbltoken",
                                                                "xststoken"};
    if (name.words == 0) return NameKind::None;
    if (name.last.is("token")) {
        if (name.words == 1) return name.dashes > 0 ? NameKind::TokenKey : NameKind::BareToken;
        for (std::string_view kind : kTokenKinds) {
            if (name.previous.is(kind)) return NameKind::TokenKey;
        }
        return NameKind::None;
    }
    for (std::string_view joined : kJoined) {
        if (name.last.is(joined)) return NameKind::TokenKey;
    }
    if (name.words == 1 && name.dashes > 0 && name.last.is("session")) return NameKind::TokenKey;
    if (name.words == 1 && name.dashes == 0) {
        if (name.last.is("bearer")) return NameKind::Bearer;
        if (name.last.is("session")) return NameKind::Session;
        if (name.last.is("xbl3")) return NameKind::Xbox;
    }
    return NameKind::None;
}

// Skips blanks and at most one line break (a value wrapped onto the next
// line); answers the position after them.
std::size_t skip_blanks(std::string_view text, std::size_t at) {
    bool broke = false;
    while (at < text.size()) {
        const Char ch = char_at(text, at);
        if (is_blank(ch)) {
            at += ch.width;
        } else if (is_line_break(ch.c) && !ch.encoded && !broke) {
            at += (ch.c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
            broke = true;
        } else {
            break;
        }
    }
    return at;
}

struct ValueRules {
    bool stop_at_paren = false;  // "(Session ID is X)"
    bool refuse_option = false;  // after "--accessToken" without '=', "--version" is no value
};

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool masked = false;  // false: already "[REDACTED…]", nothing to replace
};

// Where a bare value ends: at white space, a quote or the punctuation that
// follows a value in JSON, query strings and log lines. A JSON escape that
// stands for an ordinary character ("\/", "\u002f") is part of the value.
bool ends_bare_value(char c, const ValueRules& rules) {
    switch (c) {
        case ' ': case '\t': case '\r': case '\n': case '"': case '\'': case '&': case ',': case '}':
        case ']': case '<': case '>':
            return true;
        case ';':
            return true;
        case ')':
            return rules.stop_at_paren;
        default:
            return static_cast<unsigned char>(c) < 0x20;
    }
}

// The width of the JSON escape at `at` (a backslash) when it stands for a
// character the value goes on with, else 0.
std::size_t value_escape_width(std::string_view text, std::size_t at, const ValueRules& rules) {
    const Char slash = char_at(text, at);
    std::size_t next = at + slash.width;
    if (next >= text.size()) return 0;
    const Char escaped = char_at(text, next);
    if (escaped.c == '/') return slash.width + escaped.width;
    if (escaped.c != 'u') return 0;
    next += escaped.width;
    int code = 0;
    for (int k = 0; k < 4; ++k) {
        if (next >= text.size()) return 0;
        const Char digit = char_at(text, next);
        const int value = hex_value(digit.c);
        if (value < 0) return 0;
        code = code * 16 + value;
        next += digit.width;
    }
    if (code < 0x80 && (code == '\\' || ends_bare_value(static_cast<char>(code), rules))) return 0;
    return next - at;
}

// Where a mask written into the text ends: after its closing bracket
// ("[REDACTED]", "[REDACTED (19 chars)]"), looked for a few characters on.
std::size_t masked_run_end(std::string_view text, std::size_t at) {
    constexpr std::size_t kMaxMaskTail = 24;
    const std::size_t close = text.substr(at, kMaxMaskTail).find(']');
    return close == std::string_view::npos ? at : at + close + 1;
}

// The value that starts at `at`: quoted (a quote, possibly escaped once or
// more as in JSON inside a JSON string, possibly percent-encoded) up to its
// closing quote or the end of the line, else the bare word. Empty and
// structured values ('{', '[') are no value.
std::optional<Span> value_at(std::string_view text, std::size_t at, const ValueRules& rules) {
    constexpr std::string_view kMasked = "[REDACTED";  // also the launch log's "[REDACTED (n chars)]"
    constexpr std::size_t kMaxQuoteEscapes = 7;
    if (at >= text.size()) return std::nullopt;

    // An opening quote after `escapes` backslashes.
    std::size_t p = at;
    std::size_t escapes = 0;
    while (p < text.size() && escapes <= kMaxQuoteEscapes) {
        const Char ch = char_at(text, p);
        if (ch.c != '\\') break;
        ++escapes;
        p += ch.width;
    }
    const Char open = p < text.size() ? char_at(text, p) : Char{};
    if (is_quote(open.c) && escapes <= kMaxQuoteEscapes) {
        const std::size_t begin = p + open.width;
        if (text.compare(begin, kMasked.size(), kMasked) == 0) return Span{begin, begin + kMasked.size(), false};
        // The closing quote: the same quote, written the same way, after a
        // run of backslashes that escapes it exactly as the opening one was
        // (for JSON nested n levels deep, 2^n - 1 backslashes, modulo 2^(n+1)).
        const std::size_t period = 2 * (escapes + 1);
        std::array<std::size_t, kMaxQuoteEscapes + 1> run_starts{};  // where the last backslashes began
        std::size_t run = 0;
        std::size_t i = begin;
        while (i < text.size() && !is_line_break(text[i])) {
            const Char ch = char_at(text, i);
            if (ch.c == open.c && ch.encoded == open.encoded && run % period == escapes) {
                const std::size_t end = escapes == 0 ? i : run_starts[(run - escapes) % run_starts.size()];
                if (end == begin) return std::nullopt;
                return Span{begin, end, true};
            }
            if (ch.c == '\\') {
                run_starts[run % run_starts.size()] = i;
                ++run;
            } else {
                run = 0;
            }
            i += ch.width;
        }
        if (i == begin) return std::nullopt;
        return Span{begin, i, true};  // no closing quote on this line: all of it
    }

    const Char first = char_at(text, at);
    if (first.c == '{' || first.c == '[') {
        if (text.compare(at, kMasked.size(), kMasked) == 0) return Span{at, at + kMasked.size(), false};
        return std::nullopt;
    }
    if (rules.refuse_option && first.c == '-') return std::nullopt;
    std::size_t i = at;
    while (i < text.size()) {
        const Char ch = char_at(text, i);
        if (ch.c == '[' && text.compare(i, kMasked.size(), kMasked) == 0) {
            // A known value masked inside this one ("token:[REDACTED]:<uuid>"):
            // its brackets belong to the value.
            i = masked_run_end(text, i + kMasked.size());
            continue;
        }
        if (ch.c == '\\') {
            const std::size_t width = value_escape_width(text, i, rules);
            if (width == 0) break;
            i += width;
            continue;
        }
        if (ends_bare_value(ch.c, rules)) break;
        i += ch.width;
    }
    if (i == at) return std::nullopt;
    return Span{at, i, true};
}

std::optional<Span> marked_value(std::string_view text, const Name& name, NameKind kind);

// A bare value that starts with an Authorization scheme ("key=Bearer X",
// "{identityToken=XBL3.0 x=<user hash>;<token>}"): the scheme's whole
// credential is the key's value, not only the scheme's name.
std::optional<Span> scheme_value(std::string_view text, std::size_t at) {
    if (at >= text.size() || !is_name_char(char_at(text, at).c)) return std::nullopt;
    const Name scheme = read_name(text, at);
    const NameKind kind = kind_of(scheme);
    if (kind != NameKind::Bearer && kind != NameKind::Xbox) return std::nullopt;
    const std::optional<Span> credential = marked_value(text, scheme, kind);
    if (!credential || !credential->masked) return credential;  // none, or "Bearer [REDACTED]"
    return Span{at, credential->end, true};
}

// The value a token key at `name` holds: "key": "X", 'key' = 'X', key=X,
// key: X, \"key\":\"X\", %22key%22%3A%22X%22, --key X, -key X, --key=X,
// "--key" "X", and an argument list's "--key", "X" or [--key, X].
std::optional<Span> key_value(std::string_view text, const Name& name, NameKind kind) {
    std::size_t p = name.end;
    // The key's own closing quote, escaped or encoded or not.
    bool quoted = false;
    std::size_t q = p;
    while (q < text.size() && char_at(text, q).c == '\\') q += char_at(text, q).width;
    if (q < text.size() && is_quote(char_at(text, q).c)) {
        p = q + char_at(text, q).width;
        quoted = true;
    }
    const std::size_t after_key = p;
    p = skip_blanks(text, p);
    const bool blank = p > after_key;
    ValueRules rules;
    if (p < text.size() && (char_at(text, p).c == ':' || char_at(text, p).c == '=')) {
        const Char separator = char_at(text, p);
        if (kind == NameKind::BareToken && !quoted && separator.c != '=') return std::nullopt;  // "Unexpected token: }"
        p = skip_blanks(text, p + separator.width);
    } else if (name.dashes > 0 && (blank || (p < text.size() && char_at(text, p).c == ','))) {
        if (!blank) p = skip_blanks(text, p + char_at(text, p).width);
        rules.refuse_option = true;
    } else {
        return std::nullopt;  // the name in running text ("the accessToken expired"), not a value
    }
    if (auto credential = scheme_value(text, p)) return credential;
    return value_at(text, p, rules);
}

// The value after a scheme or phrase that itself says a secret follows.
std::optional<Span> marked_value(std::string_view text, const Name& name, NameKind kind) {
    std::size_t p = name.end;
    ValueRules rules;
    switch (kind) {
        case NameKind::Bearer: {
            const std::size_t after = skip_blanks(text, p);
            if (after == p) return std::nullopt;  // "bearer" as a word of JSON ("token_type":"bearer")
            return value_at(text, after, rules);
        }
        case NameKind::Session: {
            const auto rest = word_end(text, p, " ID is ");
            if (!rest) return std::nullopt;
            rules.stop_at_paren = true;
            return value_at(text, skip_blanks(text, *rest), rules);
        }
        case NameKind::Xbox: {
            const auto version_end = word_end(text, p, ".0");
            if (!version_end) return std::nullopt;
            const std::size_t after = skip_blanks(text, *version_end);
            if (after == *version_end) return std::nullopt;
            const auto user_hash = word_end(text, after, "x=");
            if (!user_hash) return std::nullopt;
            // The user hash, ';' and the token are one credential, and some
            // clients write a blank after the ';'.
            const auto hash = value_at(text, *user_hash, rules);
            const std::size_t separator = hash ? hash->end : *user_hash;
            if (separator >= text.size() || char_at(text, separator).c != ';') return hash;
            const auto token = value_at(text, skip_blanks(text, separator + char_at(text, separator).width), rules);
            if (!token) return hash;
            // A token masked already ("…;[REDACTED]") goes with its brackets.
            return Span{*user_hash, token->masked ? token->end : masked_run_end(text, token->end), true};
        }
        default:
            return std::nullopt;
    }
}

// The remembered values, newest last. Written by `remember` (the accounts
// store and the sign-in chain, on any thread) and read by every log line.
struct KnownSecrets {
    std::mutex mutex;
    std::vector<std::string> values;
};
KnownSecrets& known() {
    // Never destroyed: threads may log while the process exits.
    static KnownSecrets* k = new KnownSecrets();
    return *k;
}

// `text` with spans replaced by kMask as they are found (in order, not
// overlapping): one copy of the text and nothing kept per span, so a line
// packed with tokens costs about what one without does. The copy starts at
// the first span, with room for masks longer than the values they replace.
class MaskedCopy {
public:
    explicit MaskedCopy(std::string_view text) : text_(text) {}

    void replace(std::size_t begin, std::size_t end) {
        if (!started_) {
            out_.reserve(text_.size() + text_.size() / 2 + kMask.size());
            started_ = true;
        }
        out_.append(text_, copied_, begin - copied_);
        out_ += kMask;
        copied_ = end;
    }

    std::string finish() && {
        if (!started_) return std::string(text_);
        out_.append(text_, copied_, std::string_view::npos);
        return std::move(out_);
    }

private:
    std::string_view text_;
    std::string out_;
    std::size_t copied_ = 0;
    bool started_ = false;
};

// Where `value` next occurs in `text` at or after `from`.
std::size_t find_value(std::string_view text, std::string_view value, std::size_t from) {
    if (from > text.size()) return std::string_view::npos;
    // glibc's memmem skips ahead by the needle; string_view::find stops at
    // every occurrence of the first character.
    const void* at = ::memmem(text.data() + from, text.size() - from, value.data(), value.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

}  // namespace

std::string mask_token_forms(std::string_view text) {
    MaskedCopy out(text);
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%' && !is_name_char(text[i])) {
            ++i;
            continue;
        }
        const NameExtent extent = extent_of_name(text, i);
        if (extent.end == i) {  // a '%' that stands for no name character
            i += char_at(text, i).width;
            continue;
        }
        if (!extent.may_be_known) {
            i = extent.end;
            continue;
        }
        const Name name = read_name(text, i);
        const NameKind kind = kind_of(name);
        std::optional<Span> value;
        if (kind == NameKind::TokenKey || kind == NameKind::BareToken) {
            value = key_value(text, name, kind);
        } else if (kind != NameKind::None) {
            value = marked_value(text, name, kind);
        }
        if (!value) {
            i = name.end;
            continue;
        }
        if (value->masked) out.replace(value->begin, value->end);
        i = value->end;
    }
    return std::move(out).finish();
}

void remember(std::string_view value) {
    if (value.size() < kMinSecretLength) return;
    auto& k = known();
    std::lock_guard lock(k.mutex);
    auto it = std::find(k.values.begin(), k.values.end(), value);
    if (it != k.values.end()) k.values.erase(it);
    if (k.values.size() >= kMaxKnownSecrets) k.values.erase(k.values.begin());
    k.values.emplace_back(value);
}

void forget_all() {
    auto& k = known();
    std::lock_guard lock(k.mutex);
    k.values.clear();
}

std::string mask(std::string_view input) {
    // Every place a known value occurs; where two overlap (one value
    // containing another), their union is masked.
    std::vector<std::pair<std::size_t, std::size_t>> found;
    {
        auto& k = known();
        std::lock_guard lock(k.mutex);
        for (const std::string& value : k.values) {
            for (std::size_t at = find_value(input, value, 0); at != std::string_view::npos;
                 at = find_value(input, value, at + value.size())) {
                found.emplace_back(at, at + value.size());
            }
        }
    }
    if (found.empty()) return mask_token_forms(input);
    std::sort(found.begin(), found.end());
    MaskedCopy out(input);
    auto [begin, end] = found.front();
    for (const auto& span : found) {
        if (span.first <= end) {
            end = std::max(end, span.second);
        } else {
            out.replace(begin, end);
            std::tie(begin, end) = span;
        }
    }
    out.replace(begin, end);
    return mask_token_forms(std::move(out).finish());
}

namespace {
template <class J>
void mask_strings_in(J& value) {
    if (value.is_string()) {
        value = mask(value.template get_ref<const std::string&>());
    } else if (value.is_structured()) {
        for (auto& item : value) mask_strings_in(item);
    }
}
}  // namespace

void mask_strings(Json& value) { mask_strings_in(value); }
void mask_strings(OJson& value) { mask_strings_in(value); }

}  // namespace orvalis::secrets
