// The accounts store: the list of game identities (offline names and
// Microsoft sign-ins) and the active one, kept in "accounts.json" in the
// launcher data directory, with each account's tokens kept apart in the
// operating system's credential store (one item per account id under the
// launcher's credential service name). "accounts.json" never holds a token;
// `get_accounts` joins them back in.
//
// Every command reads the whole store, changes it and writes it back under
// one process-wide lock; nothing stays in memory between commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "util/clock.hpp"
#include "util/json_reader.hpp"
#include "util/result.hpp"
#include "util/time_format.hpp"

namespace orvalis::commands::accounts {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::accounts";

enum class AccountType { Offline, Microsoft };    // "OFFLINE", "MICROSOFT"
enum class AuthState { Authenticated, Expired, Offline };  // "authenticated", "expired", "offline"

std::string_view to_string(AccountType type);  // "OFFLINE", "MICROSOFT"
std::string_view to_string(AuthState state);
// How log lines name a type: "Offline", "Microsoft".
std::string_view log_name(AccountType type);

// A time in the store: read from any RFC 3339 date-time, written in UTC as
// "2025-03-01T13:02:07Z" (with 3, 6 or 9 fraction digits when not whole).
struct StoreTime {
    time_format::TimePoint when;
    bool operator==(const StoreTime&) const = default;
};

}  // namespace orvalis::commands::accounts

namespace orvalis::jr {

template <>
struct Codec<commands::accounts::AccountType> {
    static ReadResult<commands::accounts::AccountType> read(const Node& n);
    static OJson write(commands::accounts::AccountType v) { return std::string(commands::accounts::to_string(v)); }
};

template <>
struct Codec<commands::accounts::AuthState> {
    static ReadResult<commands::accounts::AuthState> read(const Node& n);
    static OJson write(commands::accounts::AuthState v) { return std::string(commands::accounts::to_string(v)); }
};

template <>
struct Codec<commands::accounts::StoreTime> {
    static ReadResult<commands::accounts::StoreTime> read(const Node& n);
    static OJson write(const commands::accounts::StoreTime& v) { return time_format::store_time(v.when); }
};

}  // namespace orvalis::jr

namespace orvalis::commands::accounts {

struct AccountTokens {
    std::string refreshToken;
    std::string accessToken;
    std::int64_t expiresAt = 0;  // Unix seconds

    bool operator==(const AccountTokens&) const = default;

    static constexpr std::string_view json_name = "AccountTokens";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("refreshToken", &AccountTokens::refreshToken),
                               jr::field("accessToken", &AccountTokens::accessToken),
                               jr::field("expiresAt", &AccountTokens::expiresAt));
    }
};

struct AccountProfile {
    std::string username;
    std::string uuid;
    std::optional<std::string> skinUrl;
    std::optional<std::string> capeUrl;
    std::optional<std::string> activeSkinUrl;

    bool operator==(const AccountProfile&) const = default;

    static constexpr std::string_view json_name = "AccountProfile";
    static constexpr auto json_fields() {
        using P = AccountProfile;
        return std::make_tuple(jr::field("username", &P::username), jr::field("uuid", &P::uuid),
                               jr::field("skinUrl", &P::skinUrl), jr::field("capeUrl", &P::capeUrl),
                               jr::field("activeSkinUrl", &P::activeSkinUrl));
    }
};

struct Account {
    std::string id;
    AccountType type = AccountType::Offline;
    AccountProfile profile;
    AuthState authState = AuthState::Offline;
    std::optional<AccountTokens> tokens;
    StoreTime createdAt;
    std::optional<StoreTime> lastUsedAt;

    bool operator==(const Account&) const = default;

    static constexpr std::string_view json_name = "Account";
    static constexpr auto json_fields() {
        using A = Account;
        return std::make_tuple(jr::field("id", &A::id), jr::field("type", &A::type),
                               jr::field("profile", &A::profile), jr::field("authState", &A::authState),
                               jr::field("tokens", &A::tokens), jr::field("createdAt", &A::createdAt),
                               jr::field("lastUsedAt", &A::lastUsedAt));
    }
};

namespace detail {
inline std::vector<Account> no_accounts() { return {}; }
}  // namespace detail

struct AccountsData {
    std::optional<std::string> activeAccountId;
    std::vector<Account> accounts;

    bool operator==(const AccountsData&) const = default;

    static constexpr std::string_view json_name = "AccountsData";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("activeAccountId", &AccountsData::activeAccountId),
                               jr::field_or("accounts", &AccountsData::accounts, &detail::no_accounts));
    }
};

// Written forms. Absent optional keys are left out (never null); `tokens`
// appears only when `with_tokens` is set (command results) and the account
// has tokens.
OJson account_json(const Account& account, bool with_tokens);
OJson accounts_data_json(const AccountsData& data, bool with_tokens);
// "accounts.json" as written: two-space pretty, no tokens, no final line feed.
std::string accounts_file_text(const AccountsData& data);
// The credential-store secret: {"refreshToken":..,"accessToken":..,"expiresAt":..}.
std::string tokens_secret(const AccountTokens& tokens);

// The name-based uuid of an offline player: SHA-1 of "OfflinePlayer:" +
// name, version digit 3, variant bits 10, lower-case, 36 characters.
std::string offline_uuid(std::string_view username);

// The service name the tokens are kept under (a launcher setting).
std::string credential_service_name();

// <data dir>/accounts.json, creating the data directory on the way.
std::filesystem::path get_accounts_path();

// The store with tokens joined in; never fails. A missing file is created
// with the defaults; an unreadable one answers the defaults untouched.
AccountsData load_accounts();
// Logs "get_accounts called" and answers load_accounts().
AccountsData get_accounts();

// Writes the whole store: tokens to the credential store (a refusal fails
// the save before the file is touched), the rest over "accounts.json";
// then deletes the credential items of accounts this write dropped.
Status save_accounts_data(const AccountsData& data);

// The commands, as the page calls them.
Status save_accounts(const AccountsData& data);
Result<Account> add_account(AccountType type, const std::optional<std::string>& username,
                            const Clock& clock = system_clock());
Status remove_account(const std::string& account_id);
std::optional<Account> get_active_account();
Status set_active_account(const std::string& account_id);
Status update_account_active_skin(const std::string& account_id, const std::optional<std::string>& skin_url);

// Binds the seven account commands.
void register_accounts_commands();

}  // namespace orvalis::commands::accounts
