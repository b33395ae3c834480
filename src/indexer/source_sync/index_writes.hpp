#pragma once

// The catalogue writes of one index run; the statements live with the file
// store, which the run hands its walked rows to.

#include "indexer/walker/entries.hpp"
#include "persistence/files/index_writes.hpp"

namespace quillmoor::indexer::source_sync {

using persistence::files::GenerationWatermark;
using persistence::files::insert_file_chunks_into_db;
using persistence::files::insert_files_into_db;
using persistence::files::KeptPaths;
using persistence::files::read_generation_watermark;
using persistence::files::RESTAMP_IDS_PER_STATEMENT;
using persistence::files::restamp_unchanged_archive_contents;
using persistence::files::stamp_rows_at;
using persistence::files::sweep_stale_files;
using persistence::files::UnchangedRows;
using persistence::files::update_source_after_index;
using persistence::files::upsert_file_chunks_into_db;
using persistence::files::upsert_files_into_db;
using persistence::files::WriteResult;

} // namespace quillmoor::indexer::source_sync
