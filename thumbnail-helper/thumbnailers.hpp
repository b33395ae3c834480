#pragma once

#include <optional>
#include <string>

namespace vistrel {

// A desktop thumbnailer (a *.thumbnailer entry) that can run here.
struct Thumbnailer {
    std::string entry_path; // the .thumbnailer file
    std::string name;       // its file name, for messages
    std::string exec;       // the Exec line, key-file escapes undone
};

// The first thumbnailer for `mime_type` whose TryExec program is present:
// entries of $XDG_DATA_HOME/thumbnailers first, then those of each folder of
// $XDG_DATA_DIRS in order, by file name within a folder. An entry hides
// entries of the same file name in later folders, so a user can switch a
// system thumbnailer off or replace it.
std::optional<Thumbnailer> find_thumbnailer(const std::string& mime_type);

// The absolute path of a program named on an Exec or TryExec line (a path
// as it is, a bare name searched in $PATH), when it is there to run.
std::optional<std::string> find_program(const std::string& name);

} // namespace vistrel
