#include "shell/main_thread.hpp"

#include <future>
#include <thread>

#include <glib.h>

namespace quillmoor::shell {

namespace {

// Recorded while the process starts, before any other thread exists. Who
// owns the default main context cannot tell the main thread: start-up runs
// before the loop owns it, and a library thread may hold it meanwhile.
const std::thread::id MAIN_THREAD = std::this_thread::get_id();

gboolean run_once(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Always queued, never run by the caller: g_main_context_invoke would run
// the work on a worker thread whenever that thread could take the context.
void queue_on_main_loop(std::function<void()> work) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(work)), destroy_work);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

} // namespace

bool is_main_thread() { return std::this_thread::get_id() == MAIN_THREAD; }

void run_on_main(std::function<void()> work) {
    if (is_main_thread()) return work();
    queue_on_main_loop(std::move(work));
}

void run_on_main_and_wait(std::function<void()> work) {
    if (is_main_thread()) return work();
    std::promise<void> done;
    auto finished = done.get_future();
    queue_on_main_loop([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

} // namespace quillmoor::shell
