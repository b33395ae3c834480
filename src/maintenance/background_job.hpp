#pragma once

#include <functional>
#include <string_view>

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::persistence::jobs {

// Starts `job` on the runtime's blocking pool through run_blocking, like
// every other piece of blocking work; nobody awaits it. The pool owns what
// the job captured and releases it when the job returns. Quitting does not
// wait for it: the process ends with its work (see DesktopApp::quit), and
// jobs that must finish (source removal) resume at the next start.
void start_background_job(support::Runtime& runtime, std::function<void()> job);

// Runs a job body and ends it quietly when one of its phase tickers could
// not be started (the job stops there; the log says why).
void run_guarded(std::string_view log_target, const std::function<void()>& body);

} // namespace quillmoor::persistence::jobs
