#include "updater_signature.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "util/text.hpp"

namespace orvalis::shell::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kLegacyAlgorithm = "Ed";     // signs the bytes themselves
constexpr std::string_view kPrehashedAlgorithm = "ED";  // signs their BLAKE2b-512 digest
constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kReadBlock = 64 * 1024;
// The legacy form needs the whole archive in memory; refuse absurd sizes.
constexpr std::uintmax_t kMaxLegacySignedSize = 512ull * 1024 * 1024;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const PublicKey& key, std::string_view signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

Result<std::string> blake2b512_of_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read the downloaded archive");
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return fail("no BLAKE2b-512 digest");
    std::vector<char> buffer(kReadBlock);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return fail("cannot read the downloaded archive");
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &size);
    digest.resize(size);
    return digest;
}

Result<std::string> whole_file(const std::filesystem::path& file) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec) return fail("cannot read the downloaded archive");
    if (size > kMaxLegacySignedSize) return fail("the archive is too large for its signature form");
    std::ifstream in(file, std::ios::binary);
    std::string bytes(size, '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return fail("cannot read the downloaded archive");
    return bytes;
}

}  // namespace

std::string key_id_hex(const std::array<std::uint8_t, 8>& key_id) {
    // minisign prints the id as a little-endian 64-bit number.
    std::string out;
    for (std::size_t i = key_id.size(); i-- > 0;) out += fmt::format("{:02X}", key_id[i]);
    return out;
}

Result<PublicKey> parse_public_key(std::string_view base64_text) {
    auto invalid = [](std::string_view reason) { return fail(fmt::format("Invalid update public key: {}", reason)); };
    auto text = decode_base64(trim(base64_text));
    if (!text) return invalid("not Base64");
    auto lines = orvalis::text::lines_of(*text);
    if (lines.size() != 2) return invalid("expected a comment line and a key line");
    if (!lines[0].starts_with(kUntrustedPrefix)) return invalid("the first line is not a comment");
    auto raw = decode_base64(lines[1]);
    if (!raw || raw->size() != 2 + kKeyIdSize + kPublicKeySize) return invalid("the key line is not an Ed25519 key");
    if (std::string_view(*raw).substr(0, 2) != kLegacyAlgorithm) return invalid("the key is not an Ed25519 key");
    PublicKey key;
    std::copy_n(raw->begin() + 2, kKeyIdSize, key.key_id.begin());
    std::copy_n(raw->begin() + 2 + kKeyIdSize, kPublicKeySize, key.key.begin());
    return key;
}

Status verify_file_signature(const PublicKey& key, std::string_view signature_base64,
                             const std::filesystem::path& file) {
    auto invalid = [](std::string_view reason) { return fail(fmt::format("Invalid update signature: {}", reason)); };
    auto text = decode_base64(trim(signature_base64));
    if (!text) return invalid("not Base64");
    auto lines = orvalis::text::lines_of(*text);
    if (lines.size() != 4) return invalid("expected four lines");
    if (!lines[0].starts_with(kUntrustedPrefix)) return invalid("the first line is not a comment");
    if (!lines[2].starts_with(kTrustedPrefix)) return invalid("the third line is not a trusted comment");
    auto raw = decode_base64(lines[1]);
    if (!raw || raw->size() != 2 + kKeyIdSize + kSignatureSize) return invalid("the signature line is malformed");
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != kSignatureSize) return invalid("the comment signature is malformed");

    const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
    if (algorithm != kLegacyAlgorithm && algorithm != kPrehashedAlgorithm) {
        return invalid("unknown signature algorithm");
    }
    std::array<std::uint8_t, 8> key_id{};
    std::copy_n(raw->begin() + 2, kKeyIdSize, key_id.begin());
    if (key_id != key.key_id) {
        return fail(fmt::format("The update is signed by another key ({}, expected {})", key_id_hex(key_id),
                                key_id_hex(key.key_id)));
    }
    const std::string_view signature = std::string_view(*raw).substr(2 + kKeyIdSize);

    auto message = algorithm == kPrehashedAlgorithm ? blake2b512_of_file(file) : whole_file(file);
    if (!message) return fail("Failed to verify the update: " + message.error());
    if (!ed25519_verify(key, signature, *message)) {
        return fail("The update's signature does not match the downloaded archive");
    }
    const std::string signed_comment = std::string(signature) + std::string(lines[2].substr(kTrustedPrefix.size()));
    if (!ed25519_verify(key, *global, signed_comment)) {
        return fail("The update's trusted comment does not match its signature");
    }
    return {};
}

}  // namespace orvalis::shell::updater
