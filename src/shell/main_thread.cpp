#include "shell/main_thread.hpp"

#include <future>

#include <glib.h>

namespace quillmoor::shell {

namespace {

gboolean run_once(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

void run_on_main(std::function<void()> work) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)),
                               destroy_work);
}

void run_on_main_and_wait(std::function<void()> work) {
    if (g_main_context_is_owner(g_main_context_default())) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    run_on_main([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

} // namespace quillmoor::shell
