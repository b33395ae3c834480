#pragma once

#include <algorithm>
#include <sstream>

#include "persistence/scopes_filter.hpp"

namespace quillmoor::testing {

// Stands in for the boolean name-query language where only the builder is
// under test: blank is no query, an odd number of quotes does not parse,
// and words are ANDed left to right.
inline persistence::scopes::NameQueryResult fake_name_query(std::string_view text) {
    if (std::count(text.begin(), text.end(), '"') % 2) return std::unexpected(std::string("Unterminated quote"));
    std::istringstream words{std::string(text)};
    std::optional<persistence::scopes::NameCondition> out;
    for (std::string word; words >> word;) {
        if (!out) {
            out = persistence::scopes::NameCondition{"(f.name LIKE ?)", {}};
        } else {
            out->sql = "(" + out->sql + " AND (f.name LIKE ?))";
        }
        out->params.push_back("%" + word + "%");
    }
    return out;
}

inline persistence::scopes::BuildContext fake_context(std::int64_t now_unix) {
    return persistence::scopes::BuildContext{now_unix, fake_name_query};
}

} // namespace quillmoor::testing
