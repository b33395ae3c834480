#pragma once

// Our private per-user temporary folder and, inside it, one folder per
// running process that every temporary file of that process goes into:
//
//   $TMPDIR/quillmoor-{uid}/              mode 0700, shared by our processes
//       run-{pid}-XXXXXX/                 this process's temporaries
//           .lock                         flock'ed while the process lives
//
// Two processes of ours may run at once for one user (an end-to-end run
// beside the user's own, MCP relays), so a start-up sweep removes only the
// run folders whose lock nobody holds: those of processes that are gone.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "support/error.hpp"

namespace quillmoor::platform {

// The names of that layout. A run folder is made under the starting name,
// locked, then renamed, so a "run-" folder is never seen before its lock is held.
inline constexpr std::string_view RUN_FOLDER_PREFIX = "run-";
inline constexpr std::string_view STARTING_RUN_PREFIX = "starting-";
inline constexpr std::string_view RUN_LOCK_NAME = ".lock";

// The folder shared by all our processes (mode 0700, owned by us, not a
// link), created safely on first use below $TMPDIR or /tmp.
support::Result<std::filesystem::path> private_temp_root();

// This process's run folder inside private_temp_root(), made on first use and
// locked for as long as the process lives. Downloads, staging folders and
// extractions live here. (Made again when someone removed it.)
support::Result<std::filesystem::path> private_temp_dir();

// A new folder of mode 0700 inside private_temp_dir(), named `prefix`
// followed by six random characters (mkdtemp: never an existing name).
support::Result<std::filesystem::path> make_private_temp_folder(std::string_view prefix);

// Removes this process's run folders with everything in them: at an orderly
// quit, when nothing of ours reads them any more. Runs by itself when the
// process ends through exit(); the desktop application, which ends through
// _Exit, calls it before.
void remove_private_temp_dirs();

// What the start-up sweep removed.
struct TempSweep {
    std::uint64_t removed = 0;
    std::uint64_t failed = 0;
};

// Removes what processes of ours that are gone left in private_temp_root():
// run folders whose lock can be taken, folders of runs that died while being
// made, and the loose downloads (and staging folders holding only those)
// that earlier versions named with the pid of a process that no longer
// exists. Anything else, and all that a living process uses, stays.
TempSweep remove_dead_runs();

} // namespace quillmoor::platform
