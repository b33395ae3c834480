#pragma once

// The one way new content reaches a local target: written under a partial
// name beside it (partial_copies.hpp), in the same folder and so on the same
// file system, then renamed over it once whole. While the partial file
// exists its folder is in the partial-copy mark, so a crash leaves nothing
// the next start does not find.

#include <string>

#include "operations/local/file_transfer.hpp"
#include "operations/local/partial_copy_mark.hpp"

namespace quillmoor::operations::local {

class PartialFile {
public:
    // Names the partial file beside `target`; nothing is made on disk yet.
    explicit PartialFile(std::string target);
    // Removes the partial file unless it was placed (a failure, a cancel, a
    // dropped coroutine alike); a file that was never made is no error.
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::string& path() const { return m_path; }
    const std::string& target() const { return m_target; }

    // Renames the complete partial file to the target, over what is there
    // with Replace; the partial file is gone afterwards either way.
    platform::sys::Result<void> place(ExistingTarget existing);

private:
    std::string m_target;
    std::string m_path;
    PartialCopyHold m_hold;
    bool m_placed = false;
};

} // namespace quillmoor::operations::local
