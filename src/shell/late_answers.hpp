#pragma once

#include "commands/command_registry.hpp"

namespace quillmoor::shell {

// In an end-to-end run (QUILLMOOR_E2E set) only: "e2e_answer_later" answers
// its "value" after "delayMs" milliseconds (at most a minute), the way a
// sign-in or a long search answers a page call long after it was made.
void register_late_answer_command(CommandRegistry& registry);

} // namespace quillmoor::shell
