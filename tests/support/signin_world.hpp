// The Microsoft sign-in services on the loopback fixture server: the
// account service (authorization page, desktop redirect page, token grant
// and refresh), Xbox Live user authentication, XSTS and the game services
// (login with an Xbox identity, game profile). Each service checks what the
// launcher sends as the real one would (client id, redirect URI, PKCE
// verifier against the challenge, tokens issued by the previous step,
// relying parties) and answers with tokens of its own, so a whole sign-in
// and its renewal run against it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture_server.hpp"
#include "util/json.hpp"

namespace orvalis::testing {

// Paths of the services on the fixture server.
namespace signin_paths {
inline constexpr const char* kAuthorize = "/oauth20_authorize.srf";
inline constexpr const char* kDesktopRedirect = "/oauth20_desktop.srf";
inline constexpr const char* kToken = "/oauth20_token.srf";
inline constexpr const char* kXboxAuthenticate = "/user/authenticate";
inline constexpr const char* kXsts = "/xsts/authorize";
inline constexpr const char* kGameLogin = "/authentication/login_with_xbox";
inline constexpr const char* kGameProfile = "/minecraft/profile";
// The endpoint settings that point the launcher here, as JSON.
inline constexpr const char* kEndpoints = "/signin/endpoints.json";
// Test control (POST): from now on XSTS refuses the account with the XErr
// number in the body, or, with an empty body, accepts it again.
inline constexpr const char* kRefuseXsts = "/signin/_refuse_xsts";
}  // namespace signin_paths

// Where the game profile's skins and capes are, as the real service names
// them (never fetched from here: nothing serves that host in tests).
inline constexpr const char* kTextureBase = "http://textures.minecraft.net/texture/";

// What the authorization page does once it has checked the request.
enum class AuthorizeMode {
    Redirect,    // at once to the desktop redirect with a code and the state
    Decline,     // at once to the desktop redirect with error=access_denied
    WrongState,  // at once to the desktop redirect with a code and another state
    Page,        // a page that waits; its link leads to the Redirect answer
};

// XErr numbers with which XSTS refuses an account.
inline constexpr std::int64_t kXstsNoXboxAccount = 2148916233;
inline constexpr std::int64_t kXstsCountryUnavailable = 2148916235;
inline constexpr std::int64_t kXstsChildAccount = 2148916238;

struct SigninAccount {
    std::string name = "Alex";
    std::string uuid = "0c7a8bd45b6e4c8e9f0a1b2c3d4e5f60";  // the game's form, no dashes
    std::string user_hash = "2535405290213345";
    bool owns_game = true;                    // else the profile answers 404
    std::optional<std::int64_t> xsts_error;   // XSTS answers 401 with this XErr
    AuthorizeMode authorize = AuthorizeMode::Redirect;
};

// Settings the world expects (distinct from the public ones, so a test
// shows the launcher reads its settings).
inline constexpr const char* kFixtureClientId = "0123456789abcdef";
inline constexpr const char* kFixtureSiteName = "user.auth.fixture.test";
inline constexpr const char* kFixtureXboxRelyingParty = "http://auth.fixture.test";
inline constexpr const char* kFixtureGameRelyingParty = "rp://api.fixture.test/";

class SigninWorld {
public:
    // Installs the services on `server`; the world lives as long as its routes.
    static std::shared_ptr<SigninWorld> install(FixtureServer& server, SigninAccount account = {});

    // Every endpoint setting of a sign-in pointing at this server, as the
    // launcher's endpoints file holds them.
    Json endpoints() const;
    // Applies endpoints() to the running process (tests).
    void apply_endpoints() const;

    void set_account(SigninAccount account);
    SigninAccount account() const;

    // Tokens the services handed out, newest last (for assertions that a
    // secret never reached a log).
    std::vector<std::string> issued() const;
    // Makes every token issued so far invalid (a stored sign-in gone stale).
    void revoke_all();

    class State;

private:
    explicit SigninWorld(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace orvalis::testing
