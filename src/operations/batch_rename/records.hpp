#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace quillmoor::operations::batch_rename {

// One requested rename: a file's row id and its complete new name.
struct RenameInstruction {
    std::int64_t file_id = 0;
    std::string new_name;

    static support::json::DecodeResult<RenameInstruction> decode(const support::json::Json& value);
};

// One file that was not renamed.
struct BatchRenameFailure {
    std::int64_t file_id = 0;
    std::string error;
};

// One completed rename, kept so the batch can be reversed.
struct UndoEntry {
    std::int64_t file_id = 0;
    std::string old_name;
    std::string new_name;
    std::string old_path;
    std::string new_path;

    static support::json::DecodeResult<UndoEntry> decode(const support::json::Json& value);
};

// The answer of a batch and of its undo, tagged by "type".
struct BatchRenameResult {
    enum class Type { Success, PartialSuccess, Error };
    Type type = Type::Success;
    std::uint64_t files_processed = 0;
    std::vector<BatchRenameFailure> failed;
    std::string undo_id;
    std::string message;
};

void to_json(support::json::OrderedJson& j, const BatchRenameFailure& failure);
void to_json(support::json::OrderedJson& j, const UndoEntry& entry);
void to_json(support::json::OrderedJson& j, const BatchRenameResult& result);

// The undo record's data: the entries as one compact JSON array.
std::string undo_data_text(const std::vector<UndoEntry>& entries);

// Reads an undo record's data back; the parser's message on failure.
support::json::DecodeResult<std::vector<UndoEntry>> parse_undo_data(const std::string& text);

} // namespace quillmoor::operations::batch_rename
