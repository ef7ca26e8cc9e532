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

// One form of a token in some text: what the mask makes of it, and the
// secret that must be gone from it ("" for text that holds no secret and
// comes back as it is).
struct FormCase {
    std::string input;
    std::string expected;
    std::string secret;
};

TEST(SecretMask, EveryFormOfATokenIsMaskedToItsEndAndOrdinaryTextIsKept) {
    const FormCase cases[] = {
        // Command lines, as the game and its wrappers print them.
        {"Launching with --accessToken eyJhbGc.abc --version 1.7.10",
         "Launching with --accessToken [REDACTED] --version 1.7.10", "eyJhbGc.abc"},
        {"args: \"--accessToken\" \"eyJhbGc.abc\"", "args: \"--accessToken\" \"[REDACTED]\"", "eyJhbGc.abc"},
        {"--accessToken=eyJhbGc.abc --demo", "--accessToken=[REDACTED] --demo", "eyJhbGc.abc"},
        {"java -Xmx2G net.minecraft.launchwrapper.Launch -accessToken eyJhbGc.abc -uuid 0c7a",
         "java -Xmx2G net.minecraft.launchwrapper.Launch -accessToken [REDACTED] -uuid 0c7a", "eyJhbGc.abc"},
        {"(Session ID is token:eyJhbGc.abc:0123456789abcdef)", "(Session ID is [REDACTED])", "eyJhbGc.abc"},
        // HTTP traces of mods and of the sign-in services.
        {"> Authorization: Bearer eyJhbGc.abc", "> Authorization: Bearer [REDACTED]", "eyJhbGc.abc"},
        {"header authorization: bearer eyJhbGc.abc, next", "header authorization: bearer [REDACTED], next",
         "eyJhbGc.abc"},
        {"Authorization: Bearer\teyJhbGc.abc", "Authorization: Bearer\t[REDACTED]", "eyJhbGc.abc"},
        {"> Authorization: XBL3.0 x=2535405290213345;eyJlbmMiOiJBMTI4.xsts+token/sig==",
         "> Authorization: XBL3.0 x=[REDACTED]", "eyJlbmMiOiJBMTI4.xsts+token/sig=="},
        {"> X-Access-Token: eyJhbGc.abc", "> X-Access-Token: [REDACTED]", "eyJhbGc.abc"},
        // JSON, compact, spaced, pretty-printed and inside another JSON string.
        {R"({"accessToken":"eyJhbGc.abc","expiresAt":1})", R"({"accessToken":"[REDACTED]","expiresAt":1})",
         "eyJhbGc.abc"},
        {R"({"access_token" : "EwBwA+abc", "token_type":"bearer"})",
         R"({"access_token" : "[REDACTED]", "token_type":"bearer"})", "EwBwA+abc"},
        {R"({"refreshToken": "M.C5_BAY.0.U.-Cq!x*y$$"})", R"({"refreshToken": "[REDACTED]"})",
         "M.C5_BAY.0.U.-Cq!x*y$$"},
        {R"({"refresh_token":"M.C5_BAY.0.U.-Cq!x*y$$","scope":"x"})", R"({"refresh_token":"[REDACTED]","scope":"x"})",
         "M.C5_BAY.0.U.-Cq!x*y$$"},
        {R"(body="{\"accessToken\":\"eyJhbGc.abc\"}")", R"(body="{\"accessToken\":\"[REDACTED]\"}")", "eyJhbGc.abc"},
        {"{\n  \"accessToken\":\n    \"eyJhbGc.abc\"\n}", "{\n  \"accessToken\":\n    \"[REDACTED]\"\n}", "eyJhbGc.abc"},
        {R"({"IssueInstant":"2024-05-01T10:00:00.0Z","Token":"eyJ.xbox-user.sig","DisplayClaims":{"xui":[{"uhs":"2535405290213345"}]}})",
         R"({"IssueInstant":"2024-05-01T10:00:00.0Z","Token":"[REDACTED]","DisplayClaims":{"xui":[{"uhs":"2535405290213345"}]}})",
         "eyJ.xbox-user.sig"},
        {R"({"identityToken":"XBL3.0 x=2535405290213345;eyJ.xsts.sig"})", R"({"identityToken":"[REDACTED]"})",
         "eyJ.xsts.sig"},
        {R"({"id_token":"eyJ0eXAiOiJKV1Qi.id.sig","token_type":"Bearer"})",
         R"({"id_token":"[REDACTED]","token_type":"Bearer"})", "eyJ0eXAiOiJKV1Qi.id.sig"},
        // A value holding JSON escapes is masked to its closing quote.
        {R"({"access_token":"EwBwA+ab\/cd\/ef==","expires_in":3600})",
         R"({"access_token":"[REDACTED]","expires_in":3600})", "cd"},
        {R"({"access_token":"EwBwA+ab\u002fcd\u002Fef==","x":1})", R"({"access_token":"[REDACTED]","x":1})", "cd"},
        {R"({"access_token":"EwB\"quoted\"tail","x":1})", R"({"access_token":"[REDACTED]","x":1})", "tail"},
        {R"(body="{\"access_token\":\"EwBwA+ab\\/cd==\"}")", R"(body="{\"access_token\":\"[REDACTED]\"}")", "cd=="},
        {R"({"Authorization":"Bearer EwBwA+ab\/cd==","Host":"x"})", R"({"Authorization":"Bearer [REDACTED]","Host":"x"})",
         "cd=="},
        // Prefixed and spelt-out key names.
        {"mcAccessToken=eyJhbGc.abc", "mcAccessToken=[REDACTED]", "eyJhbGc.abc"},
        {"minecraft_access_token: eyJhbGc.abc", "minecraft_access_token: [REDACTED]", "eyJhbGc.abc"},
        {"access-token=eyJhbGc.abc;path=/", "access-token=[REDACTED];path=/", "eyJhbGc.abc"},
        {"bearer_token = 'eyJhbGc.abc'", "bearer_token = '[REDACTED]'", "eyJhbGc.abc"},
        {"MINECRAFT_ACCESS_TOKEN=eyJhbGc.abc", "MINECRAFT_ACCESS_TOKEN=[REDACTED]", "eyJhbGc.abc"},
        // Query strings, form bodies and URL-encoded JSON.
        {"GET /auth?accessToken=eyJhbGc.abc&x=1", "GET /auth?accessToken=[REDACTED]&x=1", "eyJhbGc.abc"},
        {"client_id=c&refresh_token=M.C5_BAY.0.U.-Cq!x&grant_type=refresh_token",
         "client_id=c&refresh_token=[REDACTED]&grant_type=refresh_token", "M.C5_BAY.0.U.-Cq!x"},
        {"refreshToken=M.C5_BAY.0.U.-Cq!x", "refreshToken=[REDACTED]", "M.C5_BAY.0.U.-Cq!x"},
        {"GET /x?access_token=EwBwA%2Bab%2Fcd%3D%3D&state=1", "GET /x?access_token=[REDACTED]&state=1",
         "EwBwA%2Bab%2Fcd%3D%3D"},
        {"GET /x?access%5Ftoken=EwBwA%2Bab&state=1", "GET /x?access%5Ftoken=[REDACTED]&state=1", "EwBwA%2Bab"},
        {"return=%2Fdone%3Frefresh_token%3DM.C5_BAY.0.U.x%26scope%3Dx",
         "return=%2Fdone%3Frefresh_token%3D[REDACTED]%26scope%3Dx", "M.C5_BAY.0.U.x"},
        {"data=%7B%22token_type%22%3A%22bearer%22%2C%22access_token%22%3A%22EwBwA%2Bab%2Fcd%3D%3D%22%2C%22expires_in%22%3A3600%7D",
         "data=%7B%22token_type%22%3A%22bearer%22%2C%22access_token%22%3A%22[REDACTED]%22%2C%22expires_in%22%3A3600%7D",
         "EwBwA%2Bab%2Fcd%3D%3D"},
        {"GET /session?token=eyJhbGc.abc&x=1", "GET /session?token=[REDACTED]&x=1", "eyJhbGc.abc"},
        // key: value and key = value in a mod's own dump, also with the
        // value on the next line.
        {"accessToken: eyJhbGc.abc", "accessToken: [REDACTED]", "eyJhbGc.abc"},
        {"AccessToken = 'eyJhbGc.abc'", "AccessToken = '[REDACTED]'", "eyJhbGc.abc"},
        {"accessToken:\neyJhbGc.abc", "accessToken:\n[REDACTED]", "eyJhbGc.abc"},
        {"--accessToken\r\n  eyJhbGc.abc --version 1.21", "--accessToken\r\n  [REDACTED] --version 1.21", "eyJhbGc.abc"},
        // A bare value that starts with an Authorization scheme: the scheme's
        // whole credential, as a Java map, a mod's dump or a form body holds it.
        {"identityToken: XBL3.0 x=2535405290213345;eyJ.xsts.sig", "identityToken: [REDACTED]", "eyJ.xsts.sig"},
        // A blank after the ';' does not end the credential: the token follows it.
        {"identityToken: XBL3.0 x=2535405290213345; eyJ.xsts.sig", "identityToken: [REDACTED]", "eyJ.xsts.sig"},
        {"> Authorization: XBL3.0 x=2535405290213345;  eyJ.xsts.sig\n< 200", "> Authorization: XBL3.0 x=[REDACTED]\n< 200",
         "eyJ.xsts.sig"},
        {R"({"identityToken":"XBL3.0 x=2535405290213345; eyJ.xsts.sig"})", R"({"identityToken":"[REDACTED]"})",
         "eyJ.xsts.sig"},
        {"{identityToken=XBL3.0 x=2535405290213345;eyJ.xsts.sig, notAfter=2024-05-02}",
         "{identityToken=[REDACTED], notAfter=2024-05-02}", "eyJ.xsts.sig"},
        {"identityToken=XBL3.0+x%3D2535405290213345%3BeyJ.xsts.sig&relyingParty=x",
         "identityToken=[REDACTED]&relyingParty=x", "eyJ.xsts.sig"},
        {"%7BidentityToken%3DXBL3.0%20x%3D2535405290213345%3BeyJ.xsts.sig%7D", "%7BidentityToken%3D[REDACTED]%7D",
         "eyJ.xsts.sig"},
        {"{bearer_token=Bearer eyJhbGc.abc}", "{bearer_token=[REDACTED]}", "eyJhbGc.abc"},
        {"accessToken: Bearer eyJhbGc.abc, expires=3600", "accessToken: [REDACTED], expires=3600", "eyJhbGc.abc"},
        {"access_token=Bearer+eyJhbGc.abc&x=1", "access_token=[REDACTED]&x=1", "eyJhbGc.abc"},
        {"access_token=Bearer%20eyJhbGc.abc&x=1", "access_token=[REDACTED]&x=1", "eyJhbGc.abc"},
        {"accessToken: Bearer", "accessToken: [REDACTED]", "Bearer"},
        // The launcher's own argument names for the Xbox tokens, and the
        // session option of the oldest game versions.
        {R"({"xblToken":"eyJ.xbox-user.sig"})", R"({"xblToken":"[REDACTED]"})", "eyJ.xbox-user.sig"},
        {R"({"xstsToken":"eyJ.xsts.sig","userHash":"2535405290213345"})",
         R"({"xstsToken":"[REDACTED]","userHash":"2535405290213345"})", "eyJ.xsts.sig"},
        {"authenticate_xsts xblToken=eyJ.xbox-user.sig", "authenticate_xsts xblToken=[REDACTED]", "eyJ.xbox-user.sig"},
        {"xsts_token: eyJ.xsts.sig", "xsts_token: [REDACTED]", "eyJ.xsts.sig"},
        // A Java system property on a command line: "-D" is the option, the
        // rest the key.
        {"java -DxstsToken=eyJ.xsts.sig -Xmx2G", "java -DxstsToken=[REDACTED] -Xmx2G", "eyJ.xsts.sig"},
        {"\"-DaccessToken=eyJhbGc.abc\" \"-cp\"", "\"-DaccessToken=[REDACTED]\" \"-cp\"", "eyJhbGc.abc"},
        {"-Daccess_token=eyJhbGc.abc", "-Daccess_token=[REDACTED]", "eyJhbGc.abc"},
        {"net.minecraft.client.Minecraft --session token:eyJhbGc.abc:0123456789abcdef --version 1.5.2",
         "net.minecraft.client.Minecraft --session [REDACTED] --version 1.5.2", "eyJhbGc.abc"},
        {"--session=token:eyJhbGc.abc:0123456789abcdef", "--session=[REDACTED]", "eyJhbGc.abc"},
        {R"(args: ["--session", "token:eyJhbGc.abc:0123456789abcdef"])", R"(args: ["--session", "[REDACTED]"])",
         "eyJhbGc.abc"},
        {"Launch args: [--username, Steve, --session, token:eyJhbGc.abc:0123456789abcdef, --version, 1.5.2]",
         "Launch args: [--username, Steve, --session, [REDACTED], --version, 1.5.2]", "eyJhbGc.abc"},
        // Several on one line, and across lines.
        {"accessToken=a1b2c3d4 refreshToken=e5f6g7h8\nBearer i9j0k1l2",
         "accessToken=[REDACTED] refreshToken=[REDACTED]\nBearer [REDACTED]", "a1b2c3d4"},
        // A quoted value cut off by the end of the line: the rest of the line.
        {"{\"accessToken\":\"eyJhbGc.abc, more\n[main/INFO]: next", "{\"accessToken\":\"[REDACTED]\n[main/INFO]: next",
         "eyJhbGc.abc"},

        // Text without a token value stays as it is.
        {"Setting user: Steve", "Setting user: Steve", ""},
        {"the accessToken expired, signing in again", "the accessToken expired, signing in again", ""},
        {R"(Parsed OAuth response keys: ["access_token", "expires_in", "refresh_token"])",
         R"(Parsed OAuth response keys: ["access_token", "expires_in", "refresh_token"])", ""},
        {"access_token_type=bearer", "access_token_type=bearer", ""},
        {"accessTokens=3", "accessTokens=3", ""},
        {"--accessToken", "--accessToken", ""},
        {"--accessToken\n--version 1.21", "--accessToken\n--version 1.21", ""},
        {"accessToken=", "accessToken=", ""},
        {R"({"accessToken":"","user":"Alex"})", R"({"accessToken":"","user":"Alex"})", ""},
        {"token count: 3", "token count: 3", ""},
        {"[Worker-Main-4/ERROR]: Couldn't parse data file: Unexpected token: } at line 3",
         "[Worker-Main-4/ERROR]: Couldn't parse data file: Unexpected token: } at line 3", ""},
        {"Refresh token failed - Status: 400 Bad Request", "Refresh token failed - Status: 400 Bad Request", ""},
        {"validToken: true, tokenCount: 2", "validToken: true, tokenCount: 2", ""},
        {R"({"token_type":"Bearer","expires_in":86400})", R"({"token_type":"Bearer","expires_in":86400})", ""},
        {R"({"xui":[{"uhs":"2535405290213345"}]})", R"({"xui":[{"uhs":"2535405290213345"}]})", ""},
        {"grant_type=refresh_token&scope=XboxLive.signin+offline_access",
         "grant_type=refresh_token&scope=XboxLive.signin+offline_access", ""},
        {"XBL3.0 is the scheme the services use", "XBL3.0 is the scheme the services use", ""},
        {"--session\n--version 1.5.2", "--session\n--version 1.5.2", ""},
        {"session: 3, sessionCount=2, xbl=ok", "session: 3, sessionCount=2, xbl=ok", ""},
        {"-Debug=true -DtokenCount=3 -Dtoken.dir=/tmp", "-Debug=true -DtokenCount=3 -Dtoken.dir=/tmp", ""},

        {"100% done, 50%3A%3A", "100% done, 50%3A%3A", ""},
        // Already masked, by this or by the launch log.
        {"--accessToken [REDACTED] --version 1.21.1", "--accessToken [REDACTED] --version 1.21.1", ""},
        {"Creating launch config with memory: 1024MB, access_token: [REDACTED (19 chars)], offline: false",
         "Creating launch config with memory: 1024MB, access_token: [REDACTED (19 chars)], offline: false", ""},
        {"Authorization: Bearer [REDACTED]", "Authorization: Bearer [REDACTED]", ""},
    };
    forget_all();
    for (const auto& c : cases) {
        const std::string masked = mask(c.input);
        EXPECT_EQ(masked, c.expected) << c.input;
        if (!c.secret.empty()) {
            EXPECT_EQ(masked.find(c.secret), std::string::npos) << c.input;
        }
        EXPECT_EQ(mask(masked), masked) << "masking twice changed " << c.input;
    }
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
        // The oldest game's session line around a token masked already: the
        // whole session value, with one closing bracket.
        {"Setting user: Alex, (Session ID is token:eyJraWQiOiJhY2Nlc3Mi.payload.sig:0c7a8bd45b6e4c8e)",
         "Setting user: Alex, (Session ID is [REDACTED])"},
        {"--session token:eyJraWQiOiJhY2Nlc3Mi.payload.sig:0c7a8bd45b6e4c8e --version 1.5.2",
         "--session [REDACTED] --version 1.5.2"},
        {"[--session, token:eyJraWQiOiJhY2Nlc3Mi.payload.sig:0c7a8bd45b6e4c8e, --version]",
         "[--session, [REDACTED], --version]"},
        {"Authorization: XBL3.0 x=2535405290213345; eyJraWQiOiJhY2Nlc3Mi.payload.sig",
         "Authorization: XBL3.0 x=[REDACTED]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask(c.input), c.expected) << c.input;
        EXPECT_EQ(mask(c.expected), c.expected) << "masking twice changed " << c.input;
    }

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
