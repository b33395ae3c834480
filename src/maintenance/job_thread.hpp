#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillmoor::persistence::jobs {

// Starts `job` on a dedicated thread that nobody joins; the thread owns what
// the job captured and releases it when the job returns. When no thread can
// be started the job fails instead: `failed` gets "failed to spawn thread:
// {cause}" on the caller's thread, to log and report as the job's end. The
// program goes on.
void spawn_detached(std::function<void()> job, const std::function<void(const std::string&)>& failed);

// Runs a job body on its own thread; a system error that no step turned
// into the job's failure ends the body there with a log line, never the
// program.
void run_guarded(std::string_view log_target, const std::function<void()>& body);

} // namespace quillmoor::persistence::jobs
