#pragma once

#include <string>

namespace quillmoor::platform {

// Whether opening this file with its default application would run code:
// programs, shared libraries, scripts and desktop entries. Judged from the
// name and, when the file can be read, from its first bytes (a "#!" line
// makes a script whatever its name).
bool is_runnable_file(const std::string& path);

} // namespace quillmoor::platform
