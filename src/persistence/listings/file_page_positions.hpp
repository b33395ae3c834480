#pragma once

// Pages of a source's flat list read where the page before ended. A read by
// offset counts every row above the page, so a page far down the list costs
// more than the first; the next page after a remembered last row is read by
// its key instead, in the same time wherever it lies. A remembered end is
// trusted only while no write has ended since it was read and only for the
// name order walking the source-and-name index, whose ties run by row id;
// any other page is read by offset.

#include <vector>

#include "persistence/db/database.hpp"
#include "persistence/listings/file_pages.hpp"

namespace quillmoor::persistence::listings {

// The page read_file_page answers, resumed after a remembered end when the
// request starts there. `mark` is the catalogue's change mark taken before
// this read began.
DbResult<std::vector<models::indexed_file::IndexedFile>>
read_file_page_resuming(Connection& conn, const FilePageRequest& request, store::ChangeMark mark);

// Forgets every remembered end (tests).
void forget_file_page_ends();

} // namespace quillmoor::persistence::listings
