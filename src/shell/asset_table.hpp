// The page's files, compiled into the program by the build (the generated
// table is written by tools/embed_assets.cpp). Each body is stored
// brotli-compressed and decompressed when the page asks for it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace orvalis::shell {

struct EmbeddedAsset {
    std::string_view path;       // absolute path in the page: "/index.html"
    std::string_view mime_type;  // "text/html", "text/javascript", ...
    std::string_view brotli;     // compressed body
    std::size_t size;            // size of the body once decompressed
};

// The table of this build, sorted by path, and the "sha256-<base64>" digests
// of its scripts.
std::span<const EmbeddedAsset> embedded_assets();
std::span<const std::string_view> embedded_script_digests();

// Looks a request path up by exact match; "/" and "" mean "/index.html".
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The decompressed body; fails when the stored bytes do not decode to the
// recorded size.
Result<std::string> decompress(const EmbeddedAsset& asset);

}  // namespace orvalis::shell
