#pragma once

// Whether any synchronisation runs, for the menu-bar icon: the first run to
// start turns the indicator on, the last to end turns it off, so one run
// ending never clears the look while another still runs.

#include <functional>
#include <memory>
#include <mutex>

namespace quillmoor::cloud::sync {

class SyncActivity {
public:
    // `show` is called with true when the first run starts and false when
    // the last ends; on the thread of that run.
    explicit SyncActivity(std::function<void(bool)> show) : m_show(std::move(show)) {}

    void run_started();
    void run_ended();

private:
    std::mutex m_mutex;
    int m_running = 0;
    std::function<void(bool)> m_show;
};

// Held by one run for its whole length; tolerates a missing activity.
class ActivityGuard {
public:
    explicit ActivityGuard(std::shared_ptr<SyncActivity> activity);
    ~ActivityGuard();
    ActivityGuard(const ActivityGuard&) = delete;
    ActivityGuard& operator=(const ActivityGuard&) = delete;

private:
    std::shared_ptr<SyncActivity> m_activity;
};

} // namespace quillmoor::cloud::sync
