#pragma once

// A start that fails before the window can work says so in a window: a
// person who started the program from the desktop sees no terminal.

#include <filesystem>
#include <string>

struct _GtkWindow;

namespace quillmoor::shell {

// What the person reads: what failed, where, and what to do.
struct StartupFailure {
    std::string what;
    std::string cause;
    std::string where;
    std::string advice;
};

// The failure `cause` (an error's text) of a start whose catalogue lives in `catalogue_dir`.
StartupFailure describe_startup_failure(const std::string& cause, const std::filesystem::path& catalogue_dir);

// Shows the failure in a modal GTK message dialog and returns when it is closed.
void show_startup_failure(const StartupFailure& failure, _GtkWindow* parent);

} // namespace quillmoor::shell
