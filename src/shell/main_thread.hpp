#pragma once

#include <functional>

namespace quillmoor::shell {

// True on the thread that runs GTK: the process's first thread.
bool is_main_thread();

// Runs `work` on the GTK main loop; callable from any thread. On the main
// thread it runs at once, elsewhere it is queued for the loop.
void run_on_main(std::function<void()> work);

// Runs `work` on the GTK main loop and waits for it; runs it at once when
// called on the main thread.
void run_on_main_and_wait(std::function<void()> work);

} // namespace quillmoor::shell
