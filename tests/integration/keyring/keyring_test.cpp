// The launcher's credential store against a real Secret Service
// (gnome-keyring on a private session bus). Run through run_in_keyring.sh,
// which makes that session; run on its own it refuses, so it can never
// touch the keyring of the person running it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/accounts/accounts.hpp"
#include "app/register_all.hpp"
#include "commands/profiles/directories.hpp"
#include "lib/endpoints.hpp"
#include "lib/registry.hpp"
#include "platform/credential_store.hpp"
#include "temp_dir.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

constexpr const char* kService = "orvalis-keyring-test";

class RealKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        const char* session = std::getenv("ORVALIS_KEYRING_SESSION");
        if (!session || std::string(session) != "1") {
            FAIL() << "run this through tests/integration/keyring/run_in_keyring.sh";
        }
        platform::set_credential_store_for_test(nullptr);  // the system's store
        store_ = platform::make_system_credential_store();
    }
    std::unique_ptr<platform::CredentialStore> store_;
};

TEST_F(RealKeyring, WritesReadsReplacesAndDeletesItems) {
    ASSERT_TRUE(store_->write(kService, "a", "first"));
    ASSERT_TRUE(store_->write(kService, "b", "{\"refreshToken\":\"r\"}"));
    ASSERT_TRUE(store_->write("orvalis-keyring-other", "a", "theirs"));
    ASSERT_TRUE(store_->write(kService, "a", "second"));

    auto a = store_->read(kService, "a");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(*a, "second");
    EXPECT_EQ(*store_->read(kService, "b"), "{\"refreshToken\":\"r\"}");
    EXPECT_EQ(*store_->read(kService, "missing"), std::nullopt);

    ASSERT_TRUE(store_->remove(kService, "a"));
    ASSERT_TRUE(store_->remove(kService, "a"));  // already gone is fine
    EXPECT_EQ(*store_->read(kService, "a"), std::nullopt);
    EXPECT_EQ(*store_->read(kService, "b"), "{\"refreshToken\":\"r\"}");

    ASSERT_TRUE(store_->remove_all(kService));
    EXPECT_EQ(*store_->read(kService, "b"), std::nullopt);
    EXPECT_EQ(*store_->read("orvalis-keyring-other", "a"), "theirs");
    ASSERT_TRUE(store_->remove_all("orvalis-keyring-other"));
}

TEST_F(RealKeyring, AccountTokensStayOutOfTheFileAndComeBack) {
    // The launcher's own directories live in the session's throw-away HOME.
    endpoints::set("credential_service", kService);
    app::bind_all_handlers();
    auto call = [](std::string_view name, const Json& args) {
        std::pair<bool, OJson> answer;
        lib::dispatch(name, args, nullptr, [&](bool ok, const OJson& value) { answer = {ok, value}; });
        return answer;
    };

    const Json data = Json::parse(R"({"activeAccountId":"microsoft-m","accounts":[{"id":"microsoft-m",)"
                                  R"("type":"MICROSOFT","profile":{"username":"Em","uuid":"0f00"},)"
                                  R"("authState":"authenticated","tokens":{"refreshToken":"refresh-secret",)"
                                  R"("accessToken":"access-secret","expiresAt":1767225600},)"
                                  R"("createdAt":"2025-03-01T13:02:07.120Z"}]})");
    auto saved = call("save_accounts", {{"accountsData", data}});
    ASSERT_TRUE(saved.first) << saved.second;

    const fs::path file = commands::get_data_dir() / "accounts.json";
    const std::string text = read_file(file);
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("tokens"), std::string::npos) << text;
    EXPECT_EQ(*store_->read(kService, "microsoft-m"),
              R"({"refreshToken":"refresh-secret","accessToken":"access-secret","expiresAt":1767225600})");

    auto loaded = call("get_accounts", Json::object());
    ASSERT_TRUE(loaded.first);
    EXPECT_EQ(loaded.second["accounts"][0]["tokens"]["accessToken"], "access-secret");

    // Wiping the launcher's data leaves no token behind.
    ASSERT_TRUE(store_->write(kService, "stray", "x"));
    auto cleared = call("clear_data_directory", Json::object());
    ASSERT_TRUE(cleared.first) << cleared.second;
    EXPECT_EQ(*store_->read(kService, "microsoft-m"), std::nullopt);
    EXPECT_EQ(*store_->read(kService, "stray"), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace orvalis
