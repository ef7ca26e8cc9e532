// Standard Base64 (RFC 4648 alphabet, with "=" padding), as the update key
// setting and the update signatures carry it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvalis::base64 {

// Strict: nothing on a stray character, misplaced padding or a length that
// is not a multiple of four.
std::optional<std::string> decode(std::string_view text);
std::string encode(std::string_view bytes);

}  // namespace orvalis::base64
