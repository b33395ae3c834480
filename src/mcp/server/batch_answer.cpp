/*
 * Collects the answer lines of a batch and joins them into one JSON array line.
 */
#include "mcp/server/batch_answer.hpp"

namespace quillmoor::mcp::server {

std::optional<std::string> BatchAnswer::file(std::optional<std::string> line) {
    if (line) {
        if (!line->empty() && line->back() == '\n') line->pop_back();
        m_answers.push_back(std::move(*line));
    }
    // Testing for zero first keeps the unsigned count from wrapping. With two members, the first
    // call stops at 1 and the second goes on.
    if (m_remaining == 0 || --m_remaining > 0 || m_answers.empty()) return std::nullopt;
    std::string whole = "[";
    for (std::size_t i = 0; i < m_answers.size(); ++i) {
        if (i > 0) whole += ',';
        whole += m_answers[i];
    }
    whole += "]\n";
    std::vector<std::string>().swap(m_answers);
    return whole;
}

} // namespace quillmoor::mcp::server
