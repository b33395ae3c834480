#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <curl/curl.h>

#include "http/response.hpp"
#include "http/transfer.hpp"
#include "http/transport_error.hpp"

// The process's one driver of curl transfers.
//
// curl's multi interface runs on one dedicated thread with curl_multi_poll,
// rather than on socket callbacks on the runtime's io_context: a multi handle
// must only ever be touched by one thread at a time, which on a runtime of
// several worker threads would need a strand around every curl call, and a
// file target or source would then read and write the disk on the runtime's
// threads. Here requests arrive through a locked queue and curl_multi_wakeup,
// and each completion is posted back to the executor of the coroutine that
// awaits it. One multi handle also means one connection pool for all clients.
namespace quillmoor::http {

class Engine : public std::enable_shared_from_this<Engine> {
public:
    // The running engine, started on first use and stopped when the last
    // client lets go of it.
    static Result<std::shared_ptr<Engine>> shared();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    std::uint64_t next_id() { return m_next_id.fetch_add(1) + 1; }

    // Runs the transfer to its end. Cancelling the awaiting operation, or
    // `cancel` with its id and flag from any thread, stops it.
    asio::awaitable<Result<Response>> perform(std::unique_ptr<Transfer> transfer);
    void cancel(std::uint64_t id, const std::shared_ptr<std::atomic<bool>>& flag);

    // A thread for work that may block (proxy look-ups), never the driver's.
    asio::thread_pool& lookups() { return m_lookups; }

private:
    explicit Engine(CURLM* multi);
    void start(std::unique_ptr<Transfer> transfer);
    void drive();
    bool take_requests();
    void finish_completed();
    void enforce_read_clocks();
    void complete(std::uint64_t id, CURLcode code);
    void abandon_all();
    int poll_wait_ms() const;

    CURLM* m_multi;
    std::atomic<std::uint64_t> m_next_id{0};

    std::mutex m_mutex; // guards what other threads hand to the driver
    std::vector<std::unique_ptr<Transfer>> m_incoming;
    std::vector<std::uint64_t> m_cancels;
    bool m_stopping = false;

    std::map<std::uint64_t, std::unique_ptr<Transfer>> m_active; // the driver's own
    std::thread m_driver;
    asio::thread_pool m_lookups{1};
};

} // namespace quillmoor::http
