#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "persistence/db/error.hpp"
#include "persistence/db/statement.hpp"
#include "persistence/db/statement_cache.hpp"

struct sqlite3;

namespace quillmoor::persistence {

// Interrupts whatever statement runs on one connection, from any thread, and
// leaves a request behind for reads that run several statements: SQLite drops
// an interrupt that arrives while none runs. Stays valid, and does nothing,
// after the connection has closed.
class InterruptHandle {
public:
    InterruptHandle() = default;
    void interrupt() const;

private:
    friend class Connection;
    struct Target {
        std::mutex mutex;
        sqlite3* db = nullptr;
        std::atomic<bool> requested{false};
    };
    explicit InterruptHandle(std::shared_ptr<Target> target) : m_target(std::move(target)) {}
    std::shared_ptr<Target> m_target;
};

// One SQLite connection, closed when the owner goes. Used by one thread at a
// time (it is opened without SQLite's own mutex); only interrupt_handle() may
// reach it from elsewhere.
class Connection {
public:
    // Opens `path` read-write, creating the file when missing, URI names
    // allowed, no SQLite-level mutex, extended result codes on.
    static DbResult<Connection> open(const std::filesystem::path& path);
    // Opens an existing `path` for reading only: nothing, not even a log
    // checkpoint at closing, is written to the file.
    static DbResult<Connection> open_read_only(const std::filesystem::path& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs every statement of `sql` in order; stops at the first failure.
    DbResult<void> execute_batch(std::string_view sql);
    DbResult<Statement> prepare(std::string_view sql) { return Statement::prepare(m_db, sql); }
    // The connection's kept statement for `sql` (see statement_cache.hpp).
    DbResult<CachedStatement> prepare_cached(std::string_view sql);

    // One statement with its parameters; answers the number of rows changed.
    template <class... Args> DbResult<std::int64_t> execute(std::string_view sql, const Args&... args);
    // Column 0 of the first row as T; no row gives the NoRows error.
    template <class T, class... Args> DbResult<T> query_value(std::string_view sql, const Args&... args);
    // Column 0 of the first row as T, or nullopt when there is no row.
    template <class T, class... Args>
    DbResult<std::optional<T>> query_optional(std::string_view sql, const Args&... args);

    std::int64_t last_insert_rowid() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // SQLite reports an open transaction (autocommit is off).
    bool in_transaction() const;
    // Frees the connection's page cache (what no open statement holds); the
    // next reads fill it again from the file.
    void release_memory() const;
    InterruptHandle interrupt_handle() const { return InterruptHandle(m_target); }
    // Whether an interrupt arrived since clear_interrupt_request(); reads that
    // run several statements check it before each one.
    bool interrupt_requested() const { return m_target && m_target->requested.load(); }
    void clear_interrupt_request() const {
        if (m_target) m_target->requested.store(false);
    }
    sqlite3* raw() const { return m_db; }

private:
    Connection(sqlite3* db);
    void close();

    sqlite3* m_db = nullptr;
    std::shared_ptr<InterruptHandle::Target> m_target;
    std::unique_ptr<StatementCache> m_cache;
};

template <class... Args> DbResult<std::int64_t> Connection::execute(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt).error());
    if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(std::move(bound).error());
    return stmt->execute();
}

template <class T, class... Args>
DbResult<std::optional<T>> Connection::query_optional(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt).error());
    if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(std::move(bound).error());
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(std::move(has_row).error());
    if (!*has_row) return std::optional<T>{};
    auto value = stmt->template get<T>(0);
    if (!value) return std::unexpected(std::move(value).error());
    return std::optional<T>(std::move(*value));
}

template <class T, class... Args> DbResult<T> Connection::query_value(std::string_view sql, const Args&... args) {
    auto value = query_optional<T>(sql, args...);
    if (!value) return std::unexpected(std::move(value).error());
    if (!*value) return std::unexpected(DbError::no_rows());
    return std::move(**value);
}

} // namespace quillmoor::persistence
