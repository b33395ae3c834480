/*
 * Checks that a transfer ends for the right reason when it stalls, crawls, runs too long or is
 * cancelled. Tests that cancel mid-body spawn the request on the runtime, wait on the test thread
 * until a counting sink has seen bytes, and only then trigger the stop. Several tests also tag
 * their request and later look for that tag in the peer's event list, which shows that the
 * connection was really dropped and not just reported as ended.
 */
#include <atomic>
#include <future>
#include <thread>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "client_fixture.hpp"

namespace quillmoor::testing {

namespace {

using http::FailureClass;
using namespace std::chrono_literals;

class HttpTimeoutsAndCancel : public HttpClientTest {
protected:
    // Whether the peer noticed the client leave `what` (it closes the
    // connection as soon as the transfer ends, so this comes quickly).
    bool peer_saw_client_leave(const std::string& what) {
        auto client = make_client();
        // Up to 50 tries with 100 ms between them give the peer about five seconds to notice. A
        // failed /events request counts as a miss and is tried again.
        for (int attempt = 0; attempt < 50; ++attempt) {
            auto events = send(client, get(s_plain->url("/events")));
            if (events && events->body.find(what + " left by the client") != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // A request for the endless stream whose sink counts what arrived.
    http::Request stream_request(std::atomic<std::uint64_t>& received, const std::string& tag) {
        // The tag names this transfer in the peer's events, so each test needs its own, or it
        // could find the trace of another.
        auto request = get(s_plain->url("/stream?tag=" + tag));
        // The sink keeps a reference to the counter, so the counter must outlive the transfer. It
        // is atomic because the test thread polls it while the transfer runs on the runtime.
        // Returning true lets the transfer go on.
        request.target = http::ChunkSink([&received](std::string_view piece) {
            received += piece.size();
            return true;
        });
        return request;
    }

    // Waits until the body is flowing, or the request ended without any.
    template <class Future> static void wait_for_bytes(const std::atomic<std::uint64_t>& received, Future& pending) {
        // Each round waits up to 5 ms on the future, which paces the polling and also ends the
        // loop when the request fails before its first byte; watching the counter alone would then
        // hang the test.
        while (received.load() == 0 && pending.wait_for(5ms) != std::future_status::ready) {}
    }
};

TEST_F(HttpTimeoutsAndCancel, AStallMidBodyRunsIntoTheReadTimeout) {
    http::ClientOptions options;
    options.read_timeout = 300ms;
    auto answer = send(make_client(options), get(s_plain->url("/stall?n=100&tag=stalled")));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Timeout) << answer.error().display();
    EXPECT_EQ(answer.error().curl_code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_TRUE(peer_saw_client_leave("stalled"));
}

TEST_F(HttpTimeoutsAndCancel, EveryPieceOfDataRestartsTheReadClock) {
    http::ClientOptions options;
    options.read_timeout = 500ms;
    // Eight bytes 100 ms apart: longer than the read timeout in all, never
    // near it between two pieces.
    auto answer = send(make_client(options), get(s_plain->url("/drip?n=8&gap=100")));
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->body, pattern_bytes(8));
}

// A byte now and then keeps the read clock from running out; the low-speed
// limit still ends a transfer that is going nowhere.
TEST_F(HttpTimeoutsAndCancel, ADripUnderTheLowSpeedLimitTimesOut) {
    http::ClientOptions options;
    // Pieces come every 100 ms, well within these 500 ms, so the read timeout cannot be what ends
    // the transfer. Some ten bytes arrive in the one-second window against a limit of 1000, and
    // the 40 bytes would take about four seconds, long enough for the limit to act.
    options.read_timeout = 500ms;
    options.low_speed_bytes = 1000;
    options.low_speed_window = 1s;
    auto answer = send(make_client(options), get(s_plain->url("/drip?n=40&gap=100")));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Timeout) << answer.error().display();
    EXPECT_EQ(answer.error().curl_code, CURLE_OPERATION_TIMEDOUT);
}

TEST_F(HttpTimeoutsAndCancel, AskedForTotalTimeoutCutsAMovingTransfer) {
    auto request = get(s_plain->url("/drip?n=20&gap=100"));
    // Twenty pieces 100 ms apart need about two seconds, so 300 ms runs out while data is still
    // arriving.
    request.total_timeout = 300ms;
    auto answer = send(make_client(), std::move(request));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Timeout);
}

TEST_F(HttpTimeoutsAndCancel, AStopTokenEndsATransferMidBody) {
    std::atomic<std::uint64_t> received{0};
    std::stop_source stop;
    auto request = stream_request(received, "stopped");
    request.cancel = stop.get_token();
    auto client = make_client();
    auto pending = asio::co_spawn(m_runtime.executor(), client.send(std::move(request)), asio::use_future);
    // Without this wait the stop could come before the body starts, and the test would no longer
    // cover a transfer in progress.
    wait_for_bytes(received, pending);
    stop.request_stop();
    auto answer = pending.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Cancelled);
    EXPECT_TRUE(peer_saw_client_leave("stopped"));
}

TEST_F(HttpTimeoutsAndCancel, AsioCancellationEndsATransferMidBody) {
    std::atomic<std::uint64_t> received{0};
    asio::cancellation_signal signal;
    auto client = make_client();
    // The slot is bound to the completion token, where co_spawn looks for it; this connects the
    // signal to the spawned coroutine.
    auto pending = asio::co_spawn(m_runtime.executor(), client.send(stream_request(received, "cancelled")),
                                  asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    wait_for_bytes(received, pending);
    // emit runs the cancellation handler on the thread that calls it, so it is posted to the
    // executor that carries the transfer instead of being called from the test thread.
    asio::post(m_runtime.executor(), [&] { signal.emit(asio::cancellation_type::terminal); });
    auto answer = pending.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Cancelled);
    EXPECT_TRUE(peer_saw_client_leave("cancelled"));
}

TEST_F(HttpTimeoutsAndCancel, ASinkThatRefusesStopsTheTransfer) {
    auto request = get(s_plain->url("/stream"));
    // Refusing the first piece is reported as Cancelled, the same class as a stop by token or
    // signal.
    request.target = http::ChunkSink([](std::string_view) { return false; });
    auto answer = send(make_client(), std::move(request));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Cancelled);
}

TEST_F(HttpTimeoutsAndCancel, ARequestCancelledBeforeItStartsSendsNothing) {
    std::stop_source stop;
    // The stop comes before the token is handed over, so no later event will announce it: the
    // client has to honour the state the token already carries.
    stop.request_stop();
    auto request = get(s_plain->url("/echo"));
    request.cancel = stop.get_token();
    auto answer = send(make_client(), std::move(request));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Cancelled);
}

} // namespace

} // namespace quillmoor::testing
