#pragma once

#include <cstdint>

// Questions about processes by id.
namespace quillmoor::platform::sys {

// The id of this process.
std::uint32_t current_pid();

// Whether a process with this id exists: a signal-0 probe that succeeds, or
// fails only because we may not signal it. Ids that do not fit a pid_t, and
// 0 (which would probe our own process group), name no process.
bool process_exists(std::uint32_t pid);

} // namespace quillmoor::platform::sys
