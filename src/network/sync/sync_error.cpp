/*
 * Picks the display text by the cause the variant holds. std::visit needs an overload for each
 * alternative, so adding a cause without its text here fails to compile.
 */
#include "network/sync/sync_error.hpp"

#include <fmt/format.h>

namespace quillmoor::network::sync {

std::string NetworkSyncError::display() const {
    struct Text {
        std::string operator()(const SyncCancelled&) const { return "Sync cancelled"; }
        std::string operator()(const types::NetworkError& e) const { return e.display(); }
        std::string operator()(const SyncDatabaseError& e) const {
            return fmt::format("Database error: {}", e.message);
        }
    };
    return std::visit(Text{}, cause);
}

} // namespace quillmoor::network::sync
