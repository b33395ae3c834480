#pragma once

// The answer to a JSON-RPC batch: one array of the answers its requests
// get, sent once every member has had its turn.

#include <optional>
#include <string>
#include <vector>

namespace quillmoor::mcp::server {

// The most messages one batch may hold; a longer one is one invalid request.
inline constexpr std::size_t MOST_BATCH_MEMBERS = 128;

class BatchAnswer {
public:
    explicit BatchAnswer(std::size_t members) : m_remaining(members) {}

    // Files one member's answer line (none for a notification, a response or
    // a cancelled request). Answers the batch's line once the last member is
    // filed and any answered; none before, or when none did.
    std::optional<std::string> file(std::optional<std::string> line);

private:
    std::vector<std::string> m_answers;
    std::size_t m_remaining;
};

} // namespace quillmoor::mcp::server
