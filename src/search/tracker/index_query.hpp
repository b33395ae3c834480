#pragma once

// Running one search statement against the files miner's index.

#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>
#include <libtracker-sparql/tracker-sparql.h>

#include "search/provider/content_search_hit.hpp"
#include "search/provider/search_error.hpp"
#include "search/tracker/sparql_query.hpp"

namespace quillmoor::search::tracker {

// The "?url" column of every row, in the index's order. A cancelled
// `cancellable` ends the query and its reading at once.
provider::SearchResult<std::vector<std::string>> run_index_query(TrackerSparqlConnection* index,
                                                                 const SparqlQuery& query, GCancellable* cancellable);

// One hit per local file URL, its time and size read from the file itself
// (following links; 0 when unreadable). URLs of other kinds and paths that
// are not valid UTF-8 are left out.
std::vector<provider::ContentSearchHit> hits_from_urls(const std::vector<std::string>& urls, std::string_view query);

} // namespace quillmoor::search::tracker
