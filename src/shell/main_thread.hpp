#pragma once

#include <functional>

namespace quillmoor::shell {

// Queues `work` to run on the GTK main loop; callable from any thread.
void run_on_main(std::function<void()> work);

// Runs `work` on the GTK main loop and waits for it; runs it at once when
// called on the main loop's own thread.
void run_on_main_and_wait(std::function<void()> work);

} // namespace quillmoor::shell
