#pragma once

// Cooperative cancellation shared between the server and its tasks: the
// server's token ends the accept loop, and each connection holds a child
// token that ends with it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quillmoor::mcp {

class CancelToken {
public:
    CancelToken();

    // Cancels this token and its children; callbacks run once, on this thread.
    void cancel() const;
    bool is_cancelled() const;

    // Runs `callback` on cancellation (at once when already cancelled);
    // the id unregisters it.
    std::uint64_t on_cancel(std::function<void()> callback) const;
    void remove_callback(std::uint64_t id) const;

    // A token cancelled together with this one, but cancellable alone.
    CancelToken child() const;

private:
    struct State {
        ~State();
        std::mutex mutex;
        bool cancelled = false;
        std::uint64_t next_id = 0;
        std::map<std::uint64_t, std::function<void()>> callbacks;
        // A child's entry in its parent's callbacks, removed when the child goes.
        std::weak_ptr<State> parent;
        std::uint64_t parent_callback = 0;
    };
    std::shared_ptr<State> m_state;
};

// Unregisters a callback when the scope that needed it ends.
class CancelRegistration {
public:
    CancelRegistration(const CancelToken& token, std::function<void()> callback)
        : m_token(token), m_id(token.on_cancel(std::move(callback))) {}
    ~CancelRegistration() { m_token.remove_callback(m_id); }
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;

private:
    CancelToken m_token;
    std::uint64_t m_id;
};

} // namespace quillmoor::mcp
