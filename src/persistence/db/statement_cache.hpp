#pragma once

// Statements a connection prepares once and runs again: reads that every
// call makes with the same text (the plan's checks, a page, its tags) then
// pay for parsing and planning only the first time on each connection.
//
//   auto stmt = TRY(conn.prepare_cached("SELECT id FROM sources ORDER BY id"));
//   while (TRY(stmt->step())) ...
//   // reset and unbound when `stmt` goes, ready for the next caller

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/statement.hpp"

namespace quillmoor::persistence {

namespace detail {
struct CachedEntry {
    std::string sql;
    Statement statement;
    std::uint64_t last_used = 0;
    bool lent = false;
};
} // namespace detail

// A statement lent by the cache (or, when its text is already lent, one of
// its own); reset and unbound when this goes. Must not outlive its connection.
class CachedStatement {
public:
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    ~CachedStatement();

    Statement& operator*() const { return *m_statement; }
    Statement* operator->() const { return m_statement; }

private:
    friend class StatementCache;
    explicit CachedStatement(detail::CachedEntry& entry);
    explicit CachedStatement(Statement own);

    detail::CachedEntry* m_entry = nullptr;
    std::optional<Statement> m_own;
    Statement* m_statement = nullptr;
};

// One connection's statements by their text, the least recently used
// dropped past CAPACITY.
class StatementCache {
public:
    static constexpr std::size_t CAPACITY = 32;

    // The statement for `sql`, prepared now if it is not kept yet.
    DbResult<CachedStatement> lend(sqlite3* db, std::string_view sql);

private:
    std::vector<std::unique_ptr<detail::CachedEntry>> m_entries;
    std::uint64_t m_clock = 0;
};

} // namespace quillmoor::persistence
