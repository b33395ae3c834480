/*
 * Keeps prepared statements by their SQL text and lends each to one user at a time. A lent entry
 * is marked until its CachedStatement is destroyed, which resets it and frees it for the next
 * caller. When an entry cannot be shared or kept, the caller gets a statement that it owns.
 */
#include "persistence/db/statement_cache.hpp"

#include <algorithm>
#include <utility>

namespace quillmoor::persistence {

CachedStatement::CachedStatement(detail::CachedEntry& entry) : m_entry(&entry), m_statement(&entry.statement) {
    entry.lent = true;
}

CachedStatement::CachedStatement(Statement own) : m_own(std::move(own)), m_statement(&*m_own) {}

// m_own stores its statement in place, so the pointer must be aimed at this object's copy, not the
// source's.
CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : m_entry(std::exchange(other.m_entry, nullptr)), m_own(std::move(other.m_own)),
      m_statement(m_own ? &*m_own : std::exchange(other.m_statement, nullptr)) {
    other.m_statement = nullptr;
}

// A statement left mid-way would keep its read transaction, and bound texts
// their copies, until its next use.
CachedStatement::~CachedStatement() {
    if (!m_entry) return;
    m_entry->statement.reset();
    m_entry->statement.clear_bindings();
    m_entry->lent = false;
}

DbResult<CachedStatement> StatementCache::lend(sqlite3* db, std::string_view sql) {
    ++m_clock;
    for (auto& entry : m_entries) {
        if (entry->sql != sql) continue;
        if (entry->lent) break; // a nested use of the same text gets a statement of its own
        entry->last_used = m_clock;
        return CachedStatement(*entry);
    }
    auto prepared = Statement::prepare(db, sql);
    if (!prepared) return std::unexpected(std::move(prepared).error());
    if (std::ranges::any_of(m_entries, [&](const auto& e) { return e->sql == sql; }))
        return CachedStatement(std::move(*prepared));
    if (m_entries.size() >= CAPACITY) {
        // Lent entries rank as UINT64_MAX, so one comes out as the minimum only when all are lent.
        auto oldest =
            std::ranges::min_element(m_entries, {}, [](const auto& e) { return e->lent ? UINT64_MAX : e->last_used; });
        if ((*oldest)->lent) return CachedStatement(std::move(*prepared));
        m_entries.erase(oldest);
    }
    // Each entry has its own allocation, so pointers held by lent statements survive growth and
    // erasure of the vector.
    m_entries.push_back(std::make_unique<detail::CachedEntry>(
        detail::CachedEntry{std::string(sql), std::move(*prepared), m_clock, false}));
    return CachedStatement(*m_entries.back());
}

} // namespace quillmoor::persistence
