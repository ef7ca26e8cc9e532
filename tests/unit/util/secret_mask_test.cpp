// Masking of credentials in log and report texts: each form in which an
// access or refresh token appears in the wild, the texts that must stay as
// they are, and the token values the launcher has been told about.
#include "util/secret_mask.hpp"

#include <gtest/gtest.h>

namespace orvalis::secrets {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

TEST(SecretMask, EveryFormOfAnAccessOrRefreshTokenIsMasked) {
    const Case cases[] = {
        // Command lines, as the game and its wrappers print them.
        {"Launching with --accessToken eyJhbGc.abc --version 1.7.10",
         "Launching with --accessToken [REDACTED] --version 1.7.10"},
        {"args: \"--accessToken\" \"eyJhbGc.abc\"", "args: \"--accessToken\" \"[REDACTED]\""},
        {"--accessToken=eyJhbGc.abc --demo", "--accessToken=[REDACTED] --demo"},
        {"(Session ID is token:eyJhbGc.abc:0123456789abcdef)", "(Session ID is [REDACTED])"},
        // HTTP traces of mods and of the sign-in services.
        {"> Authorization: Bearer eyJhbGc.abc", "> Authorization: Bearer [REDACTED]"},
        {"header authorization: bearer eyJhbGc.abc, next", "header authorization: bearer [REDACTED], next"},
        // JSON, compact, spaced, and inside another JSON string.
        {R"({"accessToken":"eyJhbGc.abc","expiresAt":1})", R"({"accessToken":"[REDACTED]","expiresAt":1})"},
        {R"({"access_token" : "EwBwA+abc", "token_type":"bearer"})",
         R"({"access_token" : "[REDACTED]", "token_type":"bearer"})"},
        {R"({"refreshToken": "M.C5_BAY.0.U.-Cq!x*y$$"})", R"({"refreshToken": "[REDACTED]"})"},
        {R"({"refresh_token":"M.C5_BAY.0.U.-Cq!x*y$$","scope":"x"})",
         R"({"refresh_token":"[REDACTED]","scope":"x"})"},
        {R"(body="{\"accessToken\":\"eyJhbGc.abc\"}")", R"(body="{\"accessToken\":\"[REDACTED]\"}")"},
        // Query strings and form bodies.
        {"GET /auth?accessToken=eyJhbGc.abc&x=1", "GET /auth?accessToken=[REDACTED]&x=1"},
        {"client_id=c&refresh_token=M.C5_BAY.0.U.-Cq!x&grant_type=refresh_token",
         "client_id=c&refresh_token=[REDACTED]&grant_type=refresh_token"},
        {"refreshToken=M.C5_BAY.0.U.-Cq!x", "refreshToken=[REDACTED]"},
        // key: value and key = value in a mod's own dump.
        {"accessToken: eyJhbGc.abc", "accessToken: [REDACTED]"},
        {"AccessToken = 'eyJhbGc.abc'", "AccessToken = '[REDACTED]'"},
        // Several on one line, and across lines.
        {"accessToken=a1b2c3d4 refreshToken=e5f6g7h8\nBearer i9j0k1l2",
         "accessToken=[REDACTED] refreshToken=[REDACTED]\nBearer [REDACTED]"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask(c.input), c.expected) << c.input;
}

TEST(SecretMask, TextWithoutATokenValueStaysAsItIs) {
    const std::string unchanged[] = {
        "Setting user: Steve",
        "the accessToken expired, signing in again",
        R"(Parsed OAuth response keys: ["access_token", "expires_in", "refresh_token"])",
        "access_token_type=bearer",
        "accessTokens=3",
        "--accessToken",
        "accessToken=",
        // Already masked, by this or by the launch log.
        "--accessToken [REDACTED] --version 1.21.1",
        "Creating launch config with memory: 1024MB, access_token: [REDACTED (19 chars)], offline: false",
        "Authorization: Bearer [REDACTED]",
    };
    for (const auto& text : unchanged) EXPECT_EQ(mask(text), text) << text;
}

TEST(SecretMask, KnownTokenValuesAreMaskedWherever) {
    forget_all();
    remember("eyJraWQiOiJhY2Nlc3Mi.payload.sig");
    remember("M.C5_BAY.0.U.refresh!token");
    remember("short");  // too short to be a token: never masked
    const Case cases[] = {
        {"mod debug: using eyJraWQiOiJhY2Nlc3Mi.payload.sig for skins",
         "mod debug: using [REDACTED] for skins"},
        {"stored M.C5_BAY.0.U.refresh!token twice: M.C5_BAY.0.U.refresh!token",
         "stored [REDACTED] twice: [REDACTED]"},
        {"a short text", "a short text"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask(c.input), c.expected) << c.input;

    Json report = {{"message", "failed with eyJraWQiOiJhY2Nlc3Mi.payload.sig"},
                   {"metadata", {{"lines", {"Bearer abcdefgh12", "ok"}}, {"count", 2}}}};
    mask_strings(report);
    EXPECT_EQ(report, (Json{{"message", "failed with [REDACTED]"},
                            {"metadata", {{"lines", {"Bearer [REDACTED]", "ok"}}, {"count", 2}}}}));
    forget_all();
    EXPECT_EQ(mask("using eyJraWQiOiJhY2Nlc3Mi.payload.sig"), "using eyJraWQiOiJhY2Nlc3Mi.payload.sig");
}

}  // namespace
}  // namespace orvalis::secrets
