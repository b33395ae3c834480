/*
 * Keeps the recent end times oldest first, so expired ones leave from the front; with a limit of
 * 3, the third end inside 60 s returns false.
 */
#include "shell/page_restarts.hpp"

namespace quillmoor::shell {

bool PageRestarts::note_end(Clock::time_point now) {
    while (!m_ends.empty() && now - m_ends.front() >= WINDOW) m_ends.pop_front();
    m_ends.push_back(now);
    return m_ends.size() < LIMIT;
}

} // namespace quillmoor::shell
