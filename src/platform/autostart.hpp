#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.hpp"

// Launch at login through the freedesktop autostart standard: a desktop
// entry in the user's autostart folder that the session starts at login.
namespace quillmoor::platform::autostart {

using support::Result;

// What the login entry starts and how the session names it.
struct LoginEntry {
    std::string name;
    std::string icon;
    std::filesystem::path executable; // absolute; started with no arguments
};

// $XDG_CONFIG_HOME/autostart, where the session looks for the user's entries.
std::filesystem::path user_autostart_dir();

// The entry file of application `app_id` in `folder`: "<app id>.desktop".
std::filesystem::path entry_file(const std::filesystem::path& folder, std::string_view app_id);

// The desktop entry's text; refused when the executable is not absolute or
// has a character a desktop entry cannot carry (a newline, invalid UTF-8).
Result<std::string> entry_text(const LoginEntry& entry);

// Writes the entry (creating the folder), replacing any entry of that name,
// a hidden one included.
Result<void> enable(const std::filesystem::path& file, const LoginEntry& entry);

// Removes the entry; succeeds when there is none.
Result<void> disable(const std::filesystem::path& file);

// Whether the session will start the entry: it exists, reads as a desktop
// entry, and is not Hidden=true.
bool is_enabled(const std::filesystem::path& file);

// The absolute path of the running program's executable (/proc/self/exe).
Result<std::filesystem::path> running_executable();

} // namespace quillmoor::platform::autostart
