#pragma once

// The cancellation of one running file operation: registered for
// "cancel_operation" while it lives, and watched, so that a cancel also
// raises a std::stop_token that stops a transfer in flight.

#include <memory>
#include <stop_token>
#include <string>

#include <asio/any_io_executor.hpp>

#include "operations/cancellation.hpp"

namespace quillmoor::commands::file_operations {

class CancelWatch {
public:
    // Registers `operation_id` and starts the watch on `executor`.
    CancelWatch(const asio::any_io_executor& executor, operations::lock::OperationRegistry& registry,
                std::string operation_id);
    // The watch ends at its next tick.
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    // Requested once the operation is cancelled.
    std::stop_token token() const;
    bool cancelled() const;

    // What the watch shares with the operation; it outlives it by at most one tick.
    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace quillmoor::commands::file_operations
