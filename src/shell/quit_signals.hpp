#pragma once

// The signals a session manager, a terminal or `kill` sends to end a
// program (SIGTERM, SIGINT, SIGHUP) quit the application the way its Quit
// menu item does, so nothing it announces or leaves half-written outlives it.

#include <vector>

#include <glib.h>

#include "shell/app_actions.hpp"

namespace quillmoor::shell {

// Watches the signals on the main loop while it lives: each calls
// `app.quit(0)` there, never inside the signal handler itself.
class QuitOnSignals {
public:
    explicit QuitOnSignals(AppActions& app);
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    std::vector<guint> m_sources;
};

} // namespace quillmoor::shell
