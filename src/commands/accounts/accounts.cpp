#include "commands/accounts/accounts.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <mutex>
#include <set>

#include "commands/profiles/directories.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "platform/credential_store.hpp"
#include "util/json.hpp"
#include "util/json_errors.hpp"
#include "util/paths.hpp"
#include "util/secret_mask.hpp"
#include "util/store_file.hpp"

namespace orvalis::jr {

using commands::accounts::AccountType;
using commands::accounts::AuthState;
using commands::accounts::StoreTime;

ReadResult<AccountType> Codec<AccountType>::read(const Node& n) {
    if (n.kind != Node::Kind::String) return detail::type_error(n, "enum AccountType");
    if (n.string == "OFFLINE") return AccountType::Offline;
    if (n.string == "MICROSOFT") return AccountType::Microsoft;
    return ReadError{json_errors::unknown_variant(n.string, {"OFFLINE", "MICROSOFT"}), n.end};
}

ReadResult<AuthState> Codec<AuthState>::read(const Node& n) {
    if (n.kind != Node::Kind::String) return detail::type_error(n, "enum AuthState");
    if (n.string == "authenticated") return AuthState::Authenticated;
    if (n.string == "expired") return AuthState::Expired;
    if (n.string == "offline") return AuthState::Offline;
    return ReadError{json_errors::unknown_variant(n.string, {"authenticated", "expired", "offline"}), n.end};
}

ReadResult<StoreTime> Codec<StoreTime>::read(const Node& n) {
    if (n.kind != Node::Kind::String) return detail::type_error(n, "an RFC 3339 formatted date and time string");
    auto when = time_format::parse_rfc3339(n.string);
    if (!when) return ReadError{when.error(), n.end};
    return StoreTime{*when};
}

}  // namespace orvalis::jr

namespace orvalis::commands::accounts {
namespace {

// Held across every read-change-write of "accounts.json" and the matching
// credential items in this process (the commands on the main thread, the
// launch's reads on runtime workers).
std::mutex g_store_mutex;

constexpr std::string_view kCredentialServiceSetting = "credential_service";
// accounts.json names the user's game identities: readable by its owner only.
constexpr mode_t kNewFileMode = 0600;

std::string not_found(const std::string& account_id) { return fmt::format("Account {} not found", account_id); }

void put_optional(OJson& out, const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = *value;
}

// What "accounts.json" holds right now.
struct StoredFile {
    bool exists = false;
    std::optional<AccountsData> data;  // none when it cannot be read or parsed
};

StoredFile read_stored(const std::filesystem::path& path) {
    StoredFile stored;
    struct stat st {};
    stored.exists = ::stat(path.c_str(), &st) == 0;
    if (!stored.exists) return stored;
    auto text = store_file::read_all(path);
    if (!text) return stored;
    auto parsed = jr::from_text<AccountsData>(*text);
    if (parsed) stored.data = std::move(parsed).value();
    return stored;
}

// Gives each account without tokens in the file the tokens kept for its id.
void join_tokens(AccountsData& data) {
    auto store = platform::credential_store();
    const std::string service = credential_service_name();
    for (auto& account : data.accounts) {
        if (account.tokens) continue;
        auto secret = store->read(service, account.id);
        if (!secret) {
            logging::warn(kLogTarget, "Could not read the stored tokens of account {}: {}", account.id,
                          secret.error());
            continue;
        }
        if (!secret->has_value()) continue;
        auto tokens = jr::from_text<AccountTokens>(**secret);
        if (!tokens) {
            logging::warn(kLogTarget, "The stored tokens of account {} are unreadable", account.id);
            continue;
        }
        account.tokens = std::move(tokens).value();
    }
}

// The accounts' current tokens are masked in every log line and report
// from now on, whatever text carries them.
void remember_tokens(const AccountsData& data) {
    for (const auto& account : data.accounts) {
        if (!account.tokens) continue;
        secrets::remember(account.tokens->accessToken);
        secrets::remember(account.tokens->refreshToken);
    }
}

Status save_locked(const AccountsData& data) {
    remember_tokens(data);
    const auto path = get_accounts_path();
    logging::debug(kLogTarget, "Saving {} accounts to {}", data.accounts.size(), paths::quoted_path(path));

    std::string text;
    try {
        text = accounts_file_text(data);
    } catch (const std::exception& e) {
        return fail(std::string("Failed to serialize accounts: ") + e.what());
    }

    const StoredFile before = read_stored(path);

    // Tokens go to the credential store before the file changes: if the
    // store says no, the file keeps what it had.
    auto store = platform::credential_store();
    const std::string service = credential_service_name();
    for (const auto& account : data.accounts) {
        if (!account.tokens) continue;
        if (auto stored = store->write(service, account.id, tokens_secret(*account.tokens)); !stored) {
            return fail("Failed to save account tokens: " + stored.error());
        }
    }

    if (before.exists && !before.data) {
        auto aside = store_file::keep_aside(path, system_clock().now());
        if (!aside) return fail("Failed to write accounts: could not keep the unreadable accounts file: " + aside.error());
        logging::warn(kLogTarget, "Kept the unreadable accounts file as {} before replacing it",
                      paths::quoted_path(*aside));
    }
    if (auto written = store_file::replace(path, text, kNewFileMode); !written) {
        return fail("Failed to write accounts: " + written.error());
    }

    // Accounts this write dropped take their tokens with them.
    if (before.data) {
        std::set<std::string> kept;
        for (const auto& account : data.accounts) kept.insert(account.id);
        std::set<std::string> dropped;
        for (const auto& account : before.data->accounts) {
            if (!kept.count(account.id)) dropped.insert(account.id);
        }
        for (const auto& id : dropped) {
            if (auto removed = store->remove(service, id); !removed) {
                logging::warn(kLogTarget, "Could not delete the stored tokens of removed account {}: {}", id,
                              removed.error());
            }
        }
    }
    return {};
}

AccountsData load_locked() {
    const auto path = get_accounts_path();
    logging::debug(kLogTarget, "Loading accounts from {}", paths::quoted_path(path));

    StoredFile stored = read_stored(path);
    if (!stored.exists) {
        logging::info(kLogTarget, "No accounts file found, creating default");
        AccountsData defaults;
        (void)save_locked(defaults);
        return defaults;
    }
    if (!stored.data) return AccountsData{};
    join_tokens(*stored.data);
    remember_tokens(*stored.data);
    return std::move(*stored.data);
}

}  // namespace

std::string_view to_string(AccountType type) { return type == AccountType::Microsoft ? "MICROSOFT" : "OFFLINE"; }

std::string_view to_string(AuthState state) {
    switch (state) {
        case AuthState::Authenticated: return "authenticated";
        case AuthState::Expired: return "expired";
        case AuthState::Offline: return "offline";
    }
    return "offline";
}

std::string_view log_name(AccountType type) { return type == AccountType::Microsoft ? "Microsoft" : "Offline"; }

OJson account_json(const Account& account, bool with_tokens) {
    OJson profile = OJson::object();
    profile["username"] = account.profile.username;
    profile["uuid"] = account.profile.uuid;
    put_optional(profile, "skinUrl", account.profile.skinUrl);
    put_optional(profile, "capeUrl", account.profile.capeUrl);
    put_optional(profile, "activeSkinUrl", account.profile.activeSkinUrl);

    OJson out = OJson::object();
    out["id"] = account.id;
    out["type"] = std::string(to_string(account.type));
    out["profile"] = std::move(profile);
    out["authState"] = std::string(to_string(account.authState));
    if (with_tokens && account.tokens) out["tokens"] = jr::to_ojson(*account.tokens);
    out["createdAt"] = time_format::store_time(account.createdAt.when);
    if (account.lastUsedAt) out["lastUsedAt"] = time_format::store_time(account.lastUsedAt->when);
    return out;
}

OJson accounts_data_json(const AccountsData& data, bool with_tokens) {
    OJson out = OJson::object();
    put_optional(out, "activeAccountId", data.activeAccountId);
    OJson list = OJson::array();
    for (const auto& account : data.accounts) list.push_back(account_json(account, with_tokens));
    out["accounts"] = std::move(list);
    return out;
}

std::string accounts_file_text(const AccountsData& data) { return to_pretty(accounts_data_json(data, false)); }

std::string tokens_secret(const AccountTokens& tokens) { return to_compact(jr::to_ojson(tokens)); }

std::string offline_uuid(std::string_view username) {
    const std::string input = "OfflinePlayer:" + std::string(username);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha1(), nullptr);
    auto& b = digest;
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-3{:x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                       b[0], b[1], b[2], b[3], b[4], b[5], b[6] & 0x0F, b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                       b[14], b[15]);
}

std::string credential_service_name() { return endpoints::get(kCredentialServiceSetting); }

std::filesystem::path get_accounts_path() {
    auto dir = get_data_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir / "accounts.json";
}

AccountsData load_accounts() {
    std::lock_guard lock(g_store_mutex);
    return load_locked();
}

AccountsData get_accounts() {
    logging::debug(kLogTarget, "get_accounts called");
    return load_accounts();
}

Status save_accounts_data(const AccountsData& data) {
    std::lock_guard lock(g_store_mutex);
    return save_locked(data);
}

Status save_accounts(const AccountsData& data) {
    logging::info(kLogTarget, "Saving accounts: {} total", data.accounts.size());
    return save_accounts_data(data);
}

Result<Account> add_account(AccountType type, const std::optional<std::string>& username, const Clock& clock) {
    logging::info(kLogTarget, "Adding account: type={}, username={}", log_name(type),
                  username ? "Some(" + json_errors::debug_quoted(*username) + ")" : std::string("None"));
    std::lock_guard lock(g_store_mutex);
    AccountsData data = load_locked();

    if (type == AccountType::Microsoft) return fail("Microsoft accounts must be created through login flow");
    if (!username) return fail("Username required for offline account");

    Account account;
    account.profile.uuid = offline_uuid(*username);
    account.id = "offline-" + account.profile.uuid;
    account.type = AccountType::Offline;
    account.profile.username = *username;
    account.authState = AuthState::Offline;
    account.createdAt = StoreTime{clock.now()};
    account.lastUsedAt = StoreTime{clock.now()};

    auto same = std::find_if(data.accounts.begin(), data.accounts.end(),
                             [&](const Account& a) { return a.id == account.id; });
    if (same != data.accounts.end()) {
        logging::info(kLogTarget, "Updating existing account: {}", account.id);
        *same = account;
    } else {
        logging::info(kLogTarget, "Adding new account: {}", account.id);
        if (data.accounts.empty()) data.activeAccountId = account.id;
        data.accounts.push_back(account);
    }

    if (auto saved = save_locked(data); !saved) return saved.failure();
    return account;
}

Status remove_account(const std::string& account_id) {
    logging::info(kLogTarget, "Removing account: {}", account_id);
    std::lock_guard lock(g_store_mutex);
    AccountsData data = load_locked();

    auto removed = std::erase_if(data.accounts, [&](const Account& a) { return a.id == account_id; });
    if (removed == 0) return fail(not_found(account_id));
    if (data.activeAccountId == account_id) {
        data.activeAccountId = data.accounts.empty() ? std::nullopt : std::optional(data.accounts.front().id);
    }
    return save_locked(data);
}

std::optional<Account> get_active_account() {
    std::lock_guard lock(g_store_mutex);
    AccountsData data = load_locked();
    if (!data.activeAccountId) {
        if (data.accounts.empty()) return std::nullopt;
        return data.accounts.front();
    }
    for (const auto& account : data.accounts) {
        if (account.id == *data.activeAccountId) return account;
    }
    return std::nullopt;
}

Status set_active_account(const std::string& account_id) {
    std::lock_guard lock(g_store_mutex);
    AccountsData data = load_locked();
    bool known = std::any_of(data.accounts.begin(), data.accounts.end(),
                             [&](const Account& a) { return a.id == account_id; });
    if (!known) return fail(not_found(account_id));
    data.activeAccountId = account_id;
    return save_locked(data);
}

Status update_account_active_skin(const std::string& account_id, const std::optional<std::string>& skin_url) {
    logging::info(kLogTarget, "Updating active skin URL for account: {}", account_id);
    std::lock_guard lock(g_store_mutex);
    AccountsData data = load_locked();
    auto it = std::find_if(data.accounts.begin(), data.accounts.end(),
                           [&](const Account& a) { return a.id == account_id; });
    if (it == data.accounts.end()) return fail(not_found(account_id));
    it->profile.activeSkinUrl = skin_url;
    return save_locked(data);
}

void register_accounts_commands() {
    auto null_or_failure = [](const Status& status) -> Result<OJson> {
        if (!status) return status.failure();
        return OJson(nullptr);
    };
    lib::bind("get_accounts",
              [](const lib::Args&) -> Result<OJson> { return accounts_data_json(get_accounts(), true); });
    lib::bind("save_accounts", [null_or_failure](const lib::Args& args) -> Result<OJson> {
        auto data = jr::from_json<AccountsData>(args.json(0));
        if (!data) return args.invalid(0, data.error());
        return null_or_failure(save_accounts(*data));
    });
    lib::bind("add_account", [](const lib::Args& args) -> Result<OJson> {
        AccountType type = args.str(0) == "MICROSOFT" ? AccountType::Microsoft : AccountType::Offline;
        auto account = add_account(type, args.opt_str(1));
        if (!account) return account.failure();
        return account_json(*account, true);
    });
    lib::bind("remove_account", [null_or_failure](const lib::Args& args) -> Result<OJson> {
        return null_or_failure(remove_account(args.str(0)));
    });
    lib::bind("get_active_account", [](const lib::Args&) -> Result<OJson> {
        auto account = get_active_account();
        return account ? account_json(*account, true) : OJson(nullptr);
    });
    lib::bind("set_active_account", [null_or_failure](const lib::Args& args) -> Result<OJson> {
        return null_or_failure(set_active_account(args.str(0)));
    });
    lib::bind("update_account_active_skin", [null_or_failure](const lib::Args& args) -> Result<OJson> {
        return null_or_failure(update_account_active_skin(args.str(0), args.opt_str(1)));
    });
}

}  // namespace orvalis::commands::accounts
