#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quillmoor::operations::lock {

// The running operations by id, so "cancel_operation" can reach one. An
// operation checks its flag at each item boundary and stops there.
class OperationRegistry {
public:
    // Registers an operation for as long as the handle lives.
    class Running {
    public:
        Running(OperationRegistry& registry, std::string operation_id);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

        const std::string& operation_id() const { return m_operation_id; }
        bool cancelled() const { return m_flag->load(); }

    private:
        OperationRegistry& m_registry;
        std::string m_operation_id;
        std::shared_ptr<std::atomic<bool>> m_flag;
    };

    // Asks the running operation with this id to stop; false when none runs.
    bool cancel(const std::string& operation_id);

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> m_running;
};

} // namespace quillmoor::operations::lock
