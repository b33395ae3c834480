#pragma once

#include <string>

#include "platform/sys.hpp"
#include "support/error.hpp"

namespace quillmoor::platform::sys {

// A lock file every process that uses one resource holds shared for as
// long as it uses it (created when missing, closed on exec), so that one of
// them can tell whether it is the only user left.
Result<Fd> hold_shared_use(const std::string& lock_path);

// Whether no other process holds `lock`: turns the shared lock exclusive
// without waiting (at an ending, when it no longer matters which it is).
bool sole_user(const Fd& lock);

} // namespace quillmoor::platform::sys
