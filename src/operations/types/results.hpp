#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace quillmoor::operations::types {

// One clash between an incoming item and one already at the destination.
struct ConflictInfo {
    std::string source_path;
    std::string destination_path;
    std::uint64_t source_size = 0;
    std::int64_t source_modified = 0;
    std::uint64_t destination_size = 0;
    std::int64_t destination_modified = 0;
    bool is_folder = false;
    // False when the destination is the incoming item itself.
    bool can_replace = true;
};

// One item an operation could not handle.
struct FailedFile {
    std::string path;
    std::string error;
};

// The answer of the copy, move, delete and import commands, tagged by "type".
struct OperationResult {
    enum class Type { Success, PartialSuccess, Conflicts, Error };

    Type type = Type::Success;
    std::uint64_t files_processed = 0;
    std::vector<std::int64_t> new_file_ids;
    std::vector<FailedFile> failed;
    std::vector<ConflictInfo> conflicts;
    std::string operation_id;
    std::string message;

    static OperationResult success(std::uint64_t processed, std::vector<std::int64_t> new_ids = {});
    static OperationResult partial(std::uint64_t processed, std::vector<FailedFile> failed,
                                   std::vector<std::int64_t> new_ids = {});
    static OperationResult conflicts_found(std::vector<ConflictInfo> conflicts, std::string operation_id);
    static OperationResult error(std::string message);
    // "success" without failures, else "partial_success".
    static OperationResult finished(std::uint64_t processed, std::vector<FailedFile> failed,
                                    std::vector<std::int64_t> new_ids = {});
};

// The answer of create_folder: "success" {path}, "already_exists", "error" {message}.
struct CreateFolderResult {
    enum class Type { Success, AlreadyExists, Error };
    Type type = Type::Success;
    std::string text;
};

// The answer of the folder deletions, tagged by "type".
struct DeleteFolderResult {
    enum class Type { Success, NotFound, NotADirectory, SourceRoot, Error };
    Type type = Type::Success;
    std::string source_name;
    std::string message;
};

// The answer of rename_file and rename_folder, tagged by "type".
struct RenameResult {
    enum class Type { Success, Conflict, SourceRoot, Error };
    Type type = Type::Success;
    // newPath, existingPath or message, by type.
    std::string text;
    std::string source_name;
};

// The answer of check_cross_source.
struct CrossSourceInfo {
    bool is_cross_source = false;
    std::vector<std::string> source_names;
    std::string destination_type = "local";
    std::string destination_name;
};

void to_json(support::json::OrderedJson& j, const ConflictInfo& conflict);
void to_json(support::json::OrderedJson& j, const FailedFile& failed);
void to_json(support::json::OrderedJson& j, const OperationResult& result);
void to_json(support::json::OrderedJson& j, const CreateFolderResult& result);
void to_json(support::json::OrderedJson& j, const DeleteFolderResult& result);
void to_json(support::json::OrderedJson& j, const RenameResult& result);
void to_json(support::json::OrderedJson& j, const CrossSourceInfo& info);

} // namespace quillmoor::operations::types
