// The Secret Service (GNOME Keyring, KWallet and others) through libsecret.
// Items carry the launcher's schema and two attributes, "service" and
// "account"; the secret is the text as given.
#if !defined(__APPLE__)

#include <libsecret/secret.h>

#include <string>

#include "platform/credential_store.hpp"

namespace orvalis::platform {
namespace {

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
    if (error) g_error_free(error);
    return fail(std::move(message));
}

class LibsecretCredentialStore final : public CredentialStore {
public:
    Status write(std::string_view service, std::string_view account, std::string_view secret) override {
        const std::string s(service), a(account), value(secret);
        const std::string label = s + " (" + a + ")";
        GError* error = nullptr;
        gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     value.c_str(), nullptr, &error, "service", s.c_str(),
                                                     "account", a.c_str(), nullptr);
        if (!stored || error) return take_error(error, "the secret service refused the item");
        return {};
    }

    Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        const std::string s(service), a(account);
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "account",
                                                   a.c_str(), nullptr);
        if (error) {
            if (found) secret_password_free(found);
            return take_error(error, "the secret service could not be read");
        }
        if (!found) return std::optional<std::string>{};
        std::optional<std::string> secret{std::string(found)};
        secret_password_free(found);  // wipes the library's copy
        return secret;
    }

    Status remove(std::string_view service, std::string_view account) override {
        const std::string s(service), a(account);
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        if (error) return take_error(error, "the secret service could not delete the item");
        return {};
    }

    Status remove_all(std::string_view service) override {
        const std::string s(service);
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), nullptr);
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
