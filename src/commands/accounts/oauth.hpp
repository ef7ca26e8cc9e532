// Microsoft sign-in: the settings that name the account service, Xbox Live,
// XSTS and the game services; the authorization request with PKCE (S256);
// the form encoding the requests use; and `open_browser_url`, with which the
// page opens web links in the user's browser.
//
// The backend keeps none of the values of a sign-in: the state and the code
// verifier go to the page, which hands them back to the window and the token
// exchange. Nothing in this module logs a code, a verifier or a token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::oauth {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::oauth";

// The permissions a sign-in asks for: Xbox Live and a refresh token.
inline constexpr std::string_view kScope = "XboxLive.signin offline_access";

// Endpoint settings (lib/endpoints) of the sign-in services.
namespace setting {
inline constexpr std::string_view kClientId = "microsoft_client_id";
inline constexpr std::string_view kAuthorize = "microsoft_authorize";
inline constexpr std::string_view kDesktopRedirect = "microsoft_desktop_redirect";
inline constexpr std::string_view kToken = "microsoft_token";
inline constexpr std::string_view kXboxAuthenticate = "xbox_user_authenticate";
inline constexpr std::string_view kXboxSiteName = "xbox_site_name";
inline constexpr std::string_view kXboxRelyingParty = "xbox_relying_party";
inline constexpr std::string_view kXsts = "xsts_authorize";
inline constexpr std::string_view kGameRelyingParty = "game_services_relying_party";
inline constexpr std::string_view kGameLogin = "game_login";
inline constexpr std::string_view kGameProfile = "game_profile";
inline constexpr std::string_view kLoopbackPort = "oauth_loopback_port";
}  // namespace setting

// Every endpoint setting of a sign-in, in one place (tests and the fixture
// server point all of them at one loopback server).
const std::vector<std::string_view>& sign_in_setting_keys();

// The alphabet of states and verifiers: upper-case letters, lower-case
// letters, digits.
inline constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kStateLength = 32;
inline constexpr std::size_t kVerifierLength = 64;

// `count` characters of kAlphabet, each drawn independently and uniformly:
// the top 6 bits of a fresh secure random 32-bit value index the alphabet;
// 62 and 63 are drawn again.
std::string random_alphanumeric(std::size_t count);

// RFC 7636 S256: unpadded Base64url of the SHA-256 of the verifier (43 characters).
std::string code_challenge(std::string_view verifier);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a
// blank becomes "+", every other byte "%XX" (upper-case hex).
std::string form_encode(std::string_view text);
// "name=value&name=value" with both sides form-encoded, in the given order.
using FormFields = std::vector<std::pair<std::string, std::string>>;
std::string form_body(const FormFields& fields);
// The reverse: "+" is a blank, "%XX" a byte (a malformed escape stays as
// written); for a name given twice the last value counts.
std::map<std::string, std::string> form_decode(std::string_view query);

// The answer of `generate_oauth_url`: {url, state, code_verifier} in that order.
struct OAuthUrlResult {
    std::string url;
    std::string state;
    std::string code_verifier;
};
OJson to_json(const OAuthUrlResult& result);

// The authorization URL for a given state and verifier: the authorization
// endpoint with client_id, response_type, redirect_uri, scope,
// code_challenge, code_challenge_method, state and prompt.
std::string authorization_url(std::string_view state, std::string_view code_verifier);

// A fresh state and verifier and the URL that carries them.
OAuthUrlResult generate_oauth_url();

// Hands an http or https URL to the system's URL handler (the default
// browser). Anything else is refused without opening anything.
Status open_browser_url(std::string_view url);

// Binds the eight sign-in commands.
void register_oauth_commands();

}  // namespace orvalis::commands::oauth
