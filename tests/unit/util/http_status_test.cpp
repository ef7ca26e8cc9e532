#include "util/http_status.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

TEST(StatusText, NumberBlankAndReasonPhrase) {
    struct Case {
        int code;
        const char* expected;
    };
    const Case cases[] = {
        {100, "100 Continue"},
        {200, "200 OK"},
        {203, "203 Non-Authoritative Information"},
        {206, "206 Partial Content"},
        {301, "301 Moved Permanently"},
        {308, "308 Permanent Redirect"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {416, "416 Range Not Satisfiable"},
        {418, "418 I'm a teapot"},
        {429, "429 Too Many Requests"},
        {451, "451 Unavailable For Legal Reasons"},
        {500, "500 Internal Server Error"},
        {502, "502 Bad Gateway"},
        {503, "503 Service Unavailable"},
        {504, "504 Gateway Timeout"},
        {511, "511 Network Authentication Required"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_text(c.code), c.expected) << c.code;
}

TEST(StatusText, NumbersWithoutAStandardPhrase) {
    for (int code : {0, 99, 209, 306, 419, 420, 427, 499, 509, 599, 600, 999, -1}) {
        EXPECT_EQ(status_text(code), std::to_string(code) + " <unknown status code>");
        EXPECT_FALSE(reason_phrase(code).has_value()) << code;
    }
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace orvalis
