#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace quillmoor::shell {

// Parses a shortcut's text form ("Control+Command+Space", "CommandOrControl+Shift+K")
// into the X11 accelerator keybinder grabs ("<Control><Super>space"). The
// error describes the fault.
std::expected<std::string, std::string> shortcut_to_accelerator(std::string_view shortcut);

// Grabs `accelerator` system-wide on X11; `on_press` runs on the main thread
// for every press. False when the grab is refused (another program holds it,
// or no X11 display). Main thread only.
bool bind_global_hotkey(const std::string& accelerator, std::function<void()> on_press);

// Releases a grab made by bind_global_hotkey. Main thread only.
void unbind_global_hotkey(const std::string& accelerator);

} // namespace quillmoor::shell
