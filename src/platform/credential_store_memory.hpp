// A credential store held in memory, for tests: it never touches the
// user's keyring, and it can be told to refuse writes or reads to show how
// the launcher copes with a store that says no.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"

namespace orvalis::platform {

class MemoryCredentialStore final : public CredentialStore {
public:
    using Key = std::pair<std::string, std::string>;  // (service, account)

    Status write(std::string_view service, std::string_view account, std::string_view secret) override;
    Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
    Status remove(std::string_view service, std::string_view account) override;
    Status remove_all(std::string_view service) override;

    // Every item, by (service, account).
    std::map<Key, std::string> items() const;

    // While set, the matching calls fail with "credential store refused
    // the write" / "credential store is locked" and change nothing.
    void refuse_writes(bool refuse);
    void refuse_reads(bool refuse);

private:
    mutable std::mutex mutex_;  // guards everything below
    std::map<Key, std::string> items_;
    bool refuse_writes_ = false;
    bool refuse_reads_ = false;
};

}  // namespace orvalis::platform
