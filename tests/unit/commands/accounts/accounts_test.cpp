#include "commands/accounts/accounts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "launcher_home.hpp"

namespace orvalis::commands::accounts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using orvalis::testing::read_file;
using orvalis::testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::accounts";
constexpr std::string_view kService = "orvalis-launcher";

const std::string kSteveUuid = "1cc1131d-d8e4-3ae5-964c-4afd4f9ba6c1";
const std::string kSteveId = "offline-" + kSteveUuid;

// Answers 2025-03-01T13:02:07Z, then one second later at every reading.
class SteppingClock final : public Clock {
public:
    system_clock::time_point now() const override { return kStart + seconds(readings_++); }
    steady_clock::time_point steady_now() const override { return {}; }
    static inline const system_clock::time_point kStart{sys_days{2025y / March / 1}.time_since_epoch() + 13h + 2min +
                                                        7s};

private:
    mutable int readings_ = 0;
};

// A Microsoft account as the page stores it, compact, with tokens.
std::string microsoft_account(const std::string& id, const std::string& name, std::int64_t expires = 1767225600) {
    return fmt::format(
        R"({{"id":"{0}","type":"MICROSOFT","profile":{{"username":"{1}","uuid":"0f00-{1}","skinUrl":"https://textures.example/{1}"}},)"
        R"("authState":"authenticated","tokens":{{"refreshToken":"R-{1}","accessToken":"A-{1}","expiresAt":{2}}},)"
        R"("createdAt":"2025-03-01T13:02:07.120Z","lastUsedAt":"2025-03-02T08:00:00Z"}})",
        id, name, expires);
}

// An offline account record, compact, without tokens.
std::string offline_account(const std::string& id, const std::string& extra_profile = "") {
    return fmt::format(
        R"({{"id":"{0}","type":"OFFLINE","profile":{{"username":"{0}","uuid":"u-{0}"{1}}},"authState":"offline",)"
        R"("createdAt":"2025-01-01T00:00:00Z"}})",
        id, extra_profile);
}

class AccountsStore : public orvalis::testing::LauncherHome {
protected:
    fs::path accounts_file() const { return data_dir() / "accounts.json"; }

    void store_file(const std::string& active, const std::vector<std::string>& accounts) {
        std::string text = "{";
        if (!active.empty()) text += R"("activeAccountId":")" + active + R"(",)";
        text += R"("accounts":[)";
        for (std::size_t i = 0; i < accounts.size(); ++i) text += (i ? "," : "") + accounts[i];
        text += "]}";
        write_file(accounts_file(), text);
    }
    // The store as the launcher reads it.
    AccountsData stored() {
        auto data = jr::from_text<AccountsData>(read_file(accounts_file()));
        EXPECT_TRUE(data) << data.error();
        return data ? *data : AccountsData{};
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& a : stored().accounts) out.push_back(a.id);
        return out;
    }
    std::optional<std::string> secret(const std::string& id) {
        auto items = keyring_->items();
        auto it = items.find({std::string(kService), id});
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
};

TEST(OfflineUuid, IsTheNameBasedUuidOfOfflinePlayerName) {
    struct Case {
        std::string name;
        std::string uuid;
    };
    const std::vector<Case> cases = {
        {"Steve", kSteveUuid},
        {"steve", "f07fd4c2-dcfd-329f-8fd8-2da19845ae68"},  // letter case counts
        {"", "56051943-e75d-3789-8618-f9391b3c7771"},
        {"Notch", "331eaa63-f8a4-31a0-bee0-1aacd6f24434"},
        {"\xc3\x9c" "n" "\xc3\xaf" "c" "\xc3\xb8" "d" "\xc3\xa9", "9c9591c3-75c0-364f-b63b-750305acbb71"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(offline_uuid(c.name), c.uuid);
    }
}

TEST_F(AccountsStore, AddOfflineSteveWritesExactlyTheSpecifiedStore) {
    SteppingClock clock;
    auto account = add_account(AccountType::Offline, std::string("Steve"), clock);
    ASSERT_TRUE(account) << account.error();
    EXPECT_EQ(to_compact(account_json(*account, true)),
              R"({"id":"offline-1cc1131d-d8e4-3ae5-964c-4afd4f9ba6c1","type":"OFFLINE",)"
              R"("profile":{"username":"Steve","uuid":"1cc1131d-d8e4-3ae5-964c-4afd4f9ba6c1"},"authState":"offline",)"
              R"("createdAt":"2025-03-01T13:02:07Z","lastUsedAt":"2025-03-01T13:02:08Z"})");
    EXPECT_EQ(read_file(accounts_file()), R"({
  "activeAccountId": "offline-1cc1131d-d8e4-3ae5-964c-4afd4f9ba6c1",
  "accounts": [
    {
      "id": "offline-1cc1131d-d8e4-3ae5-964c-4afd4f9ba6c1",
      "type": "OFFLINE",
      "profile": {
        "username": "Steve",
        "uuid": "1cc1131d-d8e4-3ae5-964c-4afd4f9ba6c1"
      },
      "authState": "offline",
      "createdAt": "2025-03-01T13:02:07Z",
      "lastUsedAt": "2025-03-01T13:02:08Z"
    }
  ]
})");
    EXPECT_EQ(names_in(data_dir()), std::set<std::string>{"accounts.json"});
    EXPECT_EQ(fs::status(accounts_file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(logged("INFO", kTarget, "Adding account: type=Offline, username=Some(\"Steve\")"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "No accounts file found, creating default"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Adding new account: " + kSteveId), 1u);
    EXPECT_TRUE(keyring_->items().empty());
}

TEST_F(AccountsStore, AddAccountThroughTheCommand) {
    auto answer = call("add_account", {{"accountType", "OFFLINE"}, {"username", "Steve"}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["id"], kSteveId);
    EXPECT_EQ(answer.value["profile"], OJson::parse(R"({"username":"Steve","uuid":")" + kSteveUuid + "\"}"));
    EXPECT_FALSE(answer.value.contains("tokens"));
    EXPECT_EQ(stored().activeAccountId, kSteveId);
    EXPECT_EQ(ids(), std::vector<std::string>{kSteveId});
}

TEST_F(AccountsStore, AddAccountRefusalsWriteNothingButTheDefaults) {
    struct Case {
        Json args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"accountType", "MICROSOFT"}, {"username", "Steve"}}, "Microsoft accounts must be created through login flow"},
        {{{"accountType", "OFFLINE"}}, "Username required for offline account"},
        {{{"accountType", "OFFLINE"}, {"username", nullptr}}, "Username required for offline account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove(accounts_file());
        auto answer = call("add_account", c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.message);
        // A missing file was created with the defaults on the way.
        EXPECT_EQ(read_file(accounts_file()), "{\n  \"accounts\": []\n}");
    }
    EXPECT_EQ(logged("INFO", kTarget, "Adding account: type=Microsoft, username=Some(\"Steve\")"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Adding account: type=Offline, username=None"), 2u);

    auto bad_type = call("add_account", {{"accountType", "Offline"}, {"username", "Steve"}});
    EXPECT_FALSE(bad_type.ok);
    EXPECT_EQ(bad_type.value,
              "Invalid args `accountType` for command `add_account`: unknown variant `Offline`, expected `OFFLINE` or "
              "`MICROSOFT`");
}

TEST_F(AccountsStore, EmptyUserNameIsAName) {
    auto account = add_account(AccountType::Offline, std::string(""));
    ASSERT_TRUE(account) << account.error();
    EXPECT_EQ(account->profile.username, "");
    EXPECT_EQ(account->id, "offline-56051943-e75d-3789-8618-f9391b3c7771");
}

TEST_F(AccountsStore, ActiveAccountAfterAdding) {
    // The first account of an empty list becomes active...
    ASSERT_TRUE(add_account(AccountType::Offline, std::string("Alex")));
    EXPECT_EQ(stored().activeAccountId, "offline-" + offline_uuid("Alex"));
    // ...even over a stale id; later ones leave the choice alone, also none.
    store_file("gone", {});
    ASSERT_TRUE(add_account(AccountType::Offline, std::string("Alex")));
    EXPECT_EQ(stored().activeAccountId, "offline-" + offline_uuid("Alex"));
    store_file("", {offline_account("a"), offline_account("b")});
    ASSERT_TRUE(add_account(AccountType::Offline, std::string("Steve")));
    EXPECT_EQ(stored().activeAccountId, std::nullopt);
    EXPECT_EQ(read_file(accounts_file()).find("activeAccountId"), std::string::npos);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", kSteveId}));
}

TEST_F(AccountsStore, AddingTheSameNameAgainReplacesTheRecordInPlace) {
    store_file("a", {offline_account("a"),
                     fmt::format(R"({{"id":"{}","type":"OFFLINE","profile":{{"username":"Steve","uuid":"{}",)"
                                 R"("activeSkinUrl":"https://skins.example/s.png"}},"authState":"offline",)"
                                 R"("createdAt":"2020-01-01T00:00:00Z"}})",
                                 kSteveId, kSteveUuid),
                     offline_account("c")});
    SteppingClock clock;
    ASSERT_TRUE(add_account(AccountType::Offline, std::string("Steve"), clock));
    auto data = stored();
    ASSERT_EQ(data.accounts.size(), 3u);
    const Account& steve = data.accounts[1];
    EXPECT_EQ(steve.id, kSteveId);
    EXPECT_EQ(steve.createdAt.when, SteppingClock::kStart);
    EXPECT_EQ(steve.profile.activeSkinUrl, std::nullopt);
    EXPECT_EQ(data.activeAccountId, "a");
    EXPECT_EQ(logged("INFO", kTarget, "Updating existing account: " + kSteveId), 1u);
}

TEST_F(AccountsStore, RemovingMovesTheActiveAccount) {
    struct Case {
        std::string name;
        std::string active;
        std::vector<std::string> accounts;
        std::string remove;
        std::optional<std::string> active_after;
        std::vector<std::string> ids_after;
    };
    const std::vector<Case> cases = {
        {"active middle", "b", {"a", "b", "c"}, "b", "a", {"a", "c"}},
        {"active first", "a", {"a", "b", "c"}, "a", "b", {"b", "c"}},
        {"not active", "c", {"a", "b", "c"}, "a", "c", {"b", "c"}},
        {"only one", "a", {"a"}, "a", std::nullopt, {}},
        {"stale active stays", "zz", {"a", "b"}, "a", "zz", {"b"}},
        {"duplicates all go", "", {"a", "b", "a"}, "a", std::nullopt, {"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> records;
        for (const auto& id : c.accounts) records.push_back(offline_account(id));
        store_file(c.active, records);
        auto answer = call("remove_account", {{"accountId", c.remove}});
        ASSERT_TRUE(answer.ok) << answer.value;
        EXPECT_TRUE(answer.value.is_null());
        EXPECT_EQ(stored().activeAccountId, c.active_after);
        EXPECT_EQ(ids(), c.ids_after);
    }
    // Removing the only account leaves no active id in the file.
    store_file("a", {offline_account("a")});
    ASSERT_TRUE(call("remove_account", {{"accountId", "a"}}).ok);
    EXPECT_EQ(read_file(accounts_file()), "{\n  \"accounts\": []\n}");
    EXPECT_EQ(logged("INFO", kTarget, "Removing account: a"), 6u);
}

TEST_F(AccountsStore, UnknownIdsAnswerNotFoundAndLeaveTheFileUntouched) {
    store_file("a", {offline_account("a")});
    const std::string before = read_file(accounts_file());
    for (const char* command : {"remove_account", "set_active_account", "update_account_active_skin"}) {
        SCOPED_TRACE(command);
        auto answer = call(command, {{"accountId", "offline-nobody"}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "Account offline-nobody not found");
        EXPECT_EQ(read_file(accounts_file()), before);
    }
}

TEST_F(AccountsStore, SetActiveAccountChangesOnlyTheActiveId) {
    store_file("a", {offline_account("a"), microsoft_account("microsoft-b", "Bee")});
    AccountsData before = stored();
    ASSERT_TRUE(call("set_active_account", {{"accountId", "microsoft-b"}}).ok);
    AccountsData after = stored();
    EXPECT_EQ(after.activeAccountId, "microsoft-b");
    after.activeAccountId = before.activeAccountId;
    for (auto& a : before.accounts) a.tokens.reset();  // the file never keeps them
    EXPECT_EQ(after, before);
}

TEST_F(AccountsStore, ActiveSkinIsSetAndCleared) {
    store_file("a", {offline_account("a", R"(,"skinUrl":"https://s/1")")});
    ASSERT_TRUE(call("update_account_active_skin", {{"accountId", "a"}, {"skinUrl", "https://s/2"}}).ok);
    EXPECT_EQ(stored().accounts[0].profile.activeSkinUrl, "https://s/2");
    EXPECT_EQ(stored().accounts[0].profile.skinUrl, "https://s/1");

    ASSERT_TRUE(call("update_account_active_skin", {{"accountId", "a"}, {"skinUrl", nullptr}}).ok);
    EXPECT_EQ(read_file(accounts_file()), R"({
  "activeAccountId": "a",
  "accounts": [
    {
      "id": "a",
      "type": "OFFLINE",
      "profile": {
        "username": "a",
        "uuid": "u-a",
        "skinUrl": "https://s/1"
      },
      "authState": "offline",
      "createdAt": "2025-01-01T00:00:00Z"
    }
  ]
})");
    EXPECT_EQ(logged("INFO", kTarget, "Updating active skin URL for account: a"), 2u);
}

TEST_F(AccountsStore, GetActiveAccount) {
    struct Case {
        std::string name;
        std::string active;
        std::vector<std::string> accounts;
        std::optional<std::string> answer;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}, std::nullopt},
        {"none active shows the first", "", {"a", "b"}, "a"},
        {"active", "b", {"a", "b"}, "b"},
        {"stale active", "zz", {"a", "b"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> records;
        for (const auto& id : c.accounts) records.push_back(offline_account(id));
        store_file(c.active, records);
        const std::string before = read_file(accounts_file());
        auto answer = call("get_active_account");
        ASSERT_TRUE(answer.ok);
        if (c.answer) {
            EXPECT_EQ(answer.value["id"], *c.answer);
        } else {
            EXPECT_TRUE(answer.value.is_null()) << answer.value;
        }
        EXPECT_EQ(read_file(accounts_file()), before);
    }
}

TEST_F(AccountsStore, UnreadableFilesReadAsNoAccountsAndStayUntouched) {
    const std::string good = offline_account("a");
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = microsoft_account("m", "Em");
        text.replace(text.find(from), from.size(), to);
        return R"({"accounts":[)" + text + "]}";
    };
    const std::vector<std::string> files = {
        with(R"("createdAt":"2025-03-01T13:02:07.120Z",)", ""),
        with(R"("expiresAt":1767225600)", R"("expiresAt":1.7e9)"),
        with(R"("expiresAt":1767225600)", R"("expiresAt":9223372036854775808)"),
        with(R"("expiresAt":1767225600)", R"("expiresAt":"1767225600")"),
        with(R"("authState":"authenticated")", R"("authState":"Authenticated")"),
        with(R"("type":"MICROSOFT")", R"("type":"Microsoft")"),
        with(R"("createdAt":"2025-03-01T13:02:07.120Z")", R"("createdAt":"2025-03-01 13:02")"),
        with(R"("id":"m",)", R"("id":"m","id":"n",)"),
        with(R"("accessToken":"A-Em",)", ""),
        R"({"accounts":[)" + good + "]} trailing",
        R"({"activeAccountId":7,"accounts":[]})",
        R"({"accounts":{}})",
        "not json",
    };
    for (const auto& text : files) {
        SCOPED_TRACE(text);
        write_file(accounts_file(), text);
        auto answer = call("get_accounts");
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(to_compact(answer.value), R"({"accounts":[]})");
        EXPECT_EQ(read_file(accounts_file()), text);
        EXPECT_EQ(names_in(data_dir()), std::set<std::string>{"accounts.json"});
    }
}

TEST_F(AccountsStore, TokensLiveInTheCredentialStoreAndAreJoinedBack) {
    const std::string data = R"({"activeAccountId":"microsoft-m","accounts":[)" + microsoft_account("microsoft-m", "Em") +
                             "," + offline_account("o") + "]}";
    auto saved = call("save_accounts", {{"accountsData", Json::parse(data)}});
    ASSERT_TRUE(saved.ok) << saved.value;
    EXPECT_EQ(read_file(accounts_file()), R"({
  "activeAccountId": "microsoft-m",
  "accounts": [
    {
      "id": "microsoft-m",
      "type": "MICROSOFT",
      "profile": {
        "username": "Em",
        "uuid": "0f00-Em",
        "skinUrl": "https://textures.example/Em"
      },
      "authState": "authenticated",
      "createdAt": "2025-03-01T13:02:07.120Z",
      "lastUsedAt": "2025-03-02T08:00:00Z"
    },
    {
      "id": "o",
      "type": "OFFLINE",
      "profile": {
        "username": "o",
        "uuid": "u-o"
      },
      "authState": "offline",
      "createdAt": "2025-01-01T00:00:00Z"
    }
  ]
})");
    EXPECT_EQ(secret("microsoft-m"), R"({"refreshToken":"R-Em","accessToken":"A-Em","expiresAt":1767225600})");
    EXPECT_EQ(keyring_->items().size(), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Saving accounts: 2 total"), 1u);

    auto answer = call("get_accounts");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(to_compact(answer.value), data);
    EXPECT_EQ(get_accounts().accounts[0].tokens->accessToken, "A-Em");
    for (const auto& line : lines()) {
        EXPECT_EQ(line.find("A-Em"), std::string::npos) << line;
        EXPECT_EQ(line.find("R-Em"), std::string::npos) << line;
    }
}

TEST_F(AccountsStore, ExpiryKeepsEverySigned64BitValue) {
    for (std::int64_t expires : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                                 std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(expires);
        const std::string data = R"({"accounts":[)" + microsoft_account("m", "Em", expires) + "]}";
        ASSERT_TRUE(call("save_accounts", {{"accountsData", Json::parse(data)}}).ok);
        EXPECT_EQ(secret("m"), fmt::format(R"({{"refreshToken":"R-Em","accessToken":"A-Em","expiresAt":{}}})", expires));
        EXPECT_EQ(to_compact(call("get_accounts").value), data);
    }
}

TEST_F(AccountsStore, TokensFoundInAnOlderFileMoveToTheCredentialStoreAtTheNextWrite) {
    const std::string text = R"({"accounts":[)" + microsoft_account("microsoft-m", "Em") + "]}";
    write_file(accounts_file(), text);
    auto answer = call("get_accounts");
    EXPECT_EQ(answer.value["accounts"][0]["tokens"]["accessToken"], "A-Em");
    EXPECT_EQ(read_file(accounts_file()), text);  // a read does not write

    ASSERT_TRUE(call("set_active_account", {{"accountId", "microsoft-m"}}).ok);
    EXPECT_EQ(read_file(accounts_file()).find("tokens"), std::string::npos);
    EXPECT_EQ(read_file(accounts_file()).find("A-Em"), std::string::npos);
    EXPECT_EQ(secret("microsoft-m"), R"({"refreshToken":"R-Em","accessToken":"A-Em","expiresAt":1767225600})");
    EXPECT_EQ(call("get_accounts").value["accounts"][0]["tokens"]["refreshToken"], "R-Em");
}

TEST_F(AccountsStore, RefusedCredentialWriteLeavesTheFileByteIdentical) {
    store_file("o", {offline_account("o")});
    const std::string before = read_file(accounts_file());
    keyring_->refuse_writes(true);
    const std::string data = R"({"accounts":[)" + microsoft_account("microsoft-m", "Em") + "]}";
    auto answer = call("save_accounts", {{"accountsData", Json::parse(data)}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Failed to save account tokens: credential store refused the write");
    EXPECT_EQ(read_file(accounts_file()), before);
    EXPECT_EQ(names_in(data_dir()), std::set<std::string>{"accounts.json"});
    EXPECT_TRUE(keyring_->items().empty());
}

TEST_F(AccountsStore, DroppedAccountsTakeTheirTokensWithThem) {
    const std::string two = R"({"activeAccountId":"microsoft-a","accounts":[)" + microsoft_account("microsoft-a", "A") +
                            "," + microsoft_account("microsoft-b", "B") + "]}";
    ASSERT_TRUE(call("save_accounts", {{"accountsData", Json::parse(two)}}).ok);
    ASSERT_EQ(keyring_->items().size(), 2u);
    ASSERT_TRUE(keyring_->write("another-app", "microsoft-a", "theirs"));

    // By remove_account...
    ASSERT_TRUE(call("remove_account", {{"accountId", "microsoft-a"}}).ok);
    EXPECT_EQ(secret("microsoft-a"), std::nullopt);
    EXPECT_TRUE(secret("microsoft-b").has_value());
    EXPECT_EQ(stored().activeAccountId, "microsoft-b");

    // ...and by a save_accounts whose list lacks it.
    ASSERT_TRUE(call("save_accounts", {{"accountsData", Json::parse(R"({"accounts":[]})")}}).ok);
    EXPECT_EQ(secret("microsoft-b"), std::nullopt);
    auto items = keyring_->items();
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(items.count({"another-app", "microsoft-a"}), 1u);
}

TEST_F(AccountsStore, UnreadableCredentialStoreLeavesAccountsWithoutTokens) {
    ASSERT_TRUE(call("save_accounts", {{"accountsData", Json::parse(R"({"accounts":[)" +
                                                                      microsoft_account("microsoft-m", "Em") + "]}")}})
                    .ok);
    keyring_->refuse_reads(true);
    auto answer = call("get_accounts");
    ASSERT_TRUE(answer.ok);
    ASSERT_EQ(answer.value["accounts"].size(), 1u);
    EXPECT_FALSE(answer.value["accounts"][0].contains("tokens"));
    EXPECT_EQ(logged("WARN", kTarget,
                     "Could not read the stored tokens of account microsoft-m: credential store is locked"),
              1u);

    // A damaged item is no tokens either.
    keyring_->refuse_reads(false);
    ASSERT_TRUE(keyring_->write(kService, "microsoft-m", "{\"refreshToken\":"));
    EXPECT_FALSE(call("get_accounts").value["accounts"][0].contains("tokens"));
}

TEST_F(AccountsStore, TimesAreReadInAnyOffsetAndWrittenInUtc) {
    const std::string data =
        R"({"accounts":[{"id":"a","type":"OFFLINE","profile":{"username":"a","uuid":"u"},"authState":"expired",)"
        R"("createdAt":"2025-03-01T14:02:07.120+01:00","lastUsedAt":"2025-03-01T13:02:07.000001Z"}]})";
    ASSERT_TRUE(call("save_accounts", {{"accountsData", Json::parse(data)}}).ok);
    auto account = stored().accounts.at(0);
    EXPECT_EQ(time_format::store_time(account.createdAt.when), "2025-03-01T13:02:07.120Z");
    EXPECT_NE(read_file(accounts_file()).find(R"("createdAt": "2025-03-01T13:02:07.120Z")"), std::string::npos);
    EXPECT_NE(read_file(accounts_file()).find(R"("lastUsedAt": "2025-03-01T13:02:07.000001Z")"), std::string::npos);
}

TEST_F(AccountsStore, InvalidAccountsDataIsRefusedBeforeAnythingIsWritten) {
    store_file("a", {offline_account("a")});
    const std::string before = read_file(accounts_file());
    std::string fractional_expiry = R"({"accounts":[)" + microsoft_account("m", "Em") + "]}";
    fractional_expiry.replace(fractional_expiry.find("1767225600"), 10, "1.5");
    struct Case {
        std::string data;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {R"({"accounts":[{"id":"x"}]})", "missing field `type`"},
        {fractional_expiry, "invalid type: floating point `1.5`, expected i64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        auto answer = call("save_accounts", {{"accountsData", Json::parse(c.data)}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "Invalid args `accountsData` for command `save_accounts`: " + c.reason);
        EXPECT_EQ(read_file(accounts_file()), before);
        EXPECT_TRUE(keyring_->items().empty());
    }
}

TEST_F(AccountsStore, WriteOverAnUnreadableFileKeepsItAside) {
    const std::string broken = R"({"accounts":[{"id":"lost")";
    write_file(accounts_file(), broken);
    ASSERT_TRUE(add_account(AccountType::Offline, std::string("Steve")));
    EXPECT_EQ(ids(), std::vector<std::string>{kSteveId});
    auto names = names_in(data_dir());
    ASSERT_EQ(names.size(), 2u);
    names.erase("accounts.json");
    EXPECT_EQ(names.begin()->rfind("accounts.json.corrupt-", 0), 0u) << *names.begin();
    EXPECT_EQ(read_file(data_dir() / *names.begin()), broken);
    EXPECT_EQ(logged("WARN", kTarget,
                     fmt::format("Kept the unreadable accounts file as \"{}\" before replacing it",
                                 (data_dir() / *names.begin()).string())),
              1u);
}

}  // namespace
}  // namespace orvalis::commands::accounts
