// The token chain that turns a Microsoft sign-in into a playable game
// account, one request per command: the code (or a refresh token) for
// Microsoft tokens, Xbox Live, XSTS, the game login and the game profile.
// Every token passes through the page; the chain stores nothing, retries
// nothing and never logs a token, code or verifier (the token grants log
// sizes and key names, the other steps the status and body of an error
// answer).
#pragma once

#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::oauth {

// Token grants: the top-level keys of the token endpoint's answer, each
// value as text (numbers in decimal, booleans "true"/"false", anything else
// but a string as compact JSON). An answer that is not an object is {}.
// A refusal fails with its status and the service's OAuth error code
// ("Refresh token failed: 400 Bad Request (invalid_grant)"), nothing else
// of its answer.
Result<Json> exchange_code_for_tokens(const std::string& auth_code, const std::string& code_verifier);
Result<Json> refresh_microsoft_tokens(const std::string& refresh_token);

// The services' answers, unchanged.
Result<Json> authenticate_xbox_live(const std::string& access_token);
Result<Json> authenticate_xsts(const std::string& xbl_token);
Result<Json> authenticate_minecraft(const std::string& xsts_token, const std::string& user_hash);
Result<Json> fetch_minecraft_profile(const std::string& access_token);

// The conversion of a token answer (exposed for tests).
Json token_grant_result(const Json& answer);

}  // namespace orvalis::commands::oauth
