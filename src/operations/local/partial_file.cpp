/*
 * Ties a partial file to its target: the caller writes to path(), then place() renames it, and the
 * destructor deletes it if no rename succeeded.
 */
#include "operations/local/partial_file.hpp"

#include "operations/local/partial_copies.hpp"
#include "operations/local/paths.hpp"

namespace quillmoor::operations::local {

namespace sys = platform::sys;

// Members are built in the order the class declares them, and each one here needs the one before
// it.
PartialFile::PartialFile(std::string target)
    : m_target(std::move(target)), m_path(partial_name_beside(m_target)), m_hold(parent_folder(m_path)) {}

PartialFile::~PartialFile() {
    // Runs before m_hold is released, so the mark cannot be cleared while the file is still
    // waiting to be removed.
    if (!m_placed) (void)sys::remove_file(m_path);
}

sys::Result<void> PartialFile::place(ExistingTarget existing) {
    auto mode = existing == ExistingTarget::Replace ? sys::RenameMode::Replace : sys::RenameMode::NoReplace;
    auto renamed = sys::rename_entry(m_path, m_target, mode);
    if (renamed) m_placed = true;
    return renamed;
}

} // namespace quillmoor::operations::local
