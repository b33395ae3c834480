#pragma once

// The statement that asks the files miner's index for the hits of one
// search. The user's text and paths only ever travel as bound values: the
// statement text is fixed words and placeholder names made from counts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/provider/search_options.hpp"

namespace quillmoor::search::tracker {

struct SparqlQuery {
    std::string text;
    std::vector<std::pair<std::string, std::string>> bindings; // placeholder name (without "~"), value
};

// The full-text match for the query as one piece: a phrase whose last word
// may be the start of a longer one, so "annual rep" finds "Annual report".
// Quotes inside are doubled, so no character of the query acts as an
// operator. nullopt when the query is blank.
std::optional<std::string> fts_phrase(std::string_view query);

// The URI prefix of everything inside a folder ("file:///a%20b/" for "/a b").
std::string folder_uri_prefix(const std::string& folder);

// The statement for `query` and `options`: files and folders whose name or
// text matches, inside one of the scope folders (anywhere when there are
// none), with one of the extensions (compared without regard to case), at
// most `options.max_results` rows. With a blank query the extensions alone
// choose; nullopt when neither a query nor extensions are given.
std::optional<SparqlQuery> build_search_query(std::string_view query, const provider::SearchOptions& options);

} // namespace quillmoor::search::tracker
