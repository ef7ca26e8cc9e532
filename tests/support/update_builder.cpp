#include "update_builder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "config/test_version_slot.hpp"
#include "util/base64.hpp"

namespace orvalis::testing {
namespace {

std::string raw_public_key(EVP_PKEY* key) {
    std::string out(32, '\0');
    std::size_t size = out.size();
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &size) != 1 || size != 32) {
        throw std::runtime_error("not an Ed25519 key");
    }
    return out;
}

std::array<std::uint8_t, 8> derived_key_id(EVP_PKEY* key) {
    const std::string pk = raw_public_key(key);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(pk.data()), pk.size(), digest);
    std::array<std::uint8_t, 8> id{};
    std::copy_n(digest, id.size(), id.begin());
    return id;
}

std::string ed25519_sign(EVP_PKEY* key, std::string_view message) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        throw std::runtime_error("Ed25519 signing failed");
    }
    return signature;
}

std::string blake2b512(std::string_view bytes) {
    std::string digest(64, '\0');
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
               EVP_blake2b512(), nullptr);
    return digest;
}

std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
    std::string out;
    for (std::size_t i = id.size(); i-- > 0;) out += fmt::format("{:02X}", id[i]);
    return out;
}

}  // namespace

struct SigningKey::Impl {
    EVP_PKEY* key = nullptr;
    ~Impl() { EVP_PKEY_free(key); }
};

SigningKey::SigningKey(std::shared_ptr<Impl> impl, std::array<std::uint8_t, 8> key_id)
    : impl_(std::move(impl)), key_id_(key_id) {}
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

SigningKey SigningKey::generate() {
    auto impl = std::make_shared<Impl>();
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &impl->key) != 1) {
        throw std::runtime_error("Ed25519 key generation failed");
    }
    auto id = derived_key_id(impl->key);
    return SigningKey(std::move(impl), id);
}

Result<SigningKey> SigningKey::from_pem_file(const std::filesystem::path& pem) {
    FILE* file = std::fopen(pem.c_str(), "rb");
    if (!file) return fail("Cannot read " + pem.string());
    auto impl = std::make_shared<Impl>();
    impl->key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!impl->key || EVP_PKEY_get_id(impl->key) != EVP_PKEY_ED25519) {
        return fail(pem.string() + " holds no Ed25519 private key");
    }
    auto id = derived_key_id(impl->key);
    return SigningKey(std::move(impl), id);
}

SigningKey SigningKey::with_key_id(const std::array<std::uint8_t, 8>& key_id) const {
    return SigningKey(impl_, key_id);
}

std::string SigningKey::public_key_text() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    raw += raw_public_key(impl_->key);
    return "untrusted comment: minisign public key " + key_id_hex(key_id_) + "\n" + base64::encode(raw) + "\n";
}

std::string SigningKey::public_key_setting() const { return base64::encode(public_key_text()); }

std::string SigningKey::sign(std::string_view bytes, std::string_view trusted_comment, bool legacy) const {
    const std::string signature = legacy ? ed25519_sign(impl_->key, bytes) : ed25519_sign(impl_->key, blake2b512(bytes));
    std::string raw = legacy ? "Ed" : "ED";
    raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    raw += signature;
    const std::string global = ed25519_sign(impl_->key, signature + std::string(trusted_comment));
    const std::string text = "untrusted comment: signature from the orvalis release key\n" + base64::encode(raw) +
                             "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
                             base64::encode(global) + "\n";
    return base64::encode(text);
}

Result<std::string> SigningKey::sign_file(const std::filesystem::path& file, bool legacy) const {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("Cannot read " + file.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    return sign(buffer.str(), "timestamp:0\tfile:" + file.filename().string(), legacy);
}

Status write_tar_gz(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
    if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) {
        return fail(std::string("Cannot write ") + path.string() + ": " + archive_error_string(a.get()));
    }
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_perm(entry.get(), e.mode);
        switch (e.type) {
            case ArchiveEntry::Type::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
                break;
            case ArchiveEntry::Type::Directory: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
            case ArchiveEntry::Type::Symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), e.link_target.c_str());
                break;
            case ArchiveEntry::Type::Hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), e.link_target.c_str());
                break;
        }
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) {
            return fail(std::string("Cannot write entry ") + e.name + ": " + archive_error_string(a.get()));
        }
        if (e.type == ArchiveEntry::Type::File && !e.content.empty()) {
            if (archive_write_data(a.get(), e.content.data(), e.content.size()) < 0) {
                return fail(std::string("Cannot write entry ") + e.name + ": " + archive_error_string(a.get()));
            }
        }
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) return fail(std::string("Cannot finish ") + path.string());
    return {};
}

Result<std::string> with_test_version(std::string program, std::string_view version) {
    const std::string_view marker = ORVALIS_TEST_VERSION_MARKER;
    const std::size_t at = program.find(marker);
    if (at == std::string::npos) return fail("The program has no test version slot (not a test build?)");
    if (program.find(marker, at + 1) != std::string::npos) return fail("The program has two test version slots");
    const std::size_t room = ORVALIS_TEST_VERSION_SLOT_SIZE - marker.size() - 1;
    if (version.empty() || version.size() > room) return fail("The version does not fit the slot");
    if (at + ORVALIS_TEST_VERSION_SLOT_SIZE > program.size()) return fail("The slot runs past the program's end");
    const std::size_t start = at + marker.size();
    std::fill(program.begin() + static_cast<std::ptrdiff_t>(start),
              program.begin() + static_cast<std::ptrdiff_t>(at + ORVALIS_TEST_VERSION_SLOT_SIZE), '\0');
    std::copy(version.begin(), version.end(), program.begin() + static_cast<std::ptrdiff_t>(start));
    return program;
}

}  // namespace orvalis::testing
