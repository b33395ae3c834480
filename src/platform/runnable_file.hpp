#pragma once

#include <string>

namespace quillmoor::platform {

// Whether opening this file with its default application would run or
// install something: programs, shared libraries, scripts, installers,
// package and repository references, desktop entries and internet
// shortcuts. Judged from the name (a table of extensions as well as the MIME
// database), from the first bytes when the file can be read (a "#!" line
// makes a script whatever its name), from an execute bit on a type GIO says
// can be executable, and for a link from the file it leads to as well.
bool is_runnable_file(const std::string& path);

} // namespace quillmoor::platform
