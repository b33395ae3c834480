#include "operations/lock.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quillmoor::operations::lock {

FileOperationLock::Held::~Held() {
    if (m_lock) m_lock->release();
}

asio::awaitable<FileOperationLock::Held> FileOperationLock::acquire() {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<Turn> turn;
    {
        std::lock_guard guard(m_mutex);
        if (!m_held) {
            m_held = true;
        } else {
            turn = std::make_shared<Turn>(executor, 1);
            m_waiters.push_back(turn);
        }
    }
    if (turn) {
        auto handed_over = turn->async_receive(asio::use_awaitable);
        co_await std::move(handed_over);
    }
    co_return Held(*this);
}

// Hands the lock straight to the longest waiter, so it stays held across
// the handover and nobody can slip in between.
void FileOperationLock::release() {
    std::shared_ptr<Turn> next;
    {
        std::lock_guard guard(m_mutex);
        if (m_waiters.empty()) {
            m_held = false;
            return;
        }
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    next->try_send(asio::error_code{}, true);
}

} // namespace quillmoor::operations::lock
