#pragma once

// One member of an archive as its listing gives it, handed from the archive
// readers to the file store that catalogues members.

#include <cstdint>
#include <optional>
#include <string>

namespace quillmoor::models::archive_entry {

struct ArchiveEntry {
    std::string path;                     // inside the archive, as the reader gives it (no clean-up)
    std::string name;                     // last component of `path`; never empty
    std::optional<std::string> extension; // lower-cased; empty when the name ends in "."
    std::uint64_t size = 0;               // uncompressed bytes
    std::int64_t modified_at = 0;         // Unix seconds; the archive's own time when the member has none

    bool operator==(const ArchiveEntry&) const = default;
};

} // namespace quillmoor::models::archive_entry
