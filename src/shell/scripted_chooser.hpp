#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace quillmoor::shell {

// The answer of a file chooser scripted by an end-to-end test, or nothing.
// Only when QUILLMOOR_E2E is set and QUILLMOOR_E2E_PICKER names a file that
// exists: its lines are the chosen paths (an empty file is a cancel), and the
// file is removed, so that each answer is used once. A normal run always
// shows the real chooser.
std::optional<nlohmann::ordered_json> scripted_chooser_answer(bool multiple);

} // namespace quillmoor::shell
