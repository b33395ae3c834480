/*
 * Copies files, links and whole folders on the local disk. copy_dropped_item is the way in: it
 * refuses a copy onto or into itself, then gives a real folder to copy_directory_recursive and the
 * rest to copy_one_file. The folder walk and copy_entry call each other, one round per folder
 * level. The first failure ends the whole walk with its message, and what was copied before it
 * stays in place.
 */
#include "commands/file_operations/import_copy.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "operations/local/entries.hpp"
#include "operations/local/file_transfer.hpp"
#include "operations/local/paths.hpp"
#include "platform/sys.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::commands::file_operations {

namespace sys = platform::sys;
namespace local = operations::local;

namespace {

sys::Result<void> copy_one_file(const std::string& source, const std::string& target) {
    return local::copy_entry_bytes(source, target, local::ExistingTarget::Replace, sys::CopyMetadata::ModeAndTimes);
}

std::expected<void, std::string> copy_entry(const std::string& source, const std::string& target) {
    // The status is that of the entry itself, so a link to a folder is not entered and a link back
    // up the tree cannot make the walk endless.
    auto st = sys::file_status(source, sys::Follow::NoLinks);
    if (!st) return std::unexpected(fmt::format("Failed to read entry: {}", st.error().message));
    if (S_ISDIR(st->st_mode)) return copy_directory_recursive(source, target);
    // Sockets, pipes and devices are passed over as a success and do not fail the folder.
    if (!S_ISREG(st->st_mode) && !S_ISLNK(st->st_mode)) return {};
    auto copied = copy_one_file(source, target);
    if (!copied) return std::unexpected(fmt::format("Failed to copy '{}': {}", source, copied.error().message));
    return {};
}

bool folder_lands_inside(const std::string& source, const std::string& target) {
    if (local::is_within(target, source)) return true;
    auto from = sys::canonical_path(source);
    // The target may not exist yet, so its parent is resolved instead. With /a/link pointing to
    // /a/b, dropping /a/b at /a/link/b resolves to /a/b/b, which lies inside /a/b.
    auto into = sys::canonical_path(local::parent_folder(target));
    return from && into && local::is_within(local::join(*into, local::last_component(target)), *from);
}

} // namespace

std::expected<void, std::string> copy_directory_recursive(const std::string& source, const std::string& target) {
    auto made = sys::make_directories(target);
    // Links are followed, so a target that is a link to a folder is merged into.
    auto st = sys::file_status(target, sys::Follow::Links);
    if (!made || !st || !S_ISDIR(st->st_mode))
        return std::unexpected(fmt::format("Failed to create directory '{}': {}", target,
                                           made ? sys::os_error_text(ENOTDIR) : made.error().message));
    auto dir = sys::open_directory(source, sys::Follow::Links);
    if (!dir)
        return std::unexpected(
            fmt::format("Failed to read directory '{}': {}", source, sys::os_error_text(dir.error().errno_code)));
    sys::DirectoryReader reader(dir->get());
    for (;;) {
        auto entry = reader.next();
        if (!entry)
            return std::unexpected(
                fmt::format("Failed to read entry: {}", sys::os_error_text(entry.error().errno_code)));
        if (!*entry) return {};
        std::string name((*entry)->name);
        auto copied = copy_entry(local::join(source, name), local::join(target, name));
        if (!copied) return copied;
    }
}

std::expected<void, std::string> copy_dropped_item(const std::string& source, const std::string& target) {
    if (local::is_same_entry(source, target))
        return std::unexpected(fmt::format("Cannot copy '{}' onto itself", source));
    auto st = sys::file_status(source, sys::Follow::Links);
    bool folder = st && S_ISDIR(st->st_mode);
    if (folder && folder_lands_inside(source, target)) return std::unexpected("Cannot copy a folder into itself");
    auto own = sys::file_status(source, sys::Follow::NoLinks);
    // A link to a folder has passed the inside check too, but is copied as a link.
    if (folder && own && !S_ISLNK(own->st_mode)) return copy_directory_recursive(source, target);
    auto copied = copy_one_file(source, target);
    if (!copied) return std::unexpected(copied.error().message);
    return {};
}

} // namespace quillmoor::commands::file_operations
