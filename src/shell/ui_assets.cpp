/*
 * Finds interface files in the table built into the executable and unpacks them with Brotli. A
 * load is a binary search by key followed by a decode into a new string, and an unknown key or a
 * bad stream both end as an empty optional.
 */
#include "shell/ui_assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace quillmoor::shell {

const EmbeddedAsset* find_embedded_asset(std::string_view key) {
    const auto& assets = embedded_assets();
    // Yields the first key not below the wanted one, which may be a different key, hence the
    // equality test.
    auto it = std::lower_bound(assets.begin(), assets.end(), key,
                               [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
    return it != assets.end() && it->key == key ? &*it : nullptr;
}

// Decoded on every request on purpose: the interface stays compressed in
// memory and nothing is cached.
std::optional<std::string> decode_embedded_asset(const EmbeddedAsset& asset) {
    std::string out(asset.size, '\0');
    // Holds the buffer's capacity going in and the bytes written coming out. With a recorded size
    // of 100, a 110-byte stream fails to fit, while a 90-byte one succeeds and is caught by the
    // size check.
    std::size_t decoded = out.size();
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    if (BrotliDecoderDecompress(asset.compressed_size, asset.data, &decoded, dst) != BROTLI_DECODER_RESULT_SUCCESS)
        return std::nullopt;
    if (decoded != asset.size) return std::nullopt;
    return out;
}

std::optional<std::string> load_embedded_asset(std::string_view key) {
    const EmbeddedAsset* asset = find_embedded_asset(key);
    if (!asset) return std::nullopt;
    return decode_embedded_asset(*asset);
}

} // namespace quillmoor::shell
