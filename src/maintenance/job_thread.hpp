#pragma once

#include <functional>
#include <string_view>

namespace quillmoor::persistence::jobs {

// Starts `job` on a dedicated thread that nobody joins; the thread owns what
// the job captured and releases it when the job returns. A thread that
// cannot be started is a broken invariant: the program stops with
// "failed to spawn thread".
void spawn_detached(std::function<void()> job);

// Runs a job body and ends it quietly when one of its phase tickers could
// not be started (the job stops there; the log says why).
void run_guarded(std::string_view log_target, const std::function<void()>& body);

} // namespace quillmoor::persistence::jobs
