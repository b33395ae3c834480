/*
 * Builds the message for an archive error: the unsupported and password kinds have fixed wording
 * and ignore `detail`, while the others append it.
 */
#include "archives/archive_error.hpp"

#include <fmt/format.h>

namespace quillmoor::archives {

std::string ArchiveError::display() const {
    switch (kind) {
    case ArchiveErrorKind::UnsupportedFormat: return "Unsupported archive format";
    case ArchiveErrorKind::PasswordProtected: return "Archive is password protected";
    case ArchiveErrorKind::Corrupted: return fmt::format("Archive is corrupted: {}", detail);
    case ArchiveErrorKind::Io: return fmt::format("I/O error: {}", detail);
    case ArchiveErrorKind::LimitExceeded: return fmt::format("Extraction stopped: {}", detail);
    }
    // Reached only if `kind` holds a value outside the enumerators, as each of them returns above.
    return detail;
}

} // namespace quillmoor::archives
