#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::testing {

// Collects the formatted messages of one logger while it lives.
class LogCapture {
public:
    explicit LogCapture(const std::string& logger_name);
    ~LogCapture();
    std::vector<std::string> messages() const;
    std::size_t count_containing(std::string_view text) const;
    // Waits up to `limit` for a message containing `text`; true when one came.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit) const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
    std::string m_logger_name;
};

} // namespace quillmoor::testing
