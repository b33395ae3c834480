/*
 * Runs a job on a detached thread and offers a guard for job bodies that logs system errors; other
 * exceptions pass through it.
 */
#include "maintenance/job_thread.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "support/log.hpp"

namespace quillmoor::persistence::jobs {

void spawn_detached(std::function<void()> job, const std::function<void(const std::string&)>& failed) {
    try {
        // Without detach the temporary jthread would join in its destructor and block the caller.
        std::jthread(std::move(job)).detach();
    } catch (const std::system_error& e) {
        failed(std::string("failed to spawn thread: ") + e.what());
    }
}

void run_guarded(std::string_view log_target, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::system_error& e) {
        support::log::get(log_target)->error("{}", e.what());
    }
}

} // namespace quillmoor::persistence::jobs
