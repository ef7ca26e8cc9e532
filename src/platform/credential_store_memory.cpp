#include "platform/credential_store_memory.hpp"

namespace orvalis::platform {

Status MemoryCredentialStore::write(std::string_view service, std::string_view account, std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (refuse_writes_) return fail("credential store refused the write");
    items_[Key(service, account)] = std::string(secret);
    return {};
}

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (refuse_reads_) return fail("credential store is locked");
    auto it = items_.find(Key(service, account));
    if (it == items_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

Status MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (refuse_writes_) return fail("credential store refused the write");
    items_.erase(Key(service, account));
    return {};
}

Status MemoryCredentialStore::remove_all(std::string_view service) {
    std::lock_guard lock(mutex_);
    if (refuse_writes_) return fail("credential store refused the write");
    std::erase_if(items_, [&](const auto& item) { return item.first.first == service; });
    return {};
}

std::map<MemoryCredentialStore::Key, std::string> MemoryCredentialStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void MemoryCredentialStore::refuse_writes(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_writes_ = refuse;
}

void MemoryCredentialStore::refuse_reads(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_reads_ = refuse;
}

}  // namespace orvalis::platform
