#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <glib.h>

#include "shell/main_thread.hpp"

using namespace std::chrono_literals;

// Start-up runs on the main thread before the main loop owns the default
// context; a library thread may hold that context at the same moment. Work
// the main thread asks for itself must still run at once, there.
TEST(MainThread, RunsItsOwnWorkAtOnceWhileAnotherThreadHoldsTheDefaultContext) {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    std::atomic<bool> finished{false};
    bool rescued = false;

    std::thread holder([&] {
        GMainContext* context = g_main_context_default();
        ASSERT_TRUE(g_main_context_acquire(context));
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        // The bound only keeps a failing run from hanging: a caller stuck on
        // its own queued work is freed by running that work here.
        if (!changed.wait_for(lock, 30s, [&] { return finished.load(); })) {
            rescued = true;
            lock.unlock();
            while (!finished) g_main_context_iteration(context, FALSE);
        }
        g_main_context_release(context);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }

    std::thread::id ran_on;
    quillmoor::shell::run_on_main_and_wait([&] { ran_on = std::this_thread::get_id(); });
    {
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    }
    holder.join();

    EXPECT_FALSE(rescued) << "the main thread waited for work queued behind another thread's hold";
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// From any other thread the work is handed to the main loop and waited for.
TEST(MainThread, OtherThreadsWaitForTheMainLoopToRunTheirWork) {
    std::atomic<bool> answered{false};
    std::thread::id ran_on;
    std::thread caller([&] {
        quillmoor::shell::run_on_main_and_wait([&] { ran_on = std::this_thread::get_id(); });
        answered = true;
    });
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!answered && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    caller.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}
