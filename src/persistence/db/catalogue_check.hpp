#pragma once

// The look at the catalogue that opening takes before anything writes it:
// a file that is not a whole SQLite database, or a log that is not its own,
// must be kept as it is rather than opened, written and made worse.

#include <filesystem>
#include <string>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {

enum class CatalogueFault {
    None,
    Damaged,    // the file is not a sound SQLite database
    ForeignLog, // the log beside it belongs to another database
};

struct CatalogueInspection {
    CatalogueFault fault = CatalogueFault::None;
    // What was found, for the person: "database disk image is malformed", …
    std::string finding;
};

// Reads the catalogue at `path` (header, log, quick_check) on a read-only
// connection. A missing or empty file is sound (a new catalogue). The
// error is one of reading it at all (a permission, a failing disk).
DbResult<CatalogueInspection> inspect_catalogue(const std::filesystem::path& path);

} // namespace quillmoor::persistence::store
