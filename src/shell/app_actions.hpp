#pragma once

#include <string_view>

namespace quillmoor {

// What the shell's menu, tray and hotkey handlers may do to the running
// application. The desktop application implements it; tests record calls.
class AppActions {
public:
    virtual ~AppActions() = default;

    // Emits `name` with a null payload to the interface; failures are ignored.
    virtual void emit_event(std::string_view name) = 0;
    // Requests on the window "main"; each does nothing when it is gone.
    virtual void show_main_window() = 0;
    virtual void focus_main_window() = 0;
    virtual void unminimize_main_window() = 0;
    virtual void close_main_window() = 0;
    // Ends the process with `status`, running no exit step of ours.
    virtual void quit(int status) = 0;
};

} // namespace quillmoor
