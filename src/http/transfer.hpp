#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "http/client.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "http/transport_error.hpp"

// One exchange with a server: a curl handle configured for one hop of a
// request, and what its callbacks gather. Made on the caller's thread, then
// driven only by the engine's thread until it completes.
namespace quillmoor::http {

// What differs from one hop of a redirected request to the next.
struct Hop {
    const Request* request = nullptr; // outlives the transfer: its caller awaits it
    std::string url;
    std::string method;
    bool send_body = true;
    bool send_credentials = true; // credentials and any Authorization header
    bool check_pin = true;
    std::optional<std::string> proxy; // empty: curl reads the environment
};

class Transfer {
public:
    using Clock = std::chrono::steady_clock;
    using Completion = std::move_only_function<void(Result<Response>)>;

    static Result<std::unique_ptr<Transfer>> create(std::shared_ptr<const ClientOptions> options, Hop hop);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return m_curl; }

    // When the read clock runs out; Clock::time_point::max() while it is not running.
    Clock::time_point read_deadline() const;
    // The outcome once curl is done with the handle (CURLE_OK or its error),
    // unless a callback or the engine ended it first with its own error.
    Result<Response> outcome(CURLcode code);
    // Ends the transfer with this error, whatever curl reports afterwards.
    void fail(TransportError error);

    std::chrono::milliseconds read_timeout() const { return m_options->read_timeout; }
    // Set by whoever cancels, before the engine hears of it.
    const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return m_cancel_flag; }

    std::uint64_t id = 0;
    Completion on_done;

private:
    Transfer(std::shared_ptr<const ClientOptions> options, Hop hop);
    Result<void> configure();
    Result<void> set_method_and_body();
    Result<void> set_headers();
    void set_callbacks();

    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_write(char* data, size_t size, size_t count, void* self);
    static size_t on_read(char* buffer, size_t size, size_t count, void* self);
    static int on_seek(void* self, curl_off_t offset, int origin);
    static int on_progress(void* self, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total, curl_off_t ul_now);
    static int on_connected(void* self, char*, char*, int, int);

    bool end_of_headers();
    void reserve_collected(const CollectBody& collect, long status);
    bool deliver(std::string_view data);
    std::size_t read_body(char* buffer, std::size_t size);
    void touch() { m_last_activity = Clock::now(); }
    TransportError curl_error(CURLcode code) const;

    std::shared_ptr<const ClientOptions> m_options;
    Hop m_hop;
    // The key this hop must meet, taken when it is made: the request's own
    // pin or its session's; none while the session has seen no answer yet.
    std::optional<std::string> m_expected_pin;
    CURL* m_curl = nullptr;
    curl_slist* m_header_list = nullptr;
    char m_error_buffer[CURL_ERROR_SIZE] = {};

    std::uint64_t m_body_length = 0;
    std::uint64_t m_body_sent = 0;

    Response m_response;
    bool m_to_target = false; // this answer's body goes to the request's target
    std::optional<TransportError> m_failure;

    bool m_clock_running = false;
    Clock::time_point m_last_activity;
    Progress m_progress;
    std::shared_ptr<std::atomic<bool>> m_cancel_flag = std::make_shared<std::atomic<bool>>(false);
};

} // namespace quillmoor::http
