#include "asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace orvalis::shell {

// Defined in the generated table.
namespace generated {
extern const EmbeddedAsset kAssets[];
extern const std::size_t kAssetCount;
extern const std::string_view kScriptDigests[];
extern const std::size_t kScriptDigestCount;
}  // namespace generated

std::span<const EmbeddedAsset> embedded_assets() { return {generated::kAssets, generated::kAssetCount}; }

std::span<const std::string_view> embedded_script_digests() {
    return {generated::kScriptDigests, generated::kScriptDigestCount};
}

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
    if (path.empty() || path == "/") path = "/index.html";
    auto it = std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
    return it == table.end() ? nullptr : &*it;
}

Result<std::string> decompress(const EmbeddedAsset& asset) {
    std::string body(asset.size, '\0');
    std::size_t decoded = body.size();
    auto result = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const std::uint8_t*>(asset.brotli.data()),
                                          &decoded, reinterpret_cast<std::uint8_t*>(body.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
        return fail("Failed to decompress page file " + std::string(asset.path));
    }
    return body;
}

}  // namespace orvalis::shell
