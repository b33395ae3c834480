#include "persistence/db/transaction.hpp"

#include <chrono>
#include <thread>

namespace quillmoor::persistence {

DbResult<Transaction> Transaction::begin(Connection& conn) {
    if (auto begun = conn.execute_batch("BEGIN DEFERRED"); !begun) return std::unexpected(std::move(begun).error());
    return Transaction(conn);
}

DbResult<void> Transaction::commit() {
    Connection* conn = std::exchange(m_conn, nullptr);
    if (!conn) return {};
    auto committed = conn->execute_batch("COMMIT");
    // A COMMIT that fails (for example SQLITE_BUSY) leaves the transaction
    // open; close it so the writer is never handed on inside it.
    if (!committed) rollback_open_transaction(*conn);
    return committed;
}

void Transaction::rollback_if_open() {
    if (Connection* conn = std::exchange(m_conn, nullptr)) rollback_open_transaction(*conn);
}

bool rollback_open_transaction(Connection& conn) {
    if (!conn.in_transaction()) return false;
    (void)conn.execute_batch("ROLLBACK");
    return true;
}

void give_way_to_other_writers() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

} // namespace quillmoor::persistence
