/*
 * Spells a condition with one numbered placeholder for each remote id.
 */
#include "persistence/files/remote_id_sql.hpp"

#include <fmt/format.h>

namespace quillmoor::persistence::files {

std::string remote_id_list_condition(std::size_t count) {
    std::string list;
    // ?1 is the source, so a count of 2 gives "?2,?3".
    for (std::size_t i = 0; i < count; ++i) list += fmt::format("{}?{}", i ? "," : "", i + 2);
    return fmt::format("source_id = ?1 AND remote_id IN ({})", list);
}

} // namespace quillmoor::persistence::files
