/*
 * Opens and closes SQLite connections and lets other threads stop their reads. A connection and
 * its interrupt handles share one heap-allocated Target: its mutex guards the database pointer
 * against closing, and its flag is polled by a progress handler while statements run. Closing
 * drops the cached statements, then detaches the handles, then releases the database, and that
 * order must stay.
 */
#include "persistence/db/connection.hpp"

#include <string>
#include <utility>

#include <sqlite3.h>

#include "support/error.hpp"

namespace quillmoor::persistence {

// The lock is held across sqlite3_interrupt, so close() cannot free the connection in the middle
// of the call. After closing, db is null and only the flag is set.
void InterruptHandle::interrupt() const {
    if (!m_target) return;
    std::lock_guard lock(m_target->mutex);
    m_target->requested.store(true);
    if (m_target->db) sqlite3_interrupt(m_target->db);
}

namespace {

DbResult<sqlite3*> open_sqlite_with(const std::filesystem::path& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It owns the message, so the
        // error is built before the handle is closed; without a handle, the text comes from rc.
        auto error =
            DbError::sqlite(db ? sqlite3_extended_errcode(db) : rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return std::unexpected(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

} // namespace

DbResult<Connection> Connection::open(const std::filesystem::path& path) {
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    return Connection(TRY(open_sqlite_with(path, flags)));
}

DbResult<Connection> Connection::open_read_only(const std::filesystem::path& path) {
    return Connection(TRY(open_sqlite_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)));
}

namespace {

// How many virtual machine steps run between looks at the interrupt request.
constexpr int STEPS_BETWEEN_INTERRUPT_CHECKS = 1000;

} // namespace

Connection::Connection(sqlite3* db) : m_db(db), m_target(std::make_shared<InterruptHandle::Target>()) {
    m_target->db = db;
    // SQLite forgets an interrupt that arrives between two statements of a
    // read; the request it leaves then stops whichever statement runs next.
    auto stop_on_request = [](void* target) -> int {
        return static_cast<const InterruptHandle::Target*>(target)->requested.load(std::memory_order_relaxed) ? 1 : 0;
    };
    // The raw pointer survives moves of the Connection, because the Target stays where it is on
    // the heap. A nonzero answer ends the statement with SQLITE_INTERRUPT, and the flag stays set
    // until clear_interrupt_request().
    sqlite3_progress_handler(db, STEPS_BETWEEN_INTERRUPT_CHECKS, stop_on_request, m_target.get());
}

Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_target(std::move(other.m_target)), m_cache(std::move(other.m_cache)) {
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_target = std::move(other.m_target);
        m_cache = std::move(other.m_cache);
    }
    return *this;
}

Connection::~Connection() { close(); }

// Outstanding interrupt handles must stop pointing at the connection before
// it is freed; the handle's mutex makes that race-free.
void Connection::close() {
    m_cache.reset(); // kept statements are finalised before the connection
    if (!m_db) return;
    if (m_target) {
        std::lock_guard lock(m_target->mutex);
        m_target->db = nullptr;
    }
    // If a statement is still open, close_v2 puts off the release until it is finalised, where
    // sqlite3_close would refuse.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

DbResult<CachedStatement> Connection::prepare_cached(std::string_view sql) {
    if (!m_cache) m_cache = std::make_unique<StatementCache>();
    return m_cache->lend(m_db, sql);
}

DbResult<void> Connection::execute_batch(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string owned = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    int extended = sqlite3_extended_errcode(m_db);
    // The low byte of an extended code is its primary code: 517 & 0xff is 5, so 517 is kept for an
    // rc of 5. On a mismatch the handle's code belongs to something else, and rc is used.
    if ((extended & 0xff) != (rc & 0xff)) extended = rc;
    return std::unexpected(DbError::sqlite(extended, std::move(owned)));
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_db); }

std::int64_t Connection::changes() const { return sqlite3_changes64(m_db); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(m_db) == 0; }

void Connection::release_memory() const {
    if (m_db) sqlite3_db_release_memory(m_db);
}

} // namespace quillmoor::persistence
