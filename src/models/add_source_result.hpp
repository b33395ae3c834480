#pragma once

// The outcome of checking or adding a source: the added source, a clean
// dry run, or the one objection that stopped it. Written as one JSON object
// tagged by "type"; the tags are camelCase while the keys of "pathOverlap"
// stay snake_case, as the interface reads them.

#include <optional>
#include <string>

#include "models/source.hpp"
#include "support/json.hpp"

namespace quillmoor::models {

struct AddSourceResult {
    enum class Type {
        Success,           // "success": the source was added
        Valid,             // "valid": every check passed (dry run only)
        AlreadyExists,     // "alreadyExists": that folder is a source already
        PathOverlap,       // "pathOverlap": it contains or lies inside a source
        PermissionDenied,  // "permissionDenied": it cannot be listed
        NotADirectory,     // "notADirectory"
        SystemRootBlocked, // "systemRootBlocked": "/" while the switch is off
        Error,             // "error": it does not exist
    };
    // "parent": the new path contains the existing source; "child": it lies inside it.
    enum class OverlapType { Parent, Child };

    Type type = Type::Valid;
    // The path exactly as the caller sent it; the message for Error.
    std::string text;
    // The added source (Success), the overlapped one (PathOverlap) or the one holding the endpoint (AlreadyExists).
    std::optional<source::Source> source;
    OverlapType overlap = OverlapType::Parent;

    static AddSourceResult success(source::Source added);
    static AddSourceResult valid();
    // `existing`, when given, is the source that holds it (a network share's endpoint).
    static AddSourceResult already_exists(std::string path, std::optional<source::Source> existing = std::nullopt);
    static AddSourceResult path_overlap(std::string new_path, source::Source existing, OverlapType overlap);
    static AddSourceResult permission_denied(std::string path);
    static AddSourceResult not_a_directory(std::string path);
    static AddSourceResult system_root_blocked(std::string path);
    // "Path does not exist: {}" with the path.
    static AddSourceResult path_missing(const std::string& path);

    bool is_objection() const { return type != Type::Success && type != Type::Valid; }
};

void to_json(support::json::OrderedJson& j, const AddSourceResult& result);

} // namespace quillmoor::models
