/*
 * Builds the outcomes of file operations and writes them, with the other result types, as JSON
 * tagged by "type". The factories set the type together with the members that belong to it, and
 * to_json writes just the keys of that type. A member set for another type is therefore dropped
 * silently, and a new type needs both a factory and a case.
 */
#include "operations/types/results.hpp"

namespace quillmoor::operations::types {

using support::json::OrderedJson;

// The type is not set here, so this relies on a new OperationResult starting out as Success.
OperationResult OperationResult::success(std::uint64_t processed, std::vector<std::int64_t> new_ids) {
    OperationResult r;
    r.files_processed = processed;
    r.new_file_ids = std::move(new_ids);
    return r;
}

OperationResult OperationResult::partial(std::uint64_t processed, std::vector<FailedFile> failed,
                                         std::vector<std::int64_t> new_ids) {
    // Starts from a success for the count and ids, then overrides the type.
    OperationResult r = success(processed, std::move(new_ids));
    r.type = Type::PartialSuccess;
    r.failed = std::move(failed);
    return r;
}

// The operation id travels with the clashes, and the processed count is not written for this type.
OperationResult OperationResult::conflicts_found(std::vector<ConflictInfo> conflicts, std::string operation_id) {
    OperationResult r;
    r.type = Type::Conflicts;
    r.conflicts = std::move(conflicts);
    r.operation_id = std::move(operation_id);
    return r;
}

OperationResult OperationResult::error(std::string message) {
    OperationResult r;
    r.type = Type::Error;
    r.message = std::move(message);
    return r;
}

OperationResult OperationResult::finished(std::uint64_t processed, std::vector<FailedFile> failed,
                                          std::vector<std::int64_t> new_ids) {
    // The list of failures alone decides: 3 processed and none failed is a success, while 0
    // processed and 3 failed is still a partial success, not an error.
    if (failed.empty()) return success(processed, std::move(new_ids));
    return partial(processed, std::move(failed), std::move(new_ids));
}

void to_json(OrderedJson& j, const ConflictInfo& c) {
    j = {{"sourcePath", c.source_path},
         {"destinationPath", c.destination_path},
         {"sourceSize", c.source_size},
         {"sourceModified", c.source_modified},
         {"destinationSize", c.destination_size},
         {"destinationModified", c.destination_modified},
         {"isFolder", c.is_folder},
         {"canReplace", c.can_replace}};
}

void to_json(OrderedJson& j, const FailedFile& f) { j = {{"path", f.path}, {"error", f.error}}; }

void to_json(OrderedJson& j, const OperationResult& r) {
    using T = OperationResult::Type;
    // There is no default case, so a value outside the enum would leave j as it was passed in.
    switch (r.type) {
    case T::Success:
        j = {{"type", "success"}, {"filesProcessed", r.files_processed}, {"newFileIds", r.new_file_ids}};
        break;
    case T::PartialSuccess:
        j = {{"type", "partial_success"},
             {"filesProcessed", r.files_processed},
             {"failed", r.failed},
             {"newFileIds", r.new_file_ids}};
        break;
    case T::Conflicts: j = {{"type", "conflicts"}, {"conflicts", r.conflicts}, {"operationId", r.operation_id}}; break;
    case T::Error: j = {{"type", "error"}, {"message", r.message}}; break;
    }
}

// The single text member has two roles: the path of the new folder on success, the message on
// error. AlreadyExists writes neither.
void to_json(OrderedJson& j, const CreateFolderResult& r) {
    using T = CreateFolderResult::Type;
    switch (r.type) {
    case T::Success: j = {{"type", "success"}, {"path", r.text}}; break;
    case T::AlreadyExists: j = {{"type", "already_exists"}}; break;
    case T::Error: j = {{"type", "error"}, {"message", r.text}}; break;
    }
}

void to_json(OrderedJson& j, const DeleteFolderResult& r) {
    using T = DeleteFolderResult::Type;
    switch (r.type) {
    case T::Success: j = {{"type", "success"}}; break;
    case T::NotFound: j = {{"type", "not_found"}}; break;
    case T::NotADirectory: j = {{"type", "not_a_directory"}}; break;
    // The one case here that uses source_name; the message goes with it, as it does for Error.
    case T::SourceRoot: j = {{"type", "source_root"}, {"sourceName", r.source_name}, {"message", r.message}}; break;
    case T::Error: j = {{"type", "error"}, {"message", r.message}}; break;
    }
}

// The text member changes meaning with the type: the new path on success, the path already in the
// way on a conflict, and a message in the other two cases. Code that fills a RenameResult must
// therefore set type and text together.
void to_json(OrderedJson& j, const RenameResult& r) {
    using T = RenameResult::Type;
    switch (r.type) {
    case T::Success: j = {{"type", "success"}, {"newPath", r.text}}; break;
    case T::Conflict: j = {{"type", "conflict"}, {"existingPath", r.text}}; break;
    case T::SourceRoot: j = {{"type", "source_root"}, {"sourceName", r.source_name}, {"message", r.text}}; break;
    case T::Error: j = {{"type", "error"}, {"message", r.text}}; break;
    }
}

// Carries no "type" tag, unlike the results above, since it has a single shape.
void to_json(OrderedJson& j, const CrossSourceInfo& info) {
    j = {{"isCrossSource", info.is_cross_source},
         {"sourceNames", info.source_names},
         {"destinationType", info.destination_type},
         {"destinationName", info.destination_name}};
}

} // namespace quillmoor::operations::types
