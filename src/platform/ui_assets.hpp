#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillmoor::platform {

// One file of the built web interface, compiled into the executable.
struct EmbeddedAsset {
    std::string_view key; // "/index.html", "/_app/immutable/…"
    const unsigned char* data;
    std::size_t size;
};

// Every embedded interface file, sorted by key.
const std::vector<EmbeddedAsset>& embedded_assets();

} // namespace quillmoor::platform
