/*
 * Maps batch rename requests, answers and undo entries to and from JSON. The decode functions read
 * incoming objects, and the to_json overloads are what the JSON library calls when such a value,
 * or a vector of them, is converted. undo_data_text and parse_undo_data form a round trip for the
 * stored undo entries.
 */
#include "operations/batch_rename/records.hpp"

#include "support/error.hpp"

namespace quillmoor::operations::batch_rename {

using support::json::DecodeResult;
using support::json::field;
using support::json::Json;
using support::json::OrderedJson;

DecodeResult<RenameInstruction> RenameInstruction::decode(const Json& value) {
    TRY(support::json::expect_object(value, "RenameInstruction"));
    RenameInstruction instruction;
    instruction.file_id = TRY(field<std::int64_t>(value, "fileId"));
    instruction.new_name = TRY(field<std::string>(value, "newName"));
    return instruction;
}

// Reads the same five keys that to_json writes for an UndoEntry. Rename a key in one place only
// and undo data already stored can no longer be read.
DecodeResult<UndoEntry> UndoEntry::decode(const Json& value) {
    TRY(support::json::expect_object(value, "UndoEntry"));
    UndoEntry entry;
    entry.file_id = TRY(field<std::int64_t>(value, "fileId"));
    entry.old_name = TRY(field<std::string>(value, "oldName"));
    entry.new_name = TRY(field<std::string>(value, "newName"));
    entry.old_path = TRY(field<std::string>(value, "oldPath"));
    entry.new_path = TRY(field<std::string>(value, "newPath"));
    return entry;
}

void to_json(OrderedJson& j, const BatchRenameFailure& failure) {
    // Pairs that each begin with a string make the library build an object and not an array.
    j = {{"fileId", failure.file_id}, {"error", failure.error}};
}

void to_json(OrderedJson& j, const UndoEntry& entry) {
    j = {{"fileId", entry.file_id},
         {"oldName", entry.old_name},
         {"newName", entry.new_name},
         {"oldPath", entry.old_path},
         {"newPath", entry.new_path}};
}

void to_json(OrderedJson& j, const BatchRenameResult& result) {
    using T = BatchRenameResult::Type;
    // Each type writes only its own members: a success leaves out `failed`, and an error carries
    // nothing but its message, so files_processed and undo_id are lost there.
    switch (result.type) {
    case T::Success:
        j = {{"type", "success"}, {"filesProcessed", result.files_processed}, {"undoId", result.undo_id}};
        break;
    case T::PartialSuccess:
        j = {{"type", "partial_success"},
             {"filesProcessed", result.files_processed},
             {"failed", result.failed},
             {"undoId", result.undo_id}};
        break;
    case T::Error: j = {{"type", "error"}, {"message", result.message}}; break;
    }
}

// dump() without an indent gives one line; no entries give "[]".
std::string undo_data_text(const std::vector<UndoEntry>& entries) { return OrderedJson(entries).dump(); }

DecodeResult<std::vector<UndoEntry>> parse_undo_data(const std::string& text) {
    // Syntax is checked first, then the shape of the entries; either failure comes back as the
    // error text.
    auto parsed = TRY(support::json::parse_strict(text));
    return support::json::decode<std::vector<UndoEntry>>(parsed);
}

} // namespace quillmoor::operations::batch_rename
