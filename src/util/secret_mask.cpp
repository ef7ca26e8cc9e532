#include "util/secret_mask.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace orvalis::secrets {
namespace {

// The names a token goes by in JSON, form bodies, query strings and
// command lines.
constexpr std::array<std::string_view, 4> kTokenKeys = {"accessToken", "access_token", "refreshToken",
                                                        "refresh_token"};

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_quote(char c) { return c == '"' || c == '\''; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `word` occurs in `text` from `from` on, ignoring ASCII case.
std::size_t find_ignoring_case(std::string_view text, std::string_view word, std::size_t from) {
    if (word.empty() || text.size() < word.size()) return std::string_view::npos;
    for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && lower(text[i + k]) == lower(word[k])) ++k;
        if (k == word.size()) return i;
    }
    return std::string_view::npos;
}

// A bare value ends at white space, a quote or the punctuation that
// separates it from what follows in JSON, query strings and log lines.
bool ends_bare_value(char c, bool stop_at_paren) {
    switch (c) {
        case ' ': case '\t': case '\r': case '\n': case '"': case '\'': case '\\': case '&': case ',':
        case ';': case '}': case ']': case '<': case '>':
            return true;
        case ')':
            return stop_at_paren;
        default:
            return false;
    }
}

// Masks the value that starts at `at` (after its separators): quoted (a
// quote, possibly escaped as in JSON inside a string) up to the closing
// quote, else up to the end of the bare word. Answers where to go on.
std::size_t mask_value_at(std::string& text, std::size_t at, bool stop_at_paren) {
    std::size_t value = at;
    char quote = 0;
    if (value + 1 < text.size() && text[value] == '\\' && is_quote(text[value + 1])) {
        quote = text[value + 1];
        value += 2;
    } else if (value < text.size() && is_quote(text[value])) {
        quote = text[value];
        value += 1;
    }
    // Already masked (here or by the launch log's "[REDACTED (n chars)]").
    constexpr std::string_view kMasked = "[REDACTED";
    if (text.compare(value, kMasked.size(), kMasked) == 0) return value + kMasked.size();
    std::size_t end = value;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r' &&
           (quote ? text[end] != quote && text[end] != '\\' : !ends_bare_value(text[end], stop_at_paren))) {
        ++end;
    }
    if (end == value) return end;
    text.replace(value, end - value, kMask);
    return value + kMask.size();
}

// "key": "X", "key":"X", key=X, key: X, \"key\":\"X\", --key X, --key=X.
void mask_key_forms(std::string& text, std::string_view key) {
    std::size_t from = 0;
    for (;;) {
        std::size_t at = find_ignoring_case(text, key, from);
        if (at == std::string::npos) return;
        from = at + key.size();
        if (at > 0 && is_word_char(text[at - 1])) continue;
        std::size_t pos = at + key.size();
        if (pos < text.size() && is_word_char(text[pos])) continue;  // accessTokens, access_token_type
        const bool option = at >= 2 && text.compare(at - 2, 2, "--") == 0;
        // The key's own closing quote, escaped or not.
        if (pos + 1 < text.size() && text[pos] == '\\' && is_quote(text[pos + 1])) {
            pos += 2;
        } else if (pos < text.size() && is_quote(text[pos])) {
            pos += 1;
        }
        std::size_t blanks = pos;
        while (pos < text.size() && is_blank(text[pos])) ++pos;
        if (pos < text.size() && (text[pos] == ':' || text[pos] == '=')) {
            ++pos;
            while (pos < text.size() && is_blank(text[pos])) ++pos;
        } else if (!(option && pos > blanks)) {
            continue;  // the name in running text ("the accessToken expired"), not a value
        }
        from = mask_value_at(text, pos, false);
    }
}

// "{marker}X" where the marker itself says a secret follows.
void mask_after(std::string& text, std::string_view marker, bool stop_at_paren) {
    std::size_t from = 0;
    for (;;) {
        std::size_t at = find_ignoring_case(text, marker, from);
        if (at == std::string::npos) return;
        from = at + marker.size();
        if (at > 0 && is_word_char(text[at - 1]) && is_word_char(marker.front())) continue;
        std::size_t pos = from;
        while (pos < text.size() && is_blank(text[pos])) ++pos;
        from = std::max(from, mask_value_at(text, pos, stop_at_paren));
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

}  // namespace

std::string mask_token_forms(std::string_view input) {
    std::string text(input);
    for (std::string_view key : kTokenKeys) mask_key_forms(text, key);
    mask_after(text, "Bearer ", false);
    mask_after(text, "Session ID is ", true);
    return text;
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
    std::string text(input);
    {
        auto& k = known();
        std::lock_guard lock(k.mutex);
        // Longest first, so a value that contains another is masked whole.
        std::vector<const std::string*> values;
        for (const auto& v : k.values) values.push_back(&v);
        std::sort(values.begin(), values.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
        for (const std::string* value : values) {
            for (std::size_t at = text.find(*value); at != std::string::npos; at = text.find(*value, at)) {
                text.replace(at, value->size(), kMask);
                at += kMask.size();
            }
        }
    }
    return mask_token_forms(text);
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
