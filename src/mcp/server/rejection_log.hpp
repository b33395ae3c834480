#pragma once

// The log's account of connections turned away before their token: a flood
// of them must not crowd everything else out of the log.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

namespace quillmoor::mcp::server {

// The first rejection of each reason in an interval gets a line of its own;
// the others are counted and summed up in one line when the interval ends
// (or the log goes). Safe to use from any thread.
class RejectionLog : public std::enable_shared_from_this<RejectionLog> {
public:
    RejectionLog(asio::any_io_executor executor, std::chrono::milliseconds interval);
    ~RejectionLog();
    RejectionLog(const RejectionLog&) = delete;
    RejectionLog& operator=(const RejectionLog&) = delete;

    void note(std::string_view reason);

private:
    void summarise_locked();

    std::mutex m_mutex;
    asio::steady_timer m_timer;
    std::chrono::milliseconds m_interval;
    bool m_interval_open = false;
    std::map<std::string, std::size_t, std::less<>> m_counted; // reasons of this interval: rejections past the first
};

} // namespace quillmoor::mcp::server
