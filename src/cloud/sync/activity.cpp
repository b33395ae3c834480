/*
 * Counts runs under a mutex and reports only the steps from none to one and back; the callback
 * runs with the lock held, so it must not start or end a run itself.
 */
#include "cloud/sync/activity.hpp"

namespace quillmoor::cloud::sync {

void SyncActivity::run_started() {
    std::lock_guard lock(m_mutex);
    if (m_running++ == 0 && m_show) m_show(true);
}

void SyncActivity::run_ended() {
    std::lock_guard lock(m_mutex);
    if (--m_running == 0 && m_show) m_show(false);
}

ActivityGuard::ActivityGuard(std::shared_ptr<SyncActivity> activity) : m_activity(std::move(activity)) {
    if (m_activity) m_activity->run_started();
}

ActivityGuard::~ActivityGuard() {
    if (m_activity) m_activity->run_ended();
}

} // namespace quillmoor::cloud::sync
