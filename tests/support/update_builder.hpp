// Builds launcher updates the way the release tooling does, for the
// updater's tests: an Ed25519 signing key with its minisign public key
// text, minisign signatures of files, gzip-compressed tar archives (odd ones
// too: unsafe names, links, missing programs), and a copy of a test-build
// launcher that reports another version.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace orvalis::testing {

class SigningKey {
public:
    // A fresh key pair; its key id is derived from the public key.
    static SigningKey generate();
    // A private key in PEM form, as `openssl genpkey -algorithm ed25519` writes it.
    static Result<SigningKey> from_pem_file(const std::filesystem::path& pem);

    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;
    ~SigningKey();

    const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }
    // The public key text ("untrusted comment: minisign public key XXXX\n"
    // and the key line) and its Base64, the launcher's setting.
    std::string public_key_text() const;
    std::string public_key_setting() const;

    // The Base64 of a minisign signature text over `bytes`: prehashed
    // ("ED", BLAKE2b-512) unless `legacy`.
    std::string sign(std::string_view bytes, std::string_view trusted_comment = "timestamp:0",
                     bool legacy = false) const;
    Result<std::string> sign_file(const std::filesystem::path& file, bool legacy = false) const;

    // The same key pair under another key id (a forged id must not help).
    SigningKey with_key_id(const std::array<std::uint8_t, 8>& key_id) const;

    struct Impl;

private:
    SigningKey(std::shared_ptr<Impl> impl, std::array<std::uint8_t, 8> key_id);
    std::shared_ptr<Impl> impl_;
    std::array<std::uint8_t, 8> key_id_{};
};

struct ArchiveEntry {
    enum class Type { File, Directory, Symlink, Hardlink };
    std::string name{};
    std::string content{};    // files
    Type type = Type::File;
    std::string link_target{};  // links
    unsigned mode = 0755;
};

// Writes a gzip-compressed tar with exactly these entries.
Status write_tar_gz(const std::filesystem::path& archive, const std::vector<ArchiveEntry>& entries);

// A test build keeps its version in a marked slot of the program; this
// rewrites it in `program_bytes` so the copy reports `version`. Fails when
// the program has no slot (or more than one) or the version does not fit.
Result<std::string> with_test_version(std::string program_bytes, std::string_view version);

}  // namespace orvalis::testing
