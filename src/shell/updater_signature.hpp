// Checking that an update archive was signed by the key this launcher
// trusts, before anything of it is installed.
//
// Keys and signatures use the minisign text formats (Ed25519):
//
//   public key text (the setting holds its Base64):
//     untrusted comment: minisign public key 0123456789ABCDEF
//     <Base64 of "Ed" + key id (8 bytes) + public key (32 bytes)>
//
//   signature text (the manifest holds its Base64):
//     untrusted comment: <anything>
//     <Base64 of "ED" + key id (8 bytes) + signature (64 bytes)>
//     trusted comment: <text>
//     <Base64 of the signature (64 bytes) over the first signature + the text>
//
// With "ED" the first signature covers the BLAKE2b-512 digest of the file;
// with the older "Ed" it covers the file's bytes themselves. Both
// signatures must verify, and the key ids must match.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/base64.hpp"
#include "util/result.hpp"

namespace orvalis::shell::updater {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_hex(const std::array<std::uint8_t, 8>& key_id);

// Reads the setting: Base64 of the two-line public key text. Fails with
// "Invalid update public key: {reason}".
Result<PublicKey> parse_public_key(std::string_view base64_text);

// Verifies `signature_base64` (Base64 of the signature text) over the bytes
// of `file`. Fails with a message saying why the update is not trusted.
Status verify_file_signature(const PublicKey& key, std::string_view signature_base64,
                             const std::filesystem::path& file);

// Strict standard Base64 (with padding); none on any stray character.
inline std::optional<std::string> decode_base64(std::string_view text) { return base64::decode(text); }
inline std::string encode_base64(std::string_view bytes) { return base64::encode(bytes); }

}  // namespace orvalis::shell::updater
