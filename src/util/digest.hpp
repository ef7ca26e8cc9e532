// Message digests for downloads and integrity checks: a streaming hasher fed
// piece by piece while a body arrives, a whole-file hash read in fixed-size
// pieces (never the whole file in memory), and lowercase hex formatting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace orvalis::digest {

enum class Algorithm { Md5, Sha1, Sha256, Sha512 };

// Length of the hex form: 32, 40, 64 or 128 characters.
std::size_t hex_length(Algorithm algorithm);

// A running digest. Feed it with update() and read it once with finish_hex();
// after that it starts over empty.
class Hasher {
public:
    explicit Hasher(Algorithm algorithm);
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

    // The digest of everything fed so far as lowercase hex.
    std::string finish_hex();

    Algorithm algorithm() const { return algorithm_; }

private:
    void restart();

    Algorithm algorithm_;
    struct Context;
    std::unique_ptr<Context> context_;
};

// Lowercase hex of `size` bytes.
std::string to_hex(const unsigned char* bytes, std::size_t size);

// The digest of `bytes` as lowercase hex.
std::string hex_digest(Algorithm algorithm, std::string_view bytes);

// ASCII lower-casing; other bytes are kept.
std::string to_lower_ascii(std::string_view text);

// Whether two hex texts name the same digest, ignoring letter case.
bool hex_equal(std::string_view a, std::string_view b);

// Result of hash_file: the hex digest, or where and why reading failed.
struct FileHash {
    enum class Stage { None, Open, Read };

    std::string hex;           // lowercase; empty on failure
    Stage failed_at = Stage::None;
    std::error_code error;     // the I/O error of the failed stage

    bool ok() const { return failed_at == Stage::None; }
};

// Reads `path` in pieces of `piece_size` bytes until the end, feeding each
// piece to a running digest.
FileHash hash_file(const std::filesystem::path& path, Algorithm algorithm, std::size_t piece_size = 65536);

// An I/O error as the launcher's messages show it:
// "No such file or directory (os error 2)".
std::string io_error_text(std::error_code error);

}  // namespace orvalis::digest
