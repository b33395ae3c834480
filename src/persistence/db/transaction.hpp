#pragma once

#include <type_traits>
#include <utility>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence {

// A write transaction that rolls back unless committed:
//
//   auto tx = TRY(Transaction::begin(conn));   // "BEGIN DEFERRED"
//   TRY(conn.execute(...));
//   TRY(tx.commit());                          // "COMMIT"
//
// Leaving the scope early (an error returned through TRY) runs "ROLLBACK"
// when SQLite still reports an open transaction; a failure of the rollback
// itself is ignored, the first error is what the caller reports.
class Transaction {
public:
    static DbResult<Transaction> begin(Connection& conn);

    Transaction(Transaction&& other) noexcept : m_conn(std::exchange(other.m_conn, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction() { rollback_if_open(); }

    DbResult<void> commit();

private:
    explicit Transaction(Connection& conn) : m_conn(&conn) {}
    void rollback_if_open();

    Connection* m_conn;
};

// Runs "ROLLBACK" when SQLite reports an open transaction; true when one was open.
bool rollback_open_transaction(Connection& conn);

// Runs `work(conn) -> DbResult<T>` inside one transaction: committed when it
// succeeds, rolled back when it fails.
template <class F> auto in_transaction(Connection& conn, F&& work) -> std::invoke_result_t<F, Connection&> {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(std::move(tx).error());
    auto result = std::forward<F>(work)(conn);
    if (!result) return result;
    if (auto committed = tx->commit(); !committed) return std::unexpected(std::move(committed).error());
    return result;
}

// Called by a long job between two of its write transactions. The writer's mutex
// is not fair: a job that takes it again at once can keep a waiting command
// out for many chunks in a row. A short pause lets a waiter take its turn.
void give_way_to_other_writers();

} // namespace quillmoor::persistence
