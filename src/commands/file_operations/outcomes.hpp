#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operations/types/results.hpp"

namespace quillmoor::commands::file_operations {

using operations::types::ConflictInfo;
using operations::types::DeleteFolderResult;
using operations::types::FailedFile;
using operations::types::OperationResult;

// Clashes met while working that had no answer: with nothing done yet the
// answer is "conflicts"; otherwise each becomes a failure ("left alone")
// appended to `failures` and the caller goes on.
std::optional<OperationResult> unresolved_conflicts(const std::vector<ConflictInfo>& conflicts, std::uint64_t processed,
                                                    const std::string& operation_id, std::vector<FailedFile>& failures);

// One summary of many folder deletions; "filesProcessed" counts folders.
OperationResult folder_batch_result(const std::vector<std::pair<std::string, DeleteFolderResult>>& outcomes);

// The clash of a whole folder at a destination folder.
ConflictInfo cloud_folder_conflict(const std::string& source_folder, const std::string& destination_dir,
                                   const std::string& folder_name, bool can_replace);

// A taken folder name: "conflicts" when the caller sent answers (even none),
// else the error "Folder '{}' already exists at destination".
OperationResult unresolved_folder_conflict(bool answers_given, const std::string& source_folder,
                                           const std::string& destination_dir, const std::string& folder_name,
                                           const std::string& operation_id, bool can_replace);

// The message of a deletion that deleted nothing: the one failure, or how
// many failed and the first cause.
std::string deletion_failure_text(const std::vector<FailedFile>& failed);

// A folder move's answer: a partial success when the original stayed behind.
OperationResult folder_move_result(std::uint64_t items, const std::string& source_folder,
                                   const std::optional<std::string>& removal_error);

} // namespace quillmoor::commands::file_operations
