#pragma once

// The statements that measure the catalogue file and give its free pages
// back to the disk. Every one runs on the writer under its lock.

#include <cstdint>
#include <filesystem>
#include <string>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {

class Database;

// "PRAGMA page_size", "PRAGMA page_count" and "PRAGMA freelist_count".
struct PageStats {
    std::int64_t page_size = 0;
    std::int64_t page_count = 0;
    std::int64_t freelist_count = 0;
};

// "PRAGMA auto_vacuum": 1 is Full, 2 Incremental, anything else None.
enum class AutoVacuumMode { None, Full, Incremental };
AutoVacuumMode auto_vacuum_mode_from(std::int64_t pragma_value);

// The three page statistics, read on the writer.
DbResult<PageStats> page_stats(const Database& db);
// The file's auto-vacuum mode, read on the writer.
DbResult<AutoVacuumMode> auto_vacuum_mode(const Database& db);

// Moves the WAL's pages into the main file and empties the WAL.
DbResult<void> checkpoint(const Database& db);

// Rewrites the whole file with VACUUM, its temporary copy in `folder`, then
// checkpoints; temporary storage goes back to memory whatever happens.
DbResult<void> vacuum_with_temp_folder(const Database& db, const std::filesystem::path& folder);

// One incremental step: returns at most `pages` free pages to the disk.
DbResult<void> incremental_vacuum_step(const Database& db, std::int64_t pages);

// The periodic pass: fresh planner statistics and at most 2,000 free pages
// returned, as one batch on the writer.
DbResult<void> run_periodic_maintenance(const Database& db);

// The folder as the text inside '…' of "PRAGMA temp_store_directory":
// invalid UTF-8 replaced by U+FFFD, every "'" doubled.
std::string temp_store_directory_literal(const std::filesystem::path& folder);

} // namespace quillmoor::persistence::store
