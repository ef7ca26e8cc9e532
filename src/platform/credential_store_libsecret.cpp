// The Secret Service (GNOME Keyring, KWallet and others) through libsecret.
// Items carry the launcher's schema and two attributes, "service" and
// "account"; the secret is the text as given.
#if !defined(__APPLE__)

#include <dlfcn.h>
#include <fmt/format.h>
#include <libsecret/secret.h>

#include <string>
#include <type_traits>

#include "platform/credential_store.hpp"

namespace orvalis::platform {
namespace {

constexpr const char* kLibsecret = "libsecret-1.so.0";

// The library is opened on the first use of the keyring rather than linked:
// it brings GLib, GObject and GIO with it, whose loading every start of the
// launcher and every command-line call would pay, though only the account
// commands read or write a secret. The handle stays open for the process.
struct LibsecretApi {
    decltype(&secret_password_store_sync) store = nullptr;
    decltype(&secret_password_lookup_sync) lookup = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_password_free) free_password = nullptr;
    decltype(&g_error_free) free_error = nullptr;
    // Why the library cannot be used; empty once every function is found.
    std::string unavailable;
};

const LibsecretApi& libsecret() {
    static const LibsecretApi api = [] {
        LibsecretApi loaded;
        void* handle = ::dlopen(kLibsecret, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            loaded.unavailable = fmt::format("the secret service library cannot be loaded: {}", why ? why : kLibsecret);
            return loaded;
        }
        auto resolve = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
            if (!function && loaded.unavailable.empty()) {
                loaded.unavailable = fmt::format("the secret service library {} lacks {}", kLibsecret, name);
            }
        };
        resolve(loaded.store, "secret_password_store_sync");
        resolve(loaded.lookup, "secret_password_lookup_sync");
        resolve(loaded.clear, "secret_password_clear_sync");
        resolve(loaded.free_password, "secret_password_free");
        resolve(loaded.free_error, "g_error_free");
        return loaded;
    }();
    return api;
}

const SecretSchema* schema() {
    static const SecretSchema kSchema = [] {
        SecretSchema s{};  // the rest, the end marker included, stays zero
        s.name = "org.orvalis.Launcher.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &kSchema;
}

// Takes ownership of a GError and turns it into a failure text.
Failure take_error(GError* error, std::string_view fallback) {
    std::string message = error && error->message ? error->message : std::string(fallback);
    if (error) libsecret().free_error(error);
    return fail(std::move(message));
}

class LibsecretCredentialStore final : public CredentialStore {
public:
    Status write(std::string_view service, std::string_view account, std::string_view secret) override {
        const std::string s(service), a(account), value(secret);
        const std::string label = s + " (" + a + ")";
        const LibsecretApi& api = libsecret();
        if (!api.unavailable.empty()) return fail(api.unavailable);
        GError* error = nullptr;
        gboolean stored = api.store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     value.c_str(), nullptr, &error, "service", s.c_str(),
                                                     "account", a.c_str(), nullptr);
        if (!stored || error) return take_error(error, "the secret service refused the item");
        return {};
    }

    Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        const std::string s(service), a(account);
        const LibsecretApi& api = libsecret();
        if (!api.unavailable.empty()) return fail(api.unavailable);
        GError* error = nullptr;
        gchar* found = api.lookup(schema(), nullptr, &error, "service", s.c_str(), "account",
                                                   a.c_str(), nullptr);
        if (error) {
            if (found) api.free_password(found);
            return take_error(error, "the secret service could not be read");
        }
        if (!found) return std::optional<std::string>{};
        std::optional<std::string> secret{std::string(found)};
        api.free_password(found);  // wipes the library's copy
        return secret;
    }

    Status remove(std::string_view service, std::string_view account) override {
        const std::string s(service), a(account);
        const LibsecretApi& api = libsecret();
        if (!api.unavailable.empty()) return fail(api.unavailable);
        GError* error = nullptr;
        api.clear(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        if (error) return take_error(error, "the secret service could not delete the item");
        return {};
    }

    Status remove_all(std::string_view service) override {
        const std::string s(service);
        const LibsecretApi& api = libsecret();
        if (!api.unavailable.empty()) return fail(api.unavailable);
        GError* error = nullptr;
        api.clear(schema(), nullptr, &error, "service", s.c_str(), nullptr);
        if (error) return take_error(error, "the secret service could not delete the items");
        return {};
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
    return std::make_unique<LibsecretCredentialStore>();
}

}  // namespace orvalis::platform

#endif  // !__APPLE__
