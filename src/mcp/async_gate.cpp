#include "mcp/async_gate.hpp"

namespace quillmoor::mcp {

GatePermit& GatePermit::operator=(GatePermit&& other) noexcept {
    if (this != &other) {
        release();
        m_gate = std::exchange(other.m_gate, nullptr);
    }
    return *this;
}

void GatePermit::release() {
    if (auto* gate = std::exchange(m_gate, nullptr)) gate->give_back();
}

void AsyncGate::enqueue(std::move_only_function<void()> grant) {
    std::unique_lock lock(m_mutex);
    if (m_free > 0) {
        --m_free;
        lock.unlock();
        grant();
        return;
    }
    m_waiters.emplace_back(std::move(grant));
}

// A waiter resumes on its own executor, never inside the releasing call, so
// a holder that drops its permit is not re-entered.
asio::awaitable<GatePermit> AsyncGate::acquire() {
    auto wait = asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
            enqueue([h = std::move(handler)]() mutable {
                auto executor = asio::get_associated_executor(h);
                asio::post(executor, std::move(h));
            });
        },
        asio::use_awaitable);
    co_await std::move(wait);
    co_return GatePermit(this);
}

std::size_t AsyncGate::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiters.size();
}

// The permit passes straight to the longest waiter, so a newcomer cannot
// overtake the queue.
void AsyncGate::give_back() {
    std::unique_lock lock(m_mutex);
    if (m_waiters.empty()) {
        ++m_free;
        return;
    }
    auto next = std::move(m_waiters.front());
    m_waiters.pop_front();
    lock.unlock();
    next();
}

} // namespace quillmoor::mcp
