// Termination signals reach the application's Quit on the main loop.

#include <csignal>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "shell/quit_signals.hpp"

using namespace quillmoor;

namespace {

struct QuitRecorder final : AppActions {
    std::vector<int> quits;
    void emit_event(std::string_view) override {}
    void show_main_window() override {}
    void focus_main_window() override {}
    void unminimize_main_window() override {}
    void close_main_window() override {}
    void quit(int status) override { quits.push_back(status); }
};

// Turns the default main context until `app` has quit `count` times, or a
// bounded number of turns has passed.
void turn_until(const QuitRecorder& app, std::size_t count) {
    for (int turns = 0; turns < 20'000 && app.quits.size() < count; ++turns)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

} // namespace

TEST(QuitSignals, EachTerminationSignalQuitsAsTheMenuDoes) {
    QuitRecorder app;
    shell::QuitOnSignals watching(app);
    const std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP};
    for (std::size_t i = 0; i < signals.size(); ++i) {
        ASSERT_EQ(std::raise(signals[i]), 0);
        turn_until(app, i + 1);
        ASSERT_EQ(app.quits.size(), i + 1) << "signal " << signals[i];
    }
    EXPECT_EQ(app.quits, (std::vector<int>{0, 0, 0}));
}
