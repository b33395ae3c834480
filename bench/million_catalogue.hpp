#pragma once

#include "persistence/db/database.hpp"

namespace quillmoor::bench {

// One catalogue of a million file rows in one local source (1000 folders),
// with the source-and-name index of the deferred migrations,
// made on first use and removed at exit; shared by the benchmarks of a run.
persistence::store::Database& million_file_catalogue();

} // namespace quillmoor::bench
