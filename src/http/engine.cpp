/*
 * Runs curl transfers on one driver thread and hands their results back to waiting coroutines.
 * perform() wraps the coroutine's handler in on_done and queues the transfer; start() and cancel()
 * fill locked queues and wake the driver. The driver's loop takes the queues over, lets curl work,
 * collects what finished, times out silent transfers and sleeps until the next event. A started
 * transfer ends in complete(), which takes it out of m_active, so its handler runs once. m_active
 * needs no lock because the driver alone touches it.
 */
#include "http/engine.hpp"

#include <algorithm>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "support/verify.hpp"

namespace quillmoor::http {

namespace {

// The driver wakes at least this often to check read clocks.
constexpr int MAX_POLL_WAIT_MS = 1000;

// 1500 ms stays "1500 ms", while 30000 ms reads "30 s".
std::string duration_text(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0) return fmt::format("{} s", span.count() / 1000);
    return fmt::format("{} ms", span.count());
}

} // namespace

Result<std::shared_ptr<Engine>> Engine::shared() {
    static std::mutex mutex;
    // Weak, so that this static does not keep the engine running after the last client has gone;
    // the mutex keeps two first callers from starting two.
    static std::weak_ptr<Engine> current;
    std::lock_guard lock(mutex);
    if (auto running = current.lock()) return running;
    static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURLM* multi = curl_ready ? curl_multi_init() : nullptr;
    if (!multi) return std::unexpected(make_transport_error(FailureClass::Other, "Could not set up libcurl"));
    std::shared_ptr<Engine> engine(new Engine(multi));
    current = engine;
    return engine;
}

Engine::Engine(CURLM* multi) : m_multi(multi) {
    // Started in the body, when the members are built, m_lookups included, which is declared after
    // m_driver.
    m_driver = std::thread([this] { drive(); });
}

Engine::~Engine() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    curl_multi_wakeup(m_multi);
    // Never the driver's own thread: every request in flight keeps the engine
    // alive from its awaiting coroutine, so no callback can hold the last
    // reference.
    VERIFY(m_driver.get_id() != std::this_thread::get_id());
    // The driver's loop uses the multi handle until it ends, so the join comes before the
    // clean-up.
    m_driver.join();
    m_lookups.join();
    curl_multi_cleanup(m_multi);
}

asio::awaitable<Result<Response>> Engine::perform(std::unique_ptr<Transfer> transfer) {
    auto initiation = [self = shared_from_this()](auto handler, std::unique_ptr<Transfer> started) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        // Tracked work keeps the coroutine's executor from running dry while the transfer is with
        // the driver.
        auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        std::uint64_t id = started->id;
        if (slot.is_connected())
            slot.assign([self, id, flag = started->cancel_flag()](asio::cancellation_type) { self->cancel(id, flag); });
        started->on_done = [handler = std::move(handler), executor](Result<Response> result) mutable {
            // on_done is called on the driver's thread; posting keeps the coroutine's code off it.
            asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
                // Cleared before resuming, so a late cancellation does not reach for a finished
                // transfer.
                asio::get_associated_cancellation_slot(handler).clear();
                std::move(handler)(std::move(result));
            });
        };
        self->start(std::move(started));
    };
    return asio::async_initiate<const asio::use_awaitable_t<>, void(Result<Response>)>(
        std::move(initiation), asio::use_awaitable, std::move(transfer));
}

void Engine::start(std::unique_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(m_mutex);
        m_incoming.push_back(std::move(transfer));
    }
    curl_multi_wakeup(m_multi);
}

void Engine::cancel(std::uint64_t id, const std::shared_ptr<std::atomic<bool>>& flag) {
    // The flag serves a cancellation that overtakes its transfer, the queued id one that is
    // already running; an id no longer active is ignored.
    flag->store(true);
    {
        std::lock_guard lock(m_mutex);
        m_cancels.push_back(id);
    }
    curl_multi_wakeup(m_multi);
}

void Engine::drive() {
    while (take_requests()) {
        int running = 0;
        curl_multi_perform(m_multi, &running);
        // Completions are collected before the clocks are checked, so a transfer that has just
        // finished is not reported as timed out.
        finish_completed();
        enforce_read_clocks();
        curl_multi_poll(m_multi, nullptr, 0, poll_wait_ms(), nullptr);
    }
    abandon_all();
}

// Adds the new transfers, then ends the cancelled ones (a cancellation can
// arrive in the same turn as its transfer). False once the engine stops.
bool Engine::take_requests() {
    std::vector<std::unique_ptr<Transfer>> incoming;
    std::vector<std::uint64_t> cancels;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return false;
        // Swapped out so that curl is called without the lock and other threads can go on
        // queueing.
        incoming.swap(m_incoming);
        cancels.swap(m_cancels);
    }
    for (auto& transfer : incoming) {
        std::uint64_t id = transfer->id;
        CURL* handle = transfer->handle();
        // A cancellation that came before its transfer left only the flag.
        if (transfer->cancel_flag()->load()) cancels.push_back(id);
        m_active.emplace(id, std::move(transfer));
        if (curl_multi_add_handle(m_multi, handle) != CURLM_OK) {
            m_active[id]->fail(make_transport_error(FailureClass::Other, "Could not start the HTTP transfer"));
            complete(id, CURLE_FAILED_INIT);
        }
    }
    for (std::uint64_t id : cancels) {
        auto found = m_active.find(id);
        if (found == m_active.end()) continue; // already complete
        found->second->fail(
            make_transport_error(FailureClass::Cancelled, "The request was cancelled", CURLE_ABORTED_BY_CALLBACK));
        complete(id, CURLE_ABORTED_BY_CALLBACK);
    }
    return true;
}

void Engine::finish_completed() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        // The message does not outlive curl_multi_remove_handle, which complete() calls, so code
        // and transfer are read first.
        CURLcode code = message->data.result;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        complete(transfer->id, code);
    }
}

void Engine::enforce_read_clocks() {
    auto now = Transfer::Clock::now();
    // Collected first because complete() removes entries from m_active, which would break the loop
    // over it.
    std::vector<std::uint64_t> expired;
    for (auto& [id, transfer] : m_active)
        if (transfer->read_deadline() <= now) expired.push_back(id);
    for (std::uint64_t id : expired) {
        auto& transfer = m_active[id];
        transfer->fail(
            TransportError{CURLE_OPERATION_TIMEDOUT,
                           FailureClass::Timeout,
                           {fmt::format("No data from the server for {}", duration_text(transfer->read_timeout())),
                            curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)}});
        complete(id, CURLE_OPERATION_TIMEDOUT);
    }
}

// Hands the outcome to the awaiting coroutine only after curl has let go of
// the handle, so the request it points into may then be dropped.
void Engine::complete(std::uint64_t id, CURLcode code) {
    auto node = m_active.extract(id);
    if (node.empty()) return;
    std::unique_ptr<Transfer> transfer = std::move(node.mapped());
    curl_multi_remove_handle(m_multi, transfer->handle());
    Result<Response> outcome = transfer->outcome(code);
    // Taken out first, as the transfer is destroyed before its completion is called.
    Transfer::Completion done = std::move(transfer->on_done);
    transfer.reset();
    done(std::move(outcome));
}

void Engine::abandon_all() {
    std::vector<std::unique_ptr<Transfer>> incoming;
    {
        std::lock_guard lock(m_mutex);
        incoming.swap(m_incoming);
    }
    // Transfers still queued were never given to curl, so they skip complete() and its handle
    // removal.
    for (auto& transfer : incoming) {
        Transfer::Completion done = std::move(transfer->on_done);
        transfer.reset();
        done(std::unexpected(make_transport_error(FailureClass::Cancelled, "The HTTP engine stopped")));
    }
    std::vector<std::uint64_t> ids;
    for (auto& [id, transfer] : m_active) ids.push_back(id);
    for (std::uint64_t id : ids) {
        m_active[id]->fail(make_transport_error(FailureClass::Cancelled, "The HTTP engine stopped"));
        complete(id, CURLE_ABORTED_BY_CALLBACK);
    }
}

int Engine::poll_wait_ms() const {
    long curl_wait = -1;
    curl_multi_timeout(m_multi, &curl_wait);
    long wait = curl_wait < 0 ? MAX_POLL_WAIT_MS : std::min<long>(curl_wait, MAX_POLL_WAIT_MS);
    auto now = Transfer::Clock::now();
    for (const auto& [id, transfer] : m_active) {
        auto deadline = transfer->read_deadline();
        if (deadline == Transfer::Clock::time_point::max()) continue;
        // The cast drops the fraction and the 1 makes up for it: 250.4 ms left gives 251, not 250,
        // which would wake the driver just before the deadline. If curl asks for 4000 ms, the cap
        // makes it 1000 and this deadline then 251.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        wait = std::min<long>(wait, std::max<long>(left, 0));
    }
    return static_cast<int>(wait);
}

} // namespace quillmoor::http
