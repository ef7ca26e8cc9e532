// Masks the player's credentials in any text the launcher writes to its log
// or sends to the maker's web service: the forms in which a token of the
// sign-in chain shows up in program output, HTTP traces, JSON and URLs, and
// the token values the launcher knows (those of the signed-in accounts and
// of the sign-in chain), wherever they appear.
//
// A form is a key naming a token ("accessToken", "refresh_token", "id_token",
// "access-token", "bearer_token", "identityToken", the launcher's own
// "xblToken" and "xstsToken", the same with a prefix such as "mcAccessToken",
// or "Token" alone when quoted or followed by '=') with its value after ':'
// or '=' ("key": "X", key=X, {key=X} as Java prints a map, \"key\":\"X\",
// and all of it percent-encoded), a command-line option ("--accessToken X",
// "-accessToken X", "--accessToken=X", a Java property "-DaccessToken=X",
// an argument list's "--accessToken", "X"; the oldest game's "--session
// token:<token>:<uuid>"), an Authorization scheme ("Bearer X", "XBL3.0
// x=<user hash>;<token>", a blank allowed after the ';') or the game's
// "Session ID is X". A value that holds a mask already (a known value
// masked inside "token:<token>:<uuid>") is masked whole, brackets and all. The value is masked to its end: a quoted one to its closing
// quote (JSON escapes such as "\/" and "\u002f" included), a bare one to
// the white space or punctuation after it, or, when it starts with a scheme
// ("identityToken: XBL3.0 x=…;<token>"), to the end of the scheme's
// credential; it may start on the next line. The mask reads each character a
// bounded number of times and keeps nothing per value found, so it takes
// time in proportion to the text.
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

// Replaces the value of every token form in `text` with kMask; a value
// already masked ("[REDACTED…") is left as it is, so masking twice changes
// nothing.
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
