#pragma once

// The steps that turn a provider's raw hits into the list a search answers:
// attribution to a registered source, merging of duplicates and ordering.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "search/provider/content_search_hit.hpp"
#include "search/provider/search_options.hpp"

namespace quillmoor::search::orchestrator {

// Registered source roots by source id (the decimal text callers pass).
using RootMap = std::map<std::string, std::string>;

// The id of the longest root that `path` lies in, or "" when none does. A
// path lies in a root when it equals it or a "/" follows the root in it, so
// /a/bc/x never goes to the source of /a/b. Of equal roots the first id wins.
std::string assign_source_id(std::string_view path, const RootMap& roots);

// Gives every hit without a source id the id of the root it lies in.
void attribute_hits(std::vector<provider::ContentSearchHit>& hits, const RootMap& roots);

// Keeps one hit per path (the first the provider gave), marked Filename when
// any of its duplicates was; the list comes out in ascending path order.
void merge_duplicates(std::vector<provider::ContentSearchHit>& hits);

// Orders the hits stably: newest first, by lower-cased file name, or largest first.
void sort_results(std::vector<provider::ContentSearchHit>& hits, provider::SortOrder order);

} // namespace quillmoor::search::orchestrator
