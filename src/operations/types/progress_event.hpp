#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/json.hpp"

namespace quillmoor::operations::types {

// The event every running file operation reports through.
inline constexpr const char* FILE_OPERATION_PROGRESS = "file-operation-progress";

// The kind of a running operation: "copy", "move", "delete", "rename".
enum class OperationAction { Copy, Move, Delete, Rename };

// "pending", "in_progress", "completed", "failed", "cancelled".
enum class OperationStatus { Pending, InProgress, Completed, Failed, Cancelled };

std::string_view to_str(OperationAction action);
std::string_view to_str(OperationStatus status);

// The payload of "file-operation-progress"; absent values are written as null.
struct OperationProgress {
    std::string operation_id;
    OperationAction action = OperationAction::Copy;
    OperationStatus status = OperationStatus::InProgress;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::optional<std::string> current_file;
    std::optional<std::string> error;
};

void to_json(support::json::OrderedJson& j, const OperationProgress& progress);

} // namespace quillmoor::operations::types
