// Masks the player's credentials in any text the launcher writes to its log
// or sends to the maker's web service: the forms in which an access or
// refresh token shows up in program output, HTTP traces and JSON
// ("--accessToken X", "Authorization: Bearer X", "\"accessToken\":\"X\"",
// "access_token=X", the same for refresh tokens, and the game's
// "Session ID is X"), and the token values the launcher knows (those of the
// signed-in accounts and of the sign-in chain), wherever they appear.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace orvalis::secrets {

inline constexpr std::string_view kMask = "[REDACTED]";
// Shorter values are not remembered: no real token is this short, and
// masking every occurrence of a short text would maim ordinary words.
inline constexpr std::size_t kMinSecretLength = 8;
// How many token values are remembered; the oldest is forgotten first.
inline constexpr std::size_t kMaxKnownSecrets = 64;

// Replaces the value of every token form in `text` with kMask.
std::string mask_token_forms(std::string_view text);

// Remembers a token value to be masked from now on in this process (ignored
// when shorter than kMinSecretLength).
void remember(std::string_view value);
// Forgets every remembered value (tests).
void forget_all();

// The known values and then the token forms, masked.
std::string mask(std::string_view text);

// Masks every string inside `value` (object keys are left as they are).
void mask_strings(Json& value);
void mask_strings(OJson& value);

}  // namespace orvalis::secrets
