/*
 * Reads metadata through links, to compare two paths and to give a file's size and time.
 */
#include "operations/local/entries.hpp"

#include "operations/local/paths.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::operations::local {

namespace sys = platform::sys;

bool is_same_entry(const std::string& a, const std::string& b) {
    // Equal components settle it without touching the disk, even if nothing exists there. An
    // absolute and a relative path go on to the inode check.
    if (a.starts_with('/') == b.starts_with('/') && components(a) == components(b)) return true;
    auto first = status_of(a), second = status_of(b);
    return first && second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

std::optional<struct stat> status_of(const std::string& path) {
    auto st = sys::file_status(path, sys::Follow::Links);
    if (!st) return std::nullopt;
    return *st;
}

SizeAndTime size_and_time(const std::string& path) {
    auto st = status_of(path);
    if (!st) return {};
    return {static_cast<std::uint64_t>(st->st_size < 0 ? 0 : st->st_size), modified_seconds(*st)};
}

} // namespace quillmoor::operations::local
