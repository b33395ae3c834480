#include "maintenance/job_thread.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "support/log.hpp"

namespace quillmoor::persistence::jobs {

void spawn_detached(std::function<void()> job) {
    try {
        std::jthread(std::move(job)).detach();
    } catch (const std::system_error& e) {
        support::log::get("quillmoor_lib::persistence")->critical("failed to spawn thread: {}", e.what());
        support::log::flush();
        std::abort();
    }
}

void run_guarded(std::string_view log_target, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::system_error& e) {
        support::log::get(log_target)->error("failed to spawn thread: {}", e.what());
    }
}

} // namespace quillmoor::persistence::jobs
