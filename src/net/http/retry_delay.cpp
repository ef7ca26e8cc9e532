#include "net/http/retry_delay.hpp"
#include "util/utf8.hpp"

#include <cstdlib>

namespace orvalis::net::http {
namespace {

// Upper-cases a UTF-8 locale name. Only letters that can become part of a
// marker matter: ASCII ones, and the dotless i (U+0131), whose capital is I.
std::string upper_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if (static_cast<unsigned char>(c) == 0xC4 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0xB1) {
            out += 'I';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string locale_text(const EnvLookup& env) {
    for (const char* name : {"LC_ALL", "LANG"}) {
        auto value = env(name);
        if (value && utf8::valid(*value)) return upper_case(*value);
    }
    return {};
}

bool is_slow_region(std::string_view upper_locale) {
    for (std::string_view marker : kSlowRegionMarkers) {
        if (upper_locale.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

std::uint64_t base_retry_delay_ms(bool slow_region, bool long_backoff, std::uint32_t attempt) {
    static constexpr std::uint64_t kNormal[] = {1000, 2000, 4000, 8000};
    static constexpr std::uint64_t kSlowLong[] = {2000, 5000, 10000, 20000};
    static constexpr std::uint64_t kSlowShort[] = {1500, 3500, 7500, 15000};
    const std::uint64_t* row = !slow_region ? kNormal : long_backoff ? kSlowLong : kSlowShort;
    const std::size_t column = (attempt >= 1 && attempt <= 3) ? attempt - 1 : 3;
    return row[column];
}

std::uint64_t retry_delay_ms(bool long_backoff, std::uint32_t attempt, const EnvLookup& env, Rng& rng) {
    const bool slow = is_slow_region(locale_text(env));
    return base_retry_delay_ms(slow, long_backoff, attempt) + rng.next_u16() % kJitterModulus;
}

std::uint64_t retry_delay_ms(bool long_backoff, std::uint32_t attempt) {
    return retry_delay_ms(long_backoff, attempt, process_env, thread_rng());
}

}  // namespace orvalis::net::http
