#include "persistence/db/database.hpp"

#include <fmt/format.h>

#include "persistence/db/log_mark.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/schema/schema.hpp"
#include "platform/sys_use_lock.hpp"
#include "support/dirs.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence {

std::string read_error_text(const DbError& error) { return error.is_interrupt() ? READ_CANCELLED : error.display(); }

} // namespace quillmoor::persistence

namespace quillmoor::persistence::store {

namespace {

void roll_back_left_over(Connection& conn, const char* when) {
    if (rollback_open_transaction(conn))
        support::log::get("quillmoor_lib::persistence::store")
            ->warn("Rolled back a transaction left open on the writer {}", when);
}

// The log gets its header now, if it has none, so that the mark names it:
// a run killed before its first maintenance pass then leaves a log that is
// told from another catalogue's. Rewriting user_version writes one page.
DbResult<void> name_this_runs_log(Connection& writer, const std::filesystem::path& path) {
    if (!read_log_header(path)) {
        auto version = TRY(writer.query_value<std::int64_t>("PRAGMA user_version"));
        TRY(writer.execute_batch(fmt::format("PRAGMA user_version = {}", version)));
    }
    mark_log_running(path);
    return {};
}

// The writer's page cache goes once the writer has ended no turn for a
// whole look of the pool (and has ended one since it was last freed): a
// bulk write or a migration leaves it full, and nothing needs it until the
// next burst of writes. A writer in use is left alone.
IdleRelease writer_idle_release(const std::shared_ptr<Writer>& writer) {
    struct Seen {
        std::uint64_t turns = 0;
        std::uint64_t released_at = 0;
    };
    return [weak = std::weak_ptr<Writer>(writer), seen = std::make_shared<Seen>()] {
        auto held = weak.lock();
        if (!held) return false;
        auto turns = held->ended_turns.load(std::memory_order_acquire);
        bool idle = turns == seen->turns && turns != seen->released_at;
        seen->turns = turns;
        if (!idle) return false;
        std::unique_lock lock(held->mutex, std::try_to_lock);
        if (!lock) return false;
        held->conn.release_memory();
        seen->released_at = turns;
        return true;
    };
}

std::uint64_t next_catalogue_serial() {
    static std::atomic<std::uint64_t> serial{0};
    return serial.fetch_add(1) + 1;
}

} // namespace

Writer::Writer(Connection c) : conn(std::move(c)), serial(next_catalogue_serial()) {}

std::unique_lock<std::timed_mutex> WriterAccess::queue_for(Writer& writer) {
    writer.waiting.fetch_add(1);
    std::unique_lock lock(writer.mutex);
    writer.waiting.fetch_sub(1);
    return lock;
}

WriterAccess::WriterAccess(Writer& writer) : m_writer(writer), m_lock(queue_for(writer)) {
    roll_back_left_over(m_writer.conn, "by an earlier holder");
}

// The turn counts as ended before the mutex goes, once nothing of it is left
// uncommitted.
WriterAccess::~WriterAccess() {
    roll_back_left_over(m_writer.conn, "at the end of its closure");
    m_writer.ended_turns.fetch_add(1, std::memory_order_release);
}

DbResult<Database> Database::open_default() {
    auto dir = support::dirs::catalogue_dir();
    if (!dir) return std::unexpected(DbError::access(dir.error().message));
    return open(*dir / CATALOGUE_FILE_NAME);
}

// The schema is brought up to date on the writer before any read connection
// exists, so no reader ever sees a half-migrated file.
DbResult<Database> Database::open(const std::filesystem::path& path, const PoolSettings& pool_settings) {
    // Before the first write: from here a crash leaves a log of this run.
    auto use_lock = platform::sys::hold_shared_use(log_users_path(path).string());
    if (!use_lock)
        support::log::get("quillmoor_lib::persistence::store")
            ->warn("The catalogue's log will not be sealed at quit: {}", use_lock.error().message);
    mark_log_running(path);
    auto writer = TRY(Connection::open(path));
    TRY(init_db(writer));
    TRY(name_this_runs_log(writer, path));
    auto shared_writer = std::make_shared<Writer>(std::move(writer));
    auto pool = ConnectionPool::build(
        path, pool_settings, [](Connection& conn) { return conn.execute_batch(READER_PRAGMAS); },
        writer_idle_release(shared_writer));
    if (!pool) return std::unexpected(DbError::access(pool.error()));

    Database db;
    db.m_path = path;
    db.m_pool = std::move(*pool);
    db.m_writer = std::move(shared_writer);
    if (use_lock) db.m_writer->use_lock = std::move(*use_lock);
    db.m_registry = std::make_shared<ReadInterruptRegistry>();
    return db;
}

BulkWriteScope::BulkWriteScope(BulkWriteScope&& other) noexcept
    : m_writer(std::move(other.m_writer)), m_path(std::move(other.m_path)) {}

// Gives the writer its own checkpoints back, then copies what the bulk write
// left in the log, so the next small commit does not copy it under the mutex.
BulkWriteScope::~BulkWriteScope() {
    if (!m_writer) return;
    {
        WriterAccess access(*m_writer);
        m_writer->bulk.end(access.connection());
    }
    if (auto done = m_writer->bulk.checkpoint(m_path, BulkLog::When::Always); !done)
        support::log::get("quillmoor_lib::persistence::store")
            ->warn("Checkpoint after a bulk write failed: {}", done.error().display());
}

DbResult<BulkWriteScope> Database::begin_bulk_writes() const {
    WriterAccess access(*m_writer);
    TRY(m_writer->bulk.begin(access.connection()));
    return BulkWriteScope(m_writer, m_path);
}

DbResult<void> Database::checkpoint_bulk_log() const { return m_writer->bulk.checkpoint(m_path, BulkLog::When::Grown); }

void Database::seal_for_exit(std::chrono::milliseconds wait) const {
    if (!m_writer->mutex.try_lock_for(wait)) {
        support::log::get("quillmoor_lib::persistence::store")->warn("The catalogue's writer was busy at quit");
        return;
    }
    // Never unlocked: the process ends holding it.
    roll_back_left_over(m_writer->conn, "at quit");
    // Another process may go on writing the log after this one ends.
    if (!platform::sys::sole_user(m_writer->use_lock)) return;
    mark_log_sealed(m_path);
}

ChangeMark Database::change_mark() const {
    return {m_writer->serial, m_writer->ended_turns.load(std::memory_order_acquire)};
}

std::size_t Database::cancel_reads(std::string_view group, std::uint64_t below_gen) const {
    return m_registry->cancel_reads(group, below_gen);
}

} // namespace quillmoor::persistence::store
