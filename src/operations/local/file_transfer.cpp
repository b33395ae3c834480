/*
 * Copies or moves one file or link so that the final name appears with finished content. A copy is
 * written to a partial name, measured against the source and then placed; a move tries a rename
 * first and takes that same route only across file systems. Failures travel up as results, and the
 * two outer functions word them for the user.
 */
#include "operations/local/file_transfer.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "operations/local/partial_file.hpp"
#include "operations/local/paths.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::operations::local {

namespace sys = platform::sys;

namespace {

std::string copy_failure(const std::string& from, const std::string& to, const std::string& cause) {
    return fmt::format("Failed to copy '{}' to '{}': {}", from, to, cause);
}

// Writes the source (bytes or link) under a fresh name; gives the byte count.
sys::Result<std::uint64_t> write_new(const std::string& from, const struct stat& st, const std::string& to,
                                     sys::CopyMetadata metadata) {
    // A link is made anew from the target text it holds and is not followed. It carries no bytes,
    // hence the 0, and settle compares sizes for regular files only.
    if (S_ISLNK(st.st_mode)) {
        auto target = TRY(sys::read_link(from));
        TRY(sys::make_symlink(target, to));
        return std::uint64_t{0};
    }
    return sys::copy_file_to_new(from, to, metadata);
}

// The copy went to a partial name: check it is whole, then put it in place.
sys::Result<void> settle(PartialFile& partial, const struct stat& st, std::uint64_t copied, ExistingTarget existing) {
    // `st` was taken before the copy, so a source that changed length meanwhile is caught: 100
    // bytes expected and 120 copied is an error, and the target stays as it was.
    if (S_ISREG(st.st_mode) && copied != static_cast<std::uint64_t>(st.st_size))
        return std::unexpected(support::make_error(
            support::ErrorKind::Io, fmt::format("size mismatch after copy ({} != {})", copied, st.st_size)));
    return partial.place(existing);
}

sys::Result<void> copy_through_partial(const std::string& from, const struct stat& st, const std::string& to,
                                       ExistingTarget existing, sys::CopyMetadata metadata) {
    PartialFile partial(to);
    auto copied = write_new(from, st, partial.path(), metadata);
    if (!copied) return std::unexpected(copied.error());
    return settle(partial, st, *copied, existing);
}

} // namespace

// A new link appears whole, so only bytes and replacements go through a
// partial name. A taken target is refused before anything is copied.
sys::Result<void> copy_entry_bytes(const std::string& from, const std::string& to, ExistingTarget existing,
                                   sys::CopyMetadata metadata) {
    auto st = TRY(sys::file_status(from, sys::Follow::NoLinks));
    // This early test spares a useless copy. `existing` is still passed on to the final placing,
    // since a target can appear while bytes are being written.
    if (existing == ExistingTarget::Fail) {
        if (sys::entry_exists(to))
            return std::unexpected(support::make_error(support::ErrorKind::Io, sys::os_error_text(EEXIST), EEXIST));
        // Only for a free target: a symlink cannot be created over an existing name, so a
        // replacement takes the partial route below.
        if (S_ISLNK(st.st_mode)) {
            TRY(write_new(from, st, to, metadata));
            return {};
        }
    }
    return copy_through_partial(from, st, to, existing, metadata);
}

std::expected<void, std::string> copy_file(const std::string& from, const std::string& to, ExistingTarget existing,
                                           sys::CopyMetadata metadata) {
    auto copied = copy_entry_bytes(from, to, existing, metadata);
    if (!copied) return std::unexpected(copy_failure(from, to, copied.error().message));
    return {};
}

std::expected<void, MoveFailure> move_file(const std::string& from, const std::string& to, ExistingTarget existing) {
    auto mode = existing == ExistingTarget::Replace ? sys::RenameMode::Replace : sys::RenameMode::NoReplace;
    auto renamed = sys::rename_entry(from, to, mode);
    if (renamed) return {};
    // Only EXDEV, a rename across file systems, calls for a copy. Any other cause, such as a taken
    // target, is reported at once.
    if (renamed.error().errno_code != EXDEV)
        return std::unexpected(MoveFailure{MoveFailure::Stage::Rename, fmt::format("Failed to move '{}' to '{}': {}",
                                                                                   from, to, renamed.error().message)});
    auto st = sys::file_status(from, sys::Follow::NoLinks);
    auto copied = st ? copy_through_partial(from, *st, to, existing, sys::CopyMetadata::ModeAndTimes)
                     : sys::Result<void>(std::unexpected(st.error()));
    if (!copied)
        return std::unexpected(MoveFailure{MoveFailure::Stage::Copy, copy_failure(from, to, copied.error().message)});
    // Comes last, after the copy is in place, so a failure at any stage leaves at least one whole
    // file.
    auto removed = sys::remove_file(from);
    if (!removed) return std::unexpected(MoveFailure{MoveFailure::Stage::RemoveSource, removed.error().message});
    return {};
}

} // namespace quillmoor::operations::local
