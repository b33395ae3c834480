#pragma once

// The catalogue handle. One Database is opened at start-up and copied to
// every user; copies share one writer, one read pool and one registry of
// cancellable reads, and the connections close when the last copy goes.
//
//   // Reads run on a pooled read-only connection (waits up to 8 s for one):
//   auto count = db.with_connection([&](Connection& c) { return counts::cached_count(c, id); });
//
//   // Writes run on the one writer, under its mutex, for the whole closure:
//   db.with_connection_mut([&](Connection& c) -> DbResult<void> {
//       auto tx = TRY(Transaction::begin(c));
//       ...
//       return tx.commit();
//   });
//
//   // Reads the interface may make obsolete register under a cancel group
//   // and generation; cancel_reads(group, below) interrupts the older ones,
//   // whose statements then fail with DbError::is_interrupt():
//   db.with_connection_cancellable(group, gen, [&](Connection& c) { ... });
//
// A closure returns DbResult<T> or std::expected<T, std::string>; when no
// pooled connection can be had it is not called and the result is
// "Connection pool error: {}" (as DbError with code 1, or as its text).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "persistence/db/bulk_log.hpp"
#include "persistence/db/connection.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/read_interrupt.hpp"
#include "platform/sys.hpp"

namespace quillmoor::persistence {

// The text the interface receives for a read that cancel_reads interrupted.
inline constexpr const char* READ_CANCELLED = "READ_CANCELLED";

// "READ_CANCELLED" for an interrupted read, otherwise the error's display text.
std::string read_error_text(const DbError& error);

} // namespace quillmoor::persistence

namespace quillmoor::persistence::store {

// The file name of the catalogue inside its folder.
inline constexpr const char* CATALOGUE_FILE_NAME = "quillmoor.db";

// The statements run once on every new read connection. Reads within the
// memory map need no page cache; up to six readers each keep at most 16 MiB
// of the pages past it.
inline constexpr const char* READER_PRAGMAS =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -16384; "
    "PRAGMA temp_store = MEMORY; PRAGMA mmap_size = 268435456; PRAGMA foreign_keys = ON; "
    "PRAGMA query_only = ON; PRAGMA busy_timeout = 5000;";

// Where the catalogue stands for its readers: which opened catalogue, and
// how many turns of its writer have ended. A reader that took a mark before
// it read saw every write counted in it; an equal mark taken later means no
// write has ended in between.
struct ChangeMark {
    std::uint64_t catalogue = 0;
    std::uint64_t writes = 0;
    bool operator==(const ChangeMark&) const = default;
};

// The writer connection and the mutex that serialises every write.
struct Writer {
    explicit Writer(Connection c);
    std::timed_mutex mutex;
    Connection conn;
    // Unique among the catalogues this process opens, so a mark of one that
    // was closed never matches another opened later.
    const std::uint64_t serial;
    // Raised when a writer turn ends, after all it committed is visible:
    // every write goes through the writer (readers are query_only).
    std::atomic<std::uint64_t> ended_turns{0};
    // Callers queued for the mutex: a long bulk write hands it on to them.
    std::atomic<int> waiting{0};
    BulkLog bulk;
    // Held shared while this process uses the catalogue: the seal at quit
    // is left to the last of several processes.
    platform::sys::Fd use_lock;
};

// Exclusive use of the writer for one closure. The writer is never handed
// out, nor given back, inside a transaction: one that an earlier holder left
// open (it returned early or threw) is rolled back first.
class WriterAccess {
public:
    explicit WriterAccess(Writer& writer);
    WriterAccess(const WriterAccess&) = delete;
    WriterAccess& operator=(const WriterAccess&) = delete;
    ~WriterAccess();
    Connection& connection() { return m_writer.conn; }

private:
    static std::unique_lock<std::timed_mutex> queue_for(Writer& writer);

    Writer& m_writer;
    std::unique_lock<std::timed_mutex> m_lock;
};

class Database;

// Marks a bulk write (an index run) for its lifetime: the log is then
// checkpointed outside the writer's mutex, by checkpoint_bulk_log() between
// the bulk writer's transactions and once more at the end.
class BulkWriteScope {
public:
    BulkWriteScope(BulkWriteScope&& other) noexcept;
    BulkWriteScope& operator=(BulkWriteScope&&) = delete;
    ~BulkWriteScope();

private:
    friend class Database;
    BulkWriteScope(std::shared_ptr<Writer> writer, std::filesystem::path path)
        : m_writer(std::move(writer)), m_path(std::move(path)) {}
    std::shared_ptr<Writer> m_writer;
    std::filesystem::path m_path;
};

class Database {
public:
    // Opens quillmoor.db in the catalogue folder (QUILLMOOR_DATA_DIR when set
    // and not empty, else the data folder), creating the folder when missing.
    static DbResult<Database> open_default();
    // Opens (creating when missing) and migrates the catalogue at `path`,
    // then starts the read pool and waits for its first connections.
    static DbResult<Database> open(const std::filesystem::path& path, const PoolSettings& pool = {});

    const std::filesystem::path& path() const { return m_path; }

    // Runs `f(Connection&)` on a pooled read-only connection.
    template <class F> auto with_connection(F&& f) const -> std::invoke_result_t<F, Connection&>;
    // Runs `f(Connection&)` on the writer, holding its mutex (no time-out).
    template <class F> auto with_connection_mut(F&& f) const -> std::invoke_result_t<F, Connection&>;
    // As with_connection; when both group and generation are given the read
    // is registered for its duration so that cancel_reads can interrupt it.
    template <class F> auto with_connection_cancellable(std::optional<std::string_view> group,
                                                        std::optional<std::uint64_t> generation, F&& f) const
        -> std::invoke_result_t<F, Connection&>;
    // Interrupts the running reads of `group` with a generation below
    // `below_gen`; answers how many.
    std::size_t cancel_reads(std::string_view group, std::uint64_t below_gen) const;

    // Another caller waits for the writer (asked from inside a write, which
    // may then commit early and hand the writer on).
    bool writer_wanted() const { return m_writer->waiting.load() > 0; }
    // Starts a bulk write; an error leaves the writer's own checkpoints on.
    DbResult<BulkWriteScope> begin_bulk_writes() const;
    // Between the transactions of a bulk write, outside the writer: a
    // passive checkpoint once the log has grown to the writer's own limit.
    DbResult<void> checkpoint_bulk_log() const;

    // Taken before a read, to tell later whether any write ended since.
    ChangeMark change_mark() const;

    // At quit, just before the process ends: takes the writer for good (no
    // write may follow) and notes the log as left, so that the next start
    // knows it from a log of another catalogue. Gives up after `wait` when
    // a write does not end; the next start then trusts the log as before.
    void seal_for_exit(std::chrono::milliseconds wait) const;

    // The read pool, for tests and maintenance that inspect it.
    const ConnectionPool& pool() const { return *m_pool; }

private:
    Database() = default;
    template <class R> static R pool_failure(const std::string& pool_text);

    std::filesystem::path m_path;
    std::shared_ptr<ConnectionPool> m_pool;
    std::shared_ptr<Writer> m_writer;
    std::shared_ptr<ReadInterruptRegistry> m_registry;
};

template <class R> R Database::pool_failure(const std::string& pool_text) {
    using E = typename R::error_type;
    if constexpr (std::is_same_v<E, std::string>)
        return std::unexpected(DbError::pool(pool_text).display());
    else
        return std::unexpected(E(DbError::pool(pool_text)));
}

template <class F> auto Database::with_connection(F&& f) const -> std::invoke_result_t<F, Connection&> {
    using R = std::invoke_result_t<F, Connection&>;
    auto conn = m_pool->get();
    if (!conn) return pool_failure<R>(conn.error());
    return std::forward<F>(f)(**conn);
}

template <class F> auto Database::with_connection_mut(F&& f) const -> std::invoke_result_t<F, Connection&> {
    WriterAccess access(*m_writer);
    return std::forward<F>(f)(access.connection());
}

template <class F> auto Database::with_connection_cancellable(std::optional<std::string_view> group,
                                                              std::optional<std::uint64_t> generation, F&& f) const
    -> std::invoke_result_t<F, Connection&> {
    using R = std::invoke_result_t<F, Connection&>;
    auto conn = m_pool->get();
    if (!conn) return pool_failure<R>(conn.error());
    // Declared after the checkout, so the read unregisters before the
    // connection goes back to the pool.
    std::optional<ReadRegistration> registration;
    if (group && generation) registration.emplace(*m_registry, *group, *generation, (*conn)->interrupt_handle());
    return std::forward<F>(f)(**conn);
}

} // namespace quillmoor::persistence::store
