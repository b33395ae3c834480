/*
 * Hooks a spdlog sink into one logger so a test can read back what was logged. Logging calls
 * append to the sink's lines under the base sink's mutex, and the queries work on a copy taken
 * under that same mutex. The destructor takes the sink out of the logger again.
 */
#include "helpers/log_capture.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include <spdlog/sinks/base_sink.h>

#include "support/log.hpp"

namespace quillmoor::testing {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex_);
        return lines;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The payload is the message without the logger's pattern, and a view of memory the sink
        // does not own, so it is copied.
        lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::vector<std::string> lines;
};

LogCapture::LogCapture(const std::string& logger_name) : m_sink(std::make_shared<Sink>()), m_logger_name(logger_name) {
    support::log::get(logger_name)->sinks().push_back(m_sink);
}

LogCapture::~LogCapture() {
    auto& sinks = support::log::get(m_logger_name)->sinks();
    std::erase(sinks, m_sink);
}

std::vector<std::string> LogCapture::messages() const { return m_sink->snapshot(); }

// Counts messages, not occurrences: a line that holds the text twice adds one.
std::size_t LogCapture::count_containing(std::string_view text) const {
    auto lines = messages();
    return std::ranges::count_if(lines, [&](const std::string& line) { return line.find(text) != line.npos; });
}

// Looks before it checks the clock, so a message already there is found even with a limit of zero.
bool LogCapture::wait_for(std::string_view text, std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (count_containing(text) == 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace quillmoor::testing
