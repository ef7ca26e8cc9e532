#include "platform/credential_store.hpp"

#include <mutex>

namespace orvalis::platform {
namespace {

// The process-wide store. Written by set_credential_store_for_test (tests) and
// by the first credential_store() call; read by every credential_store() call.
std::mutex g_store_mutex;
std::shared_ptr<CredentialStore>& installed_store() {
    static auto* store = new std::shared_ptr<CredentialStore>();
    return *store;
}

}  // namespace

std::shared_ptr<CredentialStore> credential_store() {
    std::lock_guard lock(g_store_mutex);
    auto& store = installed_store();
    if (!store) store = make_system_credential_store();
    return store;
}

void set_credential_store_for_test(std::shared_ptr<CredentialStore> store) {
    std::lock_guard lock(g_store_mutex);
    installed_store() = std::move(store);
}

}  // namespace orvalis::platform
