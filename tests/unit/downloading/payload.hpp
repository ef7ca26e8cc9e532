// Payloads for the downloader tests: distinct, non-repeating bytes (so a
// misplaced or doubled range shows), their SHA-1, and hex digests in
// capitals as some servers publish them.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/digest.hpp"

namespace orvalis::testing {

// `size` bytes of a sequence that `seed` picks; another seed gives other bytes.
inline std::string bytes_of(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline std::string sha1_of(const std::string& bytes) { return digest::hex_digest(digest::Algorithm::Sha1, bytes); }

inline std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace orvalis::testing
