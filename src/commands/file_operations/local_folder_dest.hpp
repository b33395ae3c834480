#pragma once

#include <optional>
#include <string>

#include "operations/types/resolution.hpp"

namespace quillmoor::commands::file_operations {

// Where a folder copied or moved to a local target goes.
struct LocalFolderDest {
    enum class Kind { Place, Skip, Unresolved };
    Kind kind = Kind::Place;
    std::string path;
    // The place is an existing folder to merge into.
    bool merge = false;
};

// A free target is used as it is; a taken one follows the folder's answer
// (keep both: a free keep-both name; replace: merge into it).
LocalFolderDest resolve_local_folder_dest(const std::string& target,
                                          std::optional<operations::types::ResolutionChoice> answer);

} // namespace quillmoor::commands::file_operations
