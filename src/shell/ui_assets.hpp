#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::shell {

// One file of the built web interface, compiled into the executable as one
// Brotli stream.
struct EmbeddedAsset {
    std::string_view key; // "/index.html", "/_app/immutable/…"
    const unsigned char* data;
    std::size_t compressed_size;
    std::size_t size; // decoded size, recorded at build time
};

// Every embedded interface file, sorted by key.
const std::vector<EmbeddedAsset>& embedded_assets();

// The embedded file stored under `key`, or nullptr.
const EmbeddedAsset* find_embedded_asset(std::string_view key);

// Decodes one stream; nothing when it is corrupt or its size differs from the record.
std::optional<std::string> decode_embedded_asset(const EmbeddedAsset& asset);

// Looks `key` up and decodes it: what the asset resolver is given.
std::optional<std::string> load_embedded_asset(std::string_view key);

} // namespace quillmoor::shell
