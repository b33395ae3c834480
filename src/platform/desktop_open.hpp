#pragma once

#include <functional>
#include <string>

#include "support/error.hpp"

// Handing files to the desktop: the default application for a file's type
// (GIO, with the file given as a URI so no name can pass for an option), and
// the file manager showing a file selected.
namespace quillmoor::platform::desktop {

// "file://…" of a path (made absolute against the working folder).
std::string file_uri(const std::string& path);

// Hands a URI (a web address or a file URI) to its default application;
// the error's message is GIO's text.
support::Result<void> open_uri(const std::string& uri);

// Opens a local file with the desktop's default application; the error's
// message is GIO's text. The launched program is never left as a zombie.
support::Result<void> open_with_default_app(const std::string& path);

// Shows a file in the file manager through org.freedesktop.FileManager1's
// ShowItems on the session bus; where no file manager answers, its folder is
// opened with the default application instead.
support::Result<void> reveal_in_file_manager(const std::string& path);

// The two hand-overs, replaceable so that callers can be tested without a desktop.
struct Launcher {
    std::function<support::Result<void>(const std::string& path)> open;
    std::function<support::Result<void>(const std::string& path)> reveal;
};

// The launcher above, over GIO and D-Bus.
Launcher system_launcher();

} // namespace quillmoor::platform::desktop
