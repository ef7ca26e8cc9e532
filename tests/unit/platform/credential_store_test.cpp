#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/credential_store_memory.hpp"

namespace orvalis::platform {
namespace {

// What every credential store promises, shown on the in-memory one; the
// real keyring runs the same steps in tests/integration/keyring.
TEST(MemoryCredentialStore, KeepsOneSecretPerServiceAndAccount) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store.write("svc", "a", "one"));
    ASSERT_TRUE(store.write("svc", "b", "two"));
    ASSERT_TRUE(store.write("other", "a", "theirs"));
    ASSERT_TRUE(store.write("svc", "a", "one, replaced"));

    struct Case {
        const char* service;
        const char* account;
        std::optional<std::string> secret;
    };
    for (const auto& c : std::vector<Case>{{"svc", "a", "one, replaced"},
                                           {"svc", "b", "two"},
                                           {"other", "a", "theirs"},
                                           {"svc", "c", std::nullopt},
                                           {"SVC", "a", std::nullopt}}) {
        SCOPED_TRACE(std::string(c.service) + "/" + c.account);
        auto read = store.read(c.service, c.account);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.secret);
    }
}

TEST(MemoryCredentialStore, RemovesOneItemOrAWholeService) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store.write("svc", "a", "1"));
    ASSERT_TRUE(store.write("svc", "b", "2"));
    ASSERT_TRUE(store.write("other", "a", "3"));

    ASSERT_TRUE(store.remove("svc", "a"));
    ASSERT_TRUE(store.remove("svc", "never-there"));
    EXPECT_EQ(store.items(), (std::map<MemoryCredentialStore::Key, std::string>{{{"svc", "b"}, "2"},
                                                                                {{"other", "a"}, "3"}}));
    ASSERT_TRUE(store.remove_all("svc"));
    ASSERT_TRUE(store.remove_all("empty-service"));
    EXPECT_EQ(store.items(), (std::map<MemoryCredentialStore::Key, std::string>{{{"other", "a"}, "3"}}));
}

TEST(MemoryCredentialStore, RefusalsChangeNothing) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store.write("svc", "a", "1"));
    store.refuse_writes(true);
    EXPECT_FALSE(store.write("svc", "a", "2"));
    EXPECT_FALSE(store.remove("svc", "a"));
    EXPECT_FALSE(store.remove_all("svc"));
    store.refuse_reads(true);
    auto read = store.read("svc", "a");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "credential store is locked");
    store.refuse_reads(false);
    EXPECT_EQ(*store.read("svc", "a"), "1");
}

TEST(CredentialStoreForTest, ReplacesTheProcessWideStoreUntilReset) {
    auto mine = std::make_shared<MemoryCredentialStore>();
    set_credential_store_for_test(mine);
    ASSERT_TRUE(credential_store()->write("svc", "a", "1"));
    EXPECT_EQ(credential_store().get(), mine.get());
    EXPECT_EQ(mine->items().size(), 1u);
    set_credential_store_for_test(nullptr);
    // Back to the system's store (no keyring is asked anything here).
    EXPECT_NE(credential_store().get(), mine.get());
}

}  // namespace
}  // namespace orvalis::platform
