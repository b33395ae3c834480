/*
 * Turns a progress payload and its two enums into the JSON that listeners receive, with the enums
 * written as texts looked up by their numeric value.
 */
#include "operations/types/progress_event.hpp"

#include <array>
#include <string_view>

#include "models/json_fields.hpp"

namespace quillmoor::operations::types {

namespace {
// Indexed by OperationAction, so the order must match the enum: Delete is 2 and gives "delete".
constexpr std::array<std::string_view, 4> ACTION_TEXTS = {"copy", "move", "delete", "rename"};
// Indexed by OperationStatus in the same way, with no bounds check at the lookup.
constexpr std::array<std::string_view, 5> STATUS_TEXTS = {"pending", "in_progress", "completed", "failed", "cancelled"};
} // namespace

std::string_view to_str(OperationAction action) { return ACTION_TEXTS[static_cast<std::size_t>(action)]; }
std::string_view to_str(OperationStatus status) { return STATUS_TEXTS[static_cast<std::size_t>(status)]; }

void to_json(support::json::OrderedJson& j, const OperationProgress& p) {
    j = {{"operationId", p.operation_id},
         {"action", to_str(p.action)},
         {"status", to_str(p.status)},
         {"current", p.current},
         {"total", p.total},
         {"currentFile", models::nullable(p.current_file)},
         {"error", models::nullable(p.error)}};
}

} // namespace quillmoor::operations::types
