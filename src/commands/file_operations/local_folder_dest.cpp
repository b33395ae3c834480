/*
 * Turns a wanted folder target and the user's answer into a place to write to, a skip or an open
 * conflict; it only looks at the disk and creates nothing.
 */
#include "commands/file_operations/local_folder_dest.hpp"

#include "operations/conflict.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::commands::file_operations {

using operations::types::ResolutionChoice;

LocalFolderDest resolve_local_folder_dest(const std::string& target, std::optional<ResolutionChoice> answer) {
    using K = LocalFolderDest::Kind;
    if (!platform::sys::entry_exists(target)) return {K::Place, target, false};
    if (!answer) return {K::Unresolved, "", false};
    switch (*answer) {
    case ResolutionChoice::KeepBoth:
        return {K::Place, operations::conflict::generate_keep_both_folder_name(target), false};
    case ResolutionChoice::Skip: return {K::Skip, "", false};
    case ResolutionChoice::Replace: return {K::Place, target, true};
    }
    // Reached only by a value outside the listed choices, which counts as no answer.
    return {K::Unresolved, "", false};
}

} // namespace quillmoor::commands::file_operations
