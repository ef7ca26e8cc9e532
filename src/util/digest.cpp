#include "util/digest.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace orvalis::digest {
namespace {

const EVP_MD* evp_of(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::Md5: return EVP_md5();
        case Algorithm::Sha1: return EVP_sha1();
        case Algorithm::Sha256: return EVP_sha256();
        case Algorithm::Sha512: return EVP_sha512();
    }
    throw std::logic_error("unknown digest algorithm");
}

// Closes a C stream on every path out.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};

}  // namespace

struct Hasher::Context {
    EVP_MD_CTX* ctx = nullptr;
    ~Context() {
        if (ctx) EVP_MD_CTX_free(ctx);
    }
};

std::size_t hex_length(Algorithm algorithm) {
    return static_cast<std::size_t>(EVP_MD_get_size(evp_of(algorithm))) * 2;
}

Hasher::Hasher(Algorithm algorithm) : algorithm_(algorithm), context_(std::make_unique<Context>()) {
    context_->ctx = EVP_MD_CTX_new();
    if (!context_->ctx) throw std::bad_alloc();
    restart();
}

Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::restart() {
    if (EVP_DigestInit_ex(context_->ctx, evp_of(algorithm_), nullptr) != 1) {
        throw std::runtime_error("digest initialisation failed");
    }
}

void Hasher::update(const void* data, std::size_t size) {
    if (size == 0) return;
    if (EVP_DigestUpdate(context_->ctx, data, size) != 1) throw std::runtime_error("digest update failed");
}

std::string Hasher::finish_hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx, out, &length) != 1) throw std::runtime_error("digest final failed");
    restart();
    return to_hex(out, length);
}

std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

std::string hex_digest(Algorithm algorithm, std::string_view bytes) {
    Hasher hasher(algorithm);
    hasher.update(bytes);
    return hasher.finish_hex();
}

std::string to_lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool hex_equal(std::string_view a, std::string_view b) { return to_lower_ascii(a) == to_lower_ascii(b); }

FileHash hash_file(const std::filesystem::path& path, Algorithm algorithm, std::size_t piece_size) {
    FileHash result;
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        result.failed_at = FileHash::Stage::Open;
        result.error = std::error_code(errno ? errno : EIO, std::generic_category());
        return result;
    }
    // An opened directory fails on its first read (EISDIR), as it should.
    Hasher hasher(algorithm);
    std::vector<unsigned char> buffer(piece_size == 0 ? 65536 : piece_size);
    for (;;) {
        errno = 0;
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n > 0) hasher.update(buffer.data(), n);
        if (n < buffer.size()) {
            if (std::ferror(file.get())) {
                result.failed_at = FileHash::Stage::Read;
                result.error = std::error_code(errno ? errno : EIO, std::generic_category());
                return result;
            }
            break;
        }
    }
    result.hex = hasher.finish_hex();
    return result;
}

std::string io_error_text(std::error_code error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace orvalis::digest
