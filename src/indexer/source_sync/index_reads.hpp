#pragma once

// The short reads that frame an index run, each on the connection it is given
// (a pooled read-only one).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "indexer/walker/entries.hpp"
#include "persistence/db/connection.hpp"
#include "persistence/files/index_reads.hpp"

namespace quillmoor::indexer::source_sync {

// The "index_hidden_files" preference: true only for the exact text "true";
// a missing row, any other value or a failed read give false.
bool get_index_hidden_files_setting(persistence::Connection& conn);

// The files a refresh walk handed over, chunk by chunk, in walk order.
using WalkedFiles = std::vector<std::vector<walker::FileEntry>>;

// What the walk found at a stored archive's path.
struct ArchiveSeen {
    std::int64_t modified_at = 0;
    std::int64_t size = 0;
};

// The source's archives whose members are indexed, read before a refresh
// rewrites any row, then matched against the walk chunk by chunk as it comes.
class UnchangedArchives {
public:
    // Rows that cannot be read are left out (their members are swept).
    static persistence::DbResult<UnchangedArchives> read(persistence::Connection& conn, std::int64_t source_id);
    void observe(std::span<const walker::FileEntry> chunk);
    // The archives the walk found again with the same size and modification time.
    std::vector<std::int64_t> ids() const;

private:
    std::vector<persistence::files::IndexedArchive> m_archives;
    std::unordered_map<std::string, std::size_t> m_positions;
    std::vector<std::optional<ArchiveSeen>> m_seen;
};

// The archive rows of the source whose members are indexed and that the walk
// found again with the same size and modification time: their members may
// keep their rows. Must run before the refresh rewrites any row. Rows that
// cannot be read are left out (their members are swept).
persistence::DbResult<std::vector<std::int64_t>>
query_unchanged_archive_ids(persistence::Connection& conn, std::int64_t source_id, const WalkedFiles& walked);

} // namespace quillmoor::indexer::source_sync
