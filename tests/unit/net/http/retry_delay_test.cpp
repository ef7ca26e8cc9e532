#include "net/http/retry_delay.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace orvalis::net::http {
namespace {

// Answers the same number every time.
class FixedRng final : public Rng {
public:
    explicit FixedRng(std::uint64_t value) : value_(value) {}
    std::uint64_t next_u64() override { return value_; }

private:
    std::uint64_t value_;
};

// An environment made of the given variables; absent names are unset.
EnvLookup environment(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(RetryDelay, BaseTablePerRegionFlagAndRetry) {
    struct Case {
        bool slow;
        bool long_backoff;
        std::uint32_t attempt;
        std::uint64_t expected;
    };
    const Case cases[] = {
        // normal region: the flag changes nothing
        {false, true, 1, 1000}, {false, true, 2, 2000}, {false, true, 3, 4000}, {false, true, 4, 8000},
        {false, false, 1, 1000}, {false, false, 2, 2000}, {false, false, 3, 4000}, {false, false, 4, 8000},
        {false, true, 0, 8000}, {false, false, 0, 8000}, {false, false, 99, 8000}, {false, true, 4294967295u, 8000},
        // slow region, long back-off
        {true, true, 1, 2000}, {true, true, 2, 5000}, {true, true, 3, 10000}, {true, true, 4, 20000},
        {true, true, 0, 20000}, {true, true, 1000, 20000},
        // slow region, short back-off
        {true, false, 1, 1500}, {true, false, 2, 3500}, {true, false, 3, 7500}, {true, false, 4, 15000},
        {true, false, 0, 15000}, {true, false, 4294967295u, 15000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base_retry_delay_ms(c.slow, c.long_backoff, c.attempt), c.expected)
            << "slow=" << c.slow << " long=" << c.long_backoff << " attempt=" << c.attempt;
    }
}

TEST(RetryDelay, RegionFromLocaleVariables) {
    struct Case {
        std::map<std::string, std::string> env;
        bool slow;
    };
    const Case cases[] = {
        {{}, false},
        {{{"LANG", "en_US.UTF-8"}}, false},
        {{{"LANG", "en_IN.UTF-8"}}, true},
        {{{"LANG", "pt_BR.UTF-8"}}, true},
        {{{"LANG", "id_ID"}}, true},
        {{{"LANG", "en_ID"}}, true},
        {{{"LANG", "bn_BD"}}, true},
        {{{"LANG", "ur_PK"}}, true},
        {{{"LANG", "ne_NP"}}, true},
        {{{"LANG", "si_LK"}}, true},
        {{{"LANG", "fil_PH"}}, true},
        {{{"LANG", "en_in"}}, true},            // upper-cased before matching
        {{{"LANG", "C.UTF-8@x_br"}}, true},     // matched anywhere
        {{{"LANG", "tr_TR.UTF-8"}}, false},
        {{{"LANG", "C"}}, false},
        {{{"LANG", "xx_\xc4\xb1" "d"}}, true},  // the dotless i upper-cases to I
        // LC_ALL wins over LANG when set, even empty
        {{{"LC_ALL", ""}, {"LANG", "en_IN.UTF-8"}}, false},
        {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "en_IN.UTF-8"}}, false},
        {{{"LC_ALL", "pt_BR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, true},
        // LC_ALL that is not valid Unicode is skipped
        {{{"LC_ALL", "en_IN\xff"}, {"LANG", "en_US.UTF-8"}}, false},
        {{{"LC_ALL", "\xc0\xaf"}, {"LANG", "pt_BR"}}, true},
        {{{"LC_ALL", "en_IN\xff"}}, false},
        {{{"LC_ALL", "en_IN\xed\xa0\x80"}}, false},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        const std::string locale = locale_text(environment(c.env));
        EXPECT_EQ(is_slow_region(locale), c.slow) << "locale text " << locale;
    }
}

TEST(RetryDelay, JitterIsTheLow16BitsModulo350) {
    struct Case {
        std::uint64_t random;
        std::uint64_t jitter;
    };
    const Case cases[] = {
        {0, 0}, {349, 349}, {350, 0}, {351, 1}, {0xFFFF, 65535 % 350}, {0x12340000 + 5, 5}, {~0ull, 65535 % 350},
    };
    for (const auto& c : cases) {
        FixedRng rng(c.random);
        EXPECT_EQ(retry_delay_ms(false, 1, environment({}), rng), 1000 + c.jitter) << c.random;
        EXPECT_EQ(retry_delay_ms(true, 2, environment({{"LANG", "en_IN"}}), rng), 5000 + c.jitter) << c.random;
    }
}

// Sets or unsets the locale variables for one test and restores them after.
class LocaleVariables {
public:
    LocaleVariables() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    ~LocaleVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    void set(const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LANG"};
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(RetryDelay, ReadsTheProcessEnvironmentOnEveryCall) {
    struct Case {
        const char* lc_all;
        const char* lang;
        bool long_backoff;
        std::uint32_t attempt;
        std::uint64_t low;
    };
    const Case cases[] = {
        {"", "en_IN.UTF-8", true, 1, 1000},
        {nullptr, "pt_BR.UTF-8", true, 2, 5000},
        {nullptr, "pt_BR.UTF-8", false, 2, 3500},
        {nullptr, "en_US.UTF-8", true, 0, 8000},
        {nullptr, "id_ID", true, 0, 20000},
        {nullptr, "en_US.UTF-8", false, 4, 8000},
        {nullptr, "en_ID", false, 4, 15000},
        {nullptr, nullptr, false, 3, 4000},
    };
    LocaleVariables guard;
    for (const auto& c : cases) {
        guard.set("LC_ALL", c.lc_all);
        guard.set("LANG", c.lang);
        for (int draw = 0; draw < 200; ++draw) {
            const std::uint64_t delay = retry_delay_ms(c.long_backoff, c.attempt);
            ASSERT_GE(delay, c.low) << (c.lang ? c.lang : "(no LANG)");
            ASSERT_LE(delay, c.low + 349) << (c.lang ? c.lang : "(no LANG)");
        }
    }
}

}  // namespace
}  // namespace orvalis::net::http
