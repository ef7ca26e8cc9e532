// The attempt number a progress event shows the player. The downloaders
// count attempts from 0; events count them from 1, and the first attempt
// carries no number at all, so the page says "retrying" only once a retry
// really runs or is about to.
#pragma once

#include <cstdint>
#include <optional>

namespace orvalis::downloading {

inline std::optional<std::uint32_t> shown_attempt(std::uint32_t attempt) {
    if (attempt == 0) return std::nullopt;
    return attempt + 1;
}

}  // namespace orvalis::downloading
