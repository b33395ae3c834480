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

// Called by a job between two of its write transactions. The writer's mutex
// is not fair: a job that takes it again at once can keep a waiting command
// out for many chunks in a row. A short pause lets a waiter take its turn.
void give_way_to_other_writers();

} // namespace quillmoor::persistence::jobs
