#pragma once

// Pages of a source's flat list by name, read from a kept position near
// them. A read by offset counts every row above the page, so a page far down
// a list of millions costs seconds; here the key of every 1024th row is kept
// per list, found by walking the index (which reads no table row) once as far
// as a page asks, and a page is read by seeking to the kept key just above it
// and passing over fewer than 1024 index entries. The kept keys hold only
// while no write has ended since they were found. The rows and their order
// are those of read_file_page, ties in name by row id; other orders, and
// catalogues without the name indexes yet, are read by offset.

#include <string>
#include <vector>

#include "persistence/db/database.hpp"
#include "persistence/listings/file_pages.hpp"

namespace quillmoor::persistence::listings {

// The page read_file_page answers. `mark` is the catalogue's change mark
// taken before this read began.
DbResult<std::vector<models::indexed_file::IndexedFile>>
read_file_page_resuming(Connection& conn, const FilePageRequest& request, store::ChangeMark mark);

// The count read_file_count answers, found by walking the list by name
// (ascending) in strides, so that its positions are kept for the pages that
// follow, in both directions: about as long as the count alone. Without the
// name indexes, the count alone.
DbResult<std::uint64_t> read_file_count_keeping_positions(Connection& conn, models::SourceId source_id,
                                                          bool show_hidden, store::ChangeMark mark);

// How a list in name order is walked. Each statement names its index, so
// that the walk is the index's order (ties by row id) and passing over a row
// reads the index alone: the index of shown names serves the list without
// hidden files and holds none of them; the source-and-name index serves the
// list with them, and the list without them only until the other is built
// (testing each row).
enum class NameWalk { AllRows, ShownRows, ShownRowsTested };

// A walked page: ?1 the source, with `after` ?2 and ?3 the name and id of the
// row it starts after, then its limit and offset.
std::string name_page_sql(NameWalk walk, models::SortDirection dir, bool after);
// The name and id of the row a stride on: ?1 the source, with `after` ?2 and
// ?3 the row to count from, then the stride less one.
std::string name_key_sql(NameWalk walk, models::SortDirection dir, bool after);

// Forgets every kept position (tests, benchmarks).
void forget_file_page_ends();

} // namespace quillmoor::persistence::listings
