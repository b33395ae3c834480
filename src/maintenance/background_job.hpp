#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::persistence::jobs {

// Starts `job` on the runtime's blocking pool through run_blocking, like
// every other piece of blocking work; nobody awaits it. The pool owns what
// the job captured and releases it when the job returns. Quitting does not
// wait for it: the process ends with its work (see DesktopApp::quit), and
// jobs that must finish (source removal) resume at the next start. When the
// job cannot even be queued it fails instead: `failed` gets "failed to start
// the job: {cause}" on the caller's thread, to log and report as the job's
// end. The program goes on.
void start_background_job(support::Runtime& runtime, std::function<void()> job,
                          const std::function<void(const std::string&)>& failed);

// Runs a job body; a system error that no step turned into the job's
// failure ends the body there with a log line, never the program.
void run_guarded(std::string_view log_target, const std::function<void()>& body);

} // namespace quillmoor::persistence::jobs
