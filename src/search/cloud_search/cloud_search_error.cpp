/*
 * Turns a cloud search failure into its display text. The detail fills the one gap in each form,
 * so a rate_limited error made with "Dropbox" reads "Dropbox rate limited".
 */
#include "search/cloud_search/cloud_search_error.hpp"

#include <fmt/format.h>

namespace quillmoor::search::cloud_search {

std::string CloudSearchError::display() const {
    switch (m_kind) {
    case Kind::AuthRequired: return fmt::format("Authentication required: {}", m_detail);
    case Kind::RateLimited: return fmt::format("{} rate limited", m_detail);
    case Kind::Timeout: return fmt::format("Search timed out: {}", m_detail);
    case Kind::Api: break;
    }
    return fmt::format("API error: {}", m_detail);
}

} // namespace quillmoor::search::cloud_search
