#include "persistence/db/bulk_log.hpp"

#include <sqlite3.h>

#include "support/error.hpp"

namespace quillmoor::persistence {

DbResult<void> BulkLog::begin(Connection& writer) {
    std::lock_guard lock(m_mutex);
    if (m_writers == 0) {
        auto limit = TRY(writer.query_value<int>("PRAGMA wal_autocheckpoint"));
        m_saved_limit = limit;
        m_limit.store(limit > 0 ? limit : 0);
        // Replaces the hook behind wal_autocheckpoint: the writer only counts.
        sqlite3_wal_hook(writer.raw(), &BulkLog::count_frames, this);
    }
    ++m_writers;
    return {};
}

void BulkLog::end(Connection& writer) {
    std::lock_guard lock(m_mutex);
    if (--m_writers > 0) return;
    sqlite3_wal_autocheckpoint(writer.raw(), m_saved_limit);
    m_limit.store(0);
}

int BulkLog::count_frames(void* self, sqlite3*, const char*, int frames) {
    static_cast<BulkLog*>(self)->m_frames.store(frames);
    return SQLITE_OK;
}

// A connection sees the log only once it has read the file; until then a
// checkpoint on it does nothing.
DbResult<Connection*> BulkLog::checkpointer(const std::filesystem::path& path) {
    if (!m_checkpointer) {
        auto conn = TRY(Connection::open(path));
        TRY(conn.query_value<std::int64_t>("SELECT count(*) FROM sqlite_schema"));
        m_checkpointer.emplace(std::move(conn));
    }
    return &*m_checkpointer;
}

DbResult<void> BulkLog::checkpoint(const std::filesystem::path& path, When when) {
    int frames = m_frames.load();
    int limit = m_limit.load();
    if (frames == 0 || (when == When::Grown && (limit == 0 || frames < limit))) return {};
    std::unique_lock lock(m_checkpoint_mutex, std::try_to_lock);
    if (!lock) return {};
    auto* conn = TRY(checkpointer(path));
    int rc = sqlite3_wal_checkpoint_v2(conn->raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // Busy: a reader or another checkpointer holds the log; the next call tries again.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        return std::unexpected(DbError::sqlite(sqlite3_extended_errcode(conn->raw()), sqlite3_errmsg(conn->raw())));
    m_frames.store(0);
    return {};
}

} // namespace quillmoor::persistence
