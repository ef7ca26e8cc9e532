// The macOS login keychain: generic-password items with the service and
// account attributes; the secret is the item's data.
//
// Built on macOS only (needs the Security and CoreFoundation frameworks
// linked to orvalis_core there). Not compiled or tested on the Linux build
// machines.
#if defined(__APPLE__)

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <string>

#include "platform/credential_store.hpp"

namespace orvalis::platform {
namespace {

// Owns one CoreFoundation reference.
template <class T>
class CfRef {
public:
    explicit CfRef(T ref = nullptr) : ref_(ref) {}
    ~CfRef() {
        if (ref_) CFRelease(ref_);
    }
    CfRef(const CfRef&) = delete;
    CfRef& operator=(const CfRef&) = delete;
    T get() const { return ref_; }
    T* out() { return &ref_; }

private:
    T ref_;
};

CFStringRef make_string(std::string_view text) {
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

Failure status_failure(OSStatus status) {
    CfRef<CFStringRef> text(SecCopyErrorMessageString(status, nullptr));
    std::string message = "keychain error " + std::to_string(status);
    if (text.get()) {
        char buffer[512];
        if (CFStringGetCString(text.get(), buffer, sizeof buffer, kCFStringEncodingUTF8)) message = buffer;
    }
    return fail(std::move(message));
}

// A query for generic passwords of `service` (and `account` when given).
CFMutableDictionaryRef make_query(CFStringRef service, CFStringRef account) {
    CFMutableDictionaryRef query = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(query, kSecClass, kSecClassGenericPassword);
    CFDictionarySetValue(query, kSecAttrService, service);
    if (account) CFDictionarySetValue(query, kSecAttrAccount, account);
    return query;
}

class KeychainCredentialStore final : public CredentialStore {
public:
    Status write(std::string_view service, std::string_view account, std::string_view secret) override {
        CfRef<CFStringRef> s(make_string(service)), a(make_string(account));
        CfRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(secret.data()),
                                           static_cast<CFIndex>(secret.size())));
        CfRef<CFMutableDictionaryRef> query(make_query(s.get(), a.get()));
        CfRef<CFMutableDictionaryRef> change(CFDictionaryCreateMutable(
            kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        CFDictionarySetValue(change.get(), kSecValueData, data.get());
        OSStatus status = SecItemUpdate(query.get(), change.get());
        if (status == errSecItemNotFound) {
            CFDictionarySetValue(query.get(), kSecValueData, data.get());
            status = SecItemAdd(query.get(), nullptr);
        }
        if (status != errSecSuccess) return status_failure(status);
        return {};
    }

    Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        CfRef<CFStringRef> s(make_string(service)), a(make_string(account));
        CfRef<CFMutableDictionaryRef> query(make_query(s.get(), a.get()));
        CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
        CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
        CfRef<CFTypeRef> found;
        OSStatus status = SecItemCopyMatching(query.get(), found.out());
        if (status == errSecItemNotFound) return std::optional<std::string>{};
        if (status != errSecSuccess) return status_failure(status);
        auto data = static_cast<CFDataRef>(found.get());
        return std::optional<std::string>(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                                      static_cast<std::size_t>(CFDataGetLength(data))));
    }

    Status remove(std::string_view service, std::string_view account) override {
        CfRef<CFStringRef> s(make_string(service)), a(make_string(account));
        CfRef<CFMutableDictionaryRef> query(make_query(s.get(), a.get()));
        OSStatus status = SecItemDelete(query.get());
        if (status != errSecSuccess && status != errSecItemNotFound) return status_failure(status);
        return {};
    }

    Status remove_all(std::string_view service) override {
        CfRef<CFStringRef> s(make_string(service));
        CfRef<CFMutableDictionaryRef> query(make_query(s.get(), nullptr));
        // Without a match limit the keychain deletes every matching item.
        OSStatus status = SecItemDelete(query.get());
        if (status != errSecSuccess && status != errSecItemNotFound) return status_failure(status);
        return {};
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
    return std::make_unique<KeychainCredentialStore>();
}

}  // namespace orvalis::platform

#endif  // __APPLE__
