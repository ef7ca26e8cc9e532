// The operating system's credential store: secret texts kept by the system
// (the login keychain on macOS, the Secret Service elsewhere), one item per
// (service name, account name). The launcher keeps its accounts' tokens
// there instead of in "accounts.json".
//
// Core code reaches the store through `credential_store()`, which answers the
// system's store, or the one a test installed with
// `set_credential_store_for_test`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace orvalis::platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Stores `secret` under (service, account), replacing any item there.
    virtual Status write(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // The secret under (service, account); nothing when no such item exists.
    // A failure means the store could not be asked.
    virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view account) = 0;
    // Deletes the item under (service, account); a missing item is success.
    virtual Status remove(std::string_view service, std::string_view account) = 0;
    // Deletes every item under `service`; none at all is success.
    virtual Status remove_all(std::string_view service) = 0;
};

// The store of the system this program was built for (libsecret on Linux,
// the Keychain on macOS). Each call makes a new handle; they share nothing.
std::unique_ptr<CredentialStore> make_system_credential_store();

// The store core code uses: the test's store when one is installed, else
// the system's (made once, on first use).
std::shared_ptr<CredentialStore> credential_store();

// Installs `store` for every later `credential_store()` call in this process;
// nullptr goes back to the system's store. Unit tests install an in-memory
// store so they never touch the user's keyring.
void set_credential_store_for_test(std::shared_ptr<CredentialStore> store);

}  // namespace orvalis::platform
