/*
 * Writes the SQL text for a list of ids: one placeholder each, or a single JSON array.
 */
#include "persistence/db/id_chunks.hpp"

namespace quillmoor::persistence::id_chunks {

std::string placeholders(std::size_t count) {
    std::string out;
    // Enough for the whole text: three ids need 7 characters of the 9 reserved.
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
    return out;
}

std::string id_list_json(std::span<const std::int64_t> ids) {
    std::string out;
    out.reserve(ids.size() * 8 + 2);
    out += '[';
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out += ',';
        fmt::format_to(std::back_inserter(out), "{}", ids[i]);
    }
    out += ']';
    return out;
}

} // namespace quillmoor::persistence::id_chunks
