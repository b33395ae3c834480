#pragma once

// What keeps one bad file from costing the whole catalogue: a recent copy
// taken during maintenance, and the moves that keep a damaged catalogue, or
// a log that is not its own, aside untouched under a name that says so.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {

// How often a copy is taken and how many are kept.
struct CopyPolicy {
    std::int64_t every_seconds = 24 * 3600;
    std::size_t keep = 2;
};

// One copy: "<catalogue folder>/catalogue-copies/quillmoor-YYYYMMDD-HHMMSS.db" (UTC).
struct CatalogueCopy {
    std::filesystem::path path;
    std::string taken; // "2026-12-18 01:30 UTC"
};

std::filesystem::path copies_dir(const std::filesystem::path& catalogue);

// The newest copy, if any.
std::optional<CatalogueCopy> newest_copy(const std::filesystem::path& catalogue);

// Takes a copy (VACUUM INTO a temporary name, renamed when whole) when the
// newest is older than the policy's period, the file passes quick_check and
// the disk has room for twice its size; then removes all but the newest
// copies. Answers whether a copy was taken.
DbResult<bool> keep_recent_copy(const std::filesystem::path& catalogue, std::int64_t now_unix,
                                const CopyPolicy& policy = {});

enum class SetAside {
    Catalogue, // the file, its log and the log's index
    Log,       // the log and its index only
};

// Where set_aside would put the first file of `what` at `now_unix`.
std::filesystem::path aside_path(const std::filesystem::path& catalogue, SetAside what, std::string_view reason,
                                 std::int64_t now_unix);

// Moves the files aside beside the catalogue as "quillmoor-<reason>-<UTC
// time>.db" (with "-wal" and "-shm"); answers the new path of the first
// file moved. Nothing is copied or rewritten.
DbResult<std::filesystem::path> set_aside(const std::filesystem::path& catalogue, SetAside what,
                                          std::string_view reason, std::int64_t now_unix);

// Puts a copy of `copy` in place of the catalogue, which must be absent.
DbResult<void> restore_copy(const std::filesystem::path& catalogue, const CatalogueCopy& copy);

} // namespace quillmoor::persistence::store
