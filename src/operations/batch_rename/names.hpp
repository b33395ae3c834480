#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "operations/batch_rename/records.hpp"

namespace quillmoor::operations::batch_rename {

// The first invalid new name of the list as "Invalid name '{}': {}", or nothing.
std::optional<std::string> first_invalid_name(std::span<const RenameInstruction> renames);

// Same length, not equal, equal when ASCII letters are compared without case.
bool is_case_only_change(std::string_view old_name, std::string_view new_name);

// The stored extension of a new name: the text after the last dot, lower
// case; none when there is no dot or the only dot is the first character.
std::optional<std::string> extension_value(std::string_view name);

// `path` with its last component replaced by `name`.
std::string with_last_component(std::string_view path, std::string_view name);

// The hidden name a case-only rename passes through.
std::string case_rename_temp_name(std::int64_t file_id);

// Renames one file on the local disk and gives its new path, or the
// failure text of the batch answer. Nothing already at the new name is
// ever replaced, also not by the second step of a case-only change.
std::expected<std::string, std::string> rename_on_disk(std::int64_t file_id, const std::string& old_path,
                                                       const std::string& old_name, const std::string& new_name);

// Carries out a rename that a crash may have cut short: already done (only
// the new name is there), half done (a case-only change left at its hidden
// name) or not begun (then as rename_on_disk). Gives the new path.
std::expected<std::string, std::string> resume_rename_on_disk(std::int64_t file_id, const std::string& old_path,
                                                              const std::string& old_name, const std::string& new_name);

} // namespace quillmoor::operations::batch_rename
