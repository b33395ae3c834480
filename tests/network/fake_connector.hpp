/*
 * Stands in for a real network connector so that a test can steer what its caller sees. Scripted
 * answers wait in two queues, one for deletes and one for enumerations, and each call takes the
 * next from the front under a shared mutex. The two queues differ when empty: a delete succeeds,
 * while an enumeration fails. Atomic counters record descriptor and delete calls and can be read
 * without the mutex. Script the answers before starting the work that uses them, or early calls
 * get the empty-queue result.
 */
#pragma once

// A connector whose descriptor, enumeration batches and delete answers the
// test chooses; every other operation fails with "not scripted".

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "models/change_item.hpp"
#include "network/connector/connector.hpp"

namespace quillmoor::testing {

using network::connector::ConnectionContext;
using network::connector::RemoteEntry;
using network::types::NetworkError;
using network::types::Result;

class FakeConnector final : public network::connector::NetworkConnector {
public:
    explicit FakeConnector(network::types::ProtocolDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}

    // The answers of successive delete calls; success once they run out.
    void script_deletes(std::vector<Result<void>> answers) {
        // assign() replaces whatever is left from an earlier script, so a second call starts
        // afresh instead of adding to the queue. The mutex lets a test do this while calls run on
        // another thread.
        std::lock_guard lock(m_mutex);
        m_deletes.assign(answers.begin(), answers.end());
    }
    int delete_calls() const { return m_delete_calls; }
    // The answers of successive enumerate calls; "not scripted" once they run out.
    void script_enumeration(std::vector<Result<models::change_item::ChangeSet>> answers) {
        std::lock_guard lock(m_mutex);
        m_batches.assign(answers.begin(), answers.end());
    }
    int descriptor_calls() const { return m_descriptor_calls; }

    network::types::ProtocolDescriptor descriptor() const override {
        // Counts each request for the descriptor. endpoint_identity() reads the member directly,
        // so asking for the identity leaves this count alone.
        ++m_descriptor_calls;
        return m_descriptor;
    }
    network::connector::EndpointIdentity endpoint_identity(const support::json::Json&) const override {
        return {m_descriptor.id, m_descriptor.display_name};
    }

    asio::awaitable<Result<network::types::ConnectionProbe>> test_connection(ConnectionContext) override {
        co_return std::unexpected(unscripted());
    }
    asio::awaitable<Result<models::change_item::ChangeSet>> enumerate(ConnectionContext,
                                                                      std::optional<std::string>) override {
        // The lock is held to the end of the coroutine, which works because there is no co_await
        // in between. A suspension added here would keep the mutex locked while other work runs,
        // and might resume on a different thread from the one that locked it.
        std::lock_guard lock(m_mutex);
        if (m_batches.empty()) co_return std::unexpected(unscripted());
        // Moved out before the pop, because pop_front destroys the element that the reference
        // points to.
        auto answer = std::move(m_batches.front());
        m_batches.pop_front();
        co_return answer;
    }
    asio::awaitable<Result<std::filesystem::path>> download_to_temp(ConnectionContext, std::string,
                                                                    std::filesystem::path) override {
        co_return std::unexpected(unscripted());
    }
    asio::awaitable<Result<void>> download_to_file(ConnectionContext, std::string, std::filesystem::path) override {
        co_return std::unexpected(unscripted());
    }
    asio::awaitable<Result<RemoteEntry>> upload(ConnectionContext, std::filesystem::path, std::string) override {
        co_return std::unexpected(unscripted());
    }
    asio::awaitable<Result<void>> rename(ConnectionContext, std::string, std::string) override {
        co_return std::unexpected(unscripted());
    }
    asio::awaitable<Result<void>> move_entry(ConnectionContext, std::string, std::string) override {
        co_return std::unexpected(unscripted());
    }
    asio::awaitable<Result<void>> delete_entry(ConnectionContext, std::string) override {
        // Counted before the answer is chosen, so scripted failures count as well: two failures
        // followed by a success give 3. An asio awaitable starts when it is awaited, so a call
        // whose result is dropped adds nothing.
        ++m_delete_calls;
        std::lock_guard lock(m_mutex);
        if (m_deletes.empty()) co_return Result<void>{};
        auto answer = m_deletes.front();
        m_deletes.pop_front();
        co_return answer;
    }
    asio::awaitable<Result<void>> create_folder(ConnectionContext, std::string) override {
        co_return std::unexpected(unscripted());
    }
    asio::awaitable<Result<std::vector<RemoteEntry>>> list_children(ConnectionContext, std::string) override {
        co_return std::unexpected(unscripted());
    }
    asio::awaitable<Result<std::optional<RemoteEntry>>> stat(ConnectionContext, std::string) override {
        co_return std::unexpected(unscripted());
    }
    asio::awaitable<Result<void>> copy_entry(ConnectionContext, std::string, std::string) override {
        co_return std::unexpected(unscripted());
    }

private:
    static NetworkError unscripted() { return NetworkError::other("not scripted"); }

    network::types::ProtocolDescriptor m_descriptor;
    // Mutable because descriptor() is const but still has to count, and atomic because it is
    // changed without the mutex.
    mutable std::atomic<int> m_descriptor_calls{0};
    std::atomic<int> m_delete_calls{0};
    // Guards both queues below, for scripting as well as for taking answers.
    std::mutex m_mutex;
    std::deque<Result<void>> m_deletes;
    std::deque<Result<models::change_item::ChangeSet>> m_batches;
};

} // namespace quillmoor::testing
