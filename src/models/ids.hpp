#pragma once

// Row ids, one type each across the code: SQLite's rowid, a signed 64-bit
// integer, so an id read from a row is the id handed around.

#include <cstdint>
#include <limits>

namespace quillmoor::models {

using SourceId = std::int64_t;
using FileId = std::int64_t;
using FolderId = std::int64_t;
using ArchiveId = std::int64_t;
using TagId = std::int64_t;
using LabelId = std::int64_t;
using ScopeId = std::int64_t;

// Some commands take ids as unsigned integers (a negative one is refused as
// "expected u64"); such an id is converted once, where it is read.
using UnsignedWireId = std::uint64_t;

// No row has this id: SQLite hands out positive rowids and nothing here
// inserts an id of its own, so a lookup of it finds nothing.
inline constexpr std::int64_t NO_ROW_ID = -1;

// The row an unsigned wire id names; one past the rowid range names none.
constexpr std::int64_t row_id_from_wire(UnsignedWireId id) {
    if (id > static_cast<UnsignedWireId>(std::numeric_limits<std::int64_t>::max())) return NO_ROW_ID;
    return static_cast<std::int64_t>(id);
}

} // namespace quillmoor::models
