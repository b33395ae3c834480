/*
 * Builds the message for an error from its kind.
 */
#include "search/provider/search_error.hpp"

#include <fmt/format.h>

namespace quillmoor::search::provider {

std::string SearchError::display() const {
    switch (m_kind) {
    case Kind::Unavailable: return fmt::format("Search backend unavailable: {}", m_detail);
    case Kind::Timeout: return fmt::format("Search timed out after {}s", m_seconds);
    // Leaves the switch for the final return, which also covers a value outside the enumerators.
    case Kind::Failed: break;
    }
    return fmt::format("Search failed: {}", m_detail);
}

} // namespace quillmoor::search::provider
