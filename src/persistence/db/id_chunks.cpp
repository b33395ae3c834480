#include "persistence/db/id_chunks.hpp"

namespace quillmoor::persistence::id_chunks {

std::string placeholders(std::size_t count) {
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
    return out;
}

} // namespace quillmoor::persistence::id_chunks
