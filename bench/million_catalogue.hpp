#pragma once

#include <cstddef>

#include "persistence/db/database.hpp"

namespace quillmoor::bench {

// One catalogue of a million file rows in one local source (1000 folders),
// with the source-and-name index of the deferred migrations,
// made on first use and removed at exit; shared by the benchmarks of a run.
persistence::store::Database& million_file_catalogue();

// Rows of indexed_file_catalogue: QM_BENCH_PAGE_FILES, default 1,000,000.
std::size_t indexed_catalogue_files();

// A catalogue as the program makes it: the first index of a tree of empty
// files on tmpfs (varied names, 1000 a folder, one in twenty hidden) with
// hidden files indexed, then the deferred migrations as start-up runs them;
// no statistics beyond what those leave. Source 1 is the tree. With
// QM_BENCH_PAGE_CATALOGUE naming a catalogue file, that file is used and kept
// (made there when missing), so runs before and after a change read the same
// rows; otherwise it is made in a private folder and removed at exit.
persistence::store::Database& indexed_file_catalogue();

} // namespace quillmoor::bench
